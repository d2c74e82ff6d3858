#pragma once

#include <QString>

namespace corvana {

class SystemServices;

// Starts file detached with directory as its working folder; true when the start was accepted.
// Nothing waits for the program.
bool StartProgram(SystemServices& system, const QString& file, const QString& directory,
                  const QString& parameters, bool hidden);

}  // namespace corvana
