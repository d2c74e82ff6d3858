#pragma once

#include <QString>

namespace corvana {

// The user's own state folder for this program folder ($XDG_STATE_HOME, else ~/.local/state,
// then "corvana6", then one folder per program folder), made when missing (mode 0700); empty
// with why set when it cannot be had.
QString BrakeStateFolder(const QString& programFolder, QString& why);

}  // namespace corvana
