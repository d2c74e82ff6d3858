#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// Running another program to its end and reading its answer.
namespace corvana::process {

// How a program that was run ended.
struct ChildRun {
    enum class End { Exited, Signalled, TimedOut, NotStarted };
    End end = End::NotStarted;
    int code = 0;       // the exit code, or the signal that ended it
    QByteArray output;  // the start of its standard output (at most kChildOutputLimit bytes)
    QString error;      // why, when it did not start
};

inline constexpr qsizetype kChildOutputLimit = 4096;

// Runs program with arguments, its input empty and its standard error dropped, and waits for its
// end at most limit; one still running then is killed and reads as TimedOut.
ChildRun RunToEnd(const QString& program, const QStringList& arguments,
                  std::chrono::milliseconds limit);

}  // namespace corvana::process
