#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace corvana {

// The installation's random id, beside the program or in the user's state folder.
inline constexpr char16_t InstallationIdFileName[] = u"corvana_installation_id.txt";

// The installation's id (32 lower-case hex digits of 16 random bytes): the one beside the
// program, else the one in the user's state folder (asked for only then; empty: none); when
// neither reads whole (missing, damaged, not a regular file) a new one is drawn and written
// beside the program where its folder can be written, else in the state folder. An id that
// cannot be written is still returned; without mayWrite nothing is written.
QByteArray InstallationId(const QString& programFolder, const std::function<QString()>& stateFolder,
                          bool mayWrite = true);

}  // namespace corvana
