#pragma once

#include "command_line.h"

// Each command's usage, as --help prints it.
extern const char ParseUsage[];
extern const char FingerprintUsage[];
extern const char PlanUsage[];
extern const char MakeUsage[];
extern const char KeygenUsage[];
extern const char SignUsage[];
extern const char PublishUsage[];
extern const char VerifyUsage[];
extern const char ResignUsage[];

// Each command takes its own arguments (after the command name) and returns the exit code.
int RunParseCommand(const Arguments& arguments);
int RunFingerprintCommand(const Arguments& arguments);
int RunPlanCommand(const Arguments& arguments);
int RunMakeCommand(const Arguments& arguments);
int RunKeygenCommand(const Arguments& arguments);
int RunSignCommand(const Arguments& arguments);
int RunPublishCommand(const Arguments& arguments);
int RunVerifyCommand(const Arguments& arguments);
int RunResignCommand(const Arguments& arguments);
