#pragma once

#include <QString>

namespace corvana {

class SystemServices;

// The warning that updates cannot go into folder, naming it, its owner (when known) and what
// to do; lines end with a CR, as in the other boxes.
QString ProgramFolderNotWritableText(const QString& folder, const QString& owner);

// ProgramFolderNotWritableText for the program folder when this user cannot write in it;
// empty when they can.
QString ProgramFolderWriteProblem(const SystemServices& system, const QString& programFolder);

}  // namespace corvana
