#pragma once

#include <QString>

#include <optional>

namespace corvana {

// The desktop's modal folder picker. Widgets-free, so that the libraries below the window can
// ask for a folder without linking the GUI.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Opens at initialFolder with title as caption; the chosen folder, or nullopt when cancelled.
    virtual std::optional<QString> pickFolder(const QString& initialFolder,
                                              const QString& title) = 0;
};

}  // namespace corvana
