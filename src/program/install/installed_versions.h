#pragma once

#include "program/connect/update_table.h"

#include <QString>

namespace corvana {

// The suite's main program, whose version the installed modules must carry.
inline constexpr char16_t MainProgramName[] = u"corvana6.exe";

// True when the file-name part of fileName is the running program file's own name, letter case
// ignored: the row of this checker's new copy, which waits in "temp".
bool IsUpdaterFileName(const QString& fileName, const QString& programFilePath);

// True for the checker under either of its names, with or without ".exe" (this build, or the
// suite's Windows build): no module of the suite's version.
bool IsCheckerFileName(const QString& fileName, const QString& programFilePath);

// An ".exe", ".dll" or ".bpl" that is not the updater; a ".bpl" only when its version starts
// with "6.0".
bool IsProgramFile(const QString& path, const QString& programFilePath);

// Empty when every installed program module named in the table that shares the main version's
// first three characters carries that version; else the message naming each differing module
// with its own version, e.g. "corvana6.exe = version 6.0.0.252 but a.dll(6.0.0.249)  b.dll =
// 6.0.0.250". The main program is read in folder, the modules beside the running program.
QString InstalledVersionsMismatch(const UpdateTable& table, const QString& folder,
                                  const QString& programFilePath);

}  // namespace corvana
