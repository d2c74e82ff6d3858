#pragma once

#include <QString>

class QWidget;

namespace corvana {

class SystemServices;

// Modal folder picker opening at folder; on confirmation folder := the chosen path and true,
// on cancel false with folder unchanged.
bool BrowseForFolder(SystemServices& system, QWidget* owner, QString& folder, const QString& title);

}  // namespace corvana
