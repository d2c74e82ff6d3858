#include "local_installation/folder_browsing.h"

#include "platform/system_services.h"

namespace corvana {

bool BrowseForFolder(SystemServices& system, QWidget* owner, QString& folder,
                     const QString& title) {
    const std::optional<QString> chosen = system.pickFolder(owner, folder, title);
    // A choice without a file-system path is no folder to work in: it counts as a cancel.
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    folder = *chosen;
    return true;
}

}  // namespace corvana
