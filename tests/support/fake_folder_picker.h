#pragma once

#include "platform/folder_picker.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvana::testing {

// Folder picker double: a user who answers with a folder the test sets, or cancels.
class FakeFolderPicker final : public FolderPicker {
public:
    std::optional<QString> pickedFolder;  // nullopt = the user cancels
    QList<QString> openedAt;

    std::optional<QString> pickFolder(const QString& initialFolder, const QString&) override {
        openedAt.append(initialFolder);
        return pickedFolder;
    }
};

}  // namespace corvana::testing
