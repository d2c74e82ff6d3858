#pragma once

#include "platform/file_system.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The running program's own image: where its file is, and running another in its place.
namespace corvana::process {

// The running program's file as the system resolves it; empty when it cannot say.
QString RunningProgramFile();
// Replaces this process by program with arguments (the first is its argv[0]) and the variable
// name=value added to the environment (arguments as the system's bytes); returns only when that
// failed, with the system's error.
fs::SystemError ReplaceProcess(const QString& program, QList<QByteArray> arguments,
                               const QByteArray& name, const QByteArray& value);

}  // namespace corvana::process
