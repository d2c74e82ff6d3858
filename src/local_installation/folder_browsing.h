#pragma once

#include <QString>

namespace corvana {

class FolderPicker;

// Modal folder picker opening at folder; on confirmation folder := the chosen path and true,
// on cancel false with folder unchanged.
bool BrowseForFolder(FolderPicker& picker, QString& folder, const QString& title);

}  // namespace corvana
