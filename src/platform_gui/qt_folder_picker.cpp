/*
 * Asks for a folder in Qt's modal chooser and turns its empty answer, given on cancelling, into
 * nullopt for the caller.
 */
#include "platform_gui/qt_folder_picker.h"

#include <QFileDialog>

namespace corvana {

std::optional<QString> QtFolderPicker::pickFolder(const QString& initialFolder,
                                                  const QString& title) {
    const QString chosen =
        QFileDialog::getExistingDirectory(owner_, title, initialFolder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

}  // namespace corvana
