#pragma once

#include <QString>

#include <optional>

namespace corvana {

class SystemServices;

// The warning that updates cannot go into folder, naming it, its owner (when known) and what
// to do; lines end with a CR, as in the other boxes.
QString ProgramFolderNotWritableText(const QString& folder, const QString& owner);

// ProgramFolderNotWritableText for the program folder when this user cannot write in it;
// none when they can.
std::optional<QString> ProgramFolderWriteProblem(const SystemServices& system,
                                                 const QString& programFolder);

// The warning that archives cannot be downloaded into folder, a download folder of its own.
QString DownloadFolderNotWritableText(const QString& folder);

// The status while folder cannot be written: "FOLDER cannot be written by this user".
QString FolderNotWritableStatusText(const QString& folder);

// Why this user cannot download into downloadFolder: the program folder's text when it is the
// program folder; none when they can.
std::optional<QString> DownloadFolderWriteProblem(const SystemServices& system,
                                                  const QString& downloadFolder,
                                                  const QString& programFolder);

}  // namespace corvana
