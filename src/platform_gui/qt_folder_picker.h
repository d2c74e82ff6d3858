#pragma once

#include "platform/folder_picker.h"

#include <QPointer>
#include <QWidget>

namespace corvana {

// The folder picker as QFileDialog's modal folder chooser, run in a nested event loop.
class QtFolderPicker final : public FolderPicker {
public:
    // The picker is centred over owner while it lives; none set = centred on the screen.
    void setOwner(QWidget* owner) { owner_ = owner; }

    std::optional<QString> pickFolder(const QString& initialFolder, const QString& title) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace corvana
