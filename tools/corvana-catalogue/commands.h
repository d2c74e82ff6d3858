#pragma once

#include <QStringList>

// Each command takes its own arguments (after the command name) and returns the exit code.
int RunParseCommand(const QStringList& arguments);
int RunFingerprintCommand(const QStringList& arguments);
int RunPlanCommand(const QStringList& arguments);
