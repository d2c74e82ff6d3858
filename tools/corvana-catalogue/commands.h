#pragma once

#include "command_line.h"

// Each command's usage, as --help prints it.
extern const char ParseUsage[];
extern const char FingerprintUsage[];
extern const char PlanUsage[];

// Each command takes its own arguments (after the command name) and returns the exit code.
int RunParseCommand(const Arguments& arguments);
int RunFingerprintCommand(const Arguments& arguments);
int RunPlanCommand(const Arguments& arguments);
