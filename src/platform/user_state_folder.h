#pragma once

#include <QString>

// Where a user who may not write the program folder keeps that installation's state of their
// own: $XDG_STATE_HOME (when absolute, else ~/.local/state), then "corvana6", then one folder per
// program folder named by UserStateFolderName.
namespace corvana {

// The per-program-folder name: the canonical path's bytes, each byte other than a letter,
// digit, ".", "_" or "-" written as %XX ("/opt/corvana6" is "%2Fopt%2Fcorvana6"); a name past
// 200 bytes is "sha256-" and the path's SHA-256 in hex instead.
QString UserStateFolderName(const QString& canonicalProgramFolder);

// The state folder for programFolder, without trailing "/"; empty when no home is known or the
// program folder does not exist. Nothing is made.
QString UserStateFolder(const QString& programFolder);

// UserStateFolder, made when missing (each new level with mode 0700); empty with why set when
// it cannot be made or a part of it is not a folder (a link is not followed).
QString MakeUserStateFolder(const QString& programFolder, QString& why);

}  // namespace corvana
