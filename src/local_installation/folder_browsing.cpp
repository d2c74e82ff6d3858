#include "local_installation/folder_browsing.h"

#include "platform/folder_picker.h"

namespace corvana {

bool BrowseForFolder(FolderPicker& picker, QString& folder, const QString& title) {
    const std::optional<QString> chosen = picker.pickFolder(folder, title);
    // A choice without a file-system path is no folder to work in: it counts as a cancel.
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    folder = *chosen;
    return true;
}

}  // namespace corvana
