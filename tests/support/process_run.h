#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace corvana::testing {

// What a finished process left: exit code (-1 when it crashed or did not finish) and output.
struct ProcessRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString outText() const { return QString::fromUtf8(out); }
    QString errText() const { return QString::fromUtf8(err); }
};

// Runs program to its end (at most a minute) in workingFolder (empty = the current one).
ProcessRun RunProcess(
    const QString& program, const QStringList& arguments, const QString& workingFolder = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

}  // namespace corvana::testing
