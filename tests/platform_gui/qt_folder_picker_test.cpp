/*
 * Runs the folder picker against a real dialog, with a polling timer standing in for the user. The
 * helper must exist before pickFolder is called, since that call blocks until the helper has
 * accepted or rejected the dialog.
 */
#include "platform_gui/qt_folder_picker.h"
#include "support/temporary_folder.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

// Plays the user at the next modal folder picker: notes where it opened and over which widget,
// then accepts or cancels it.
class PickerUser {
public:
    // Until a file dialog is the active modal widget, each tick just returns and the next one
    // tries again. The timer stops before answering, so a dialog is answered once. accept is
    // captured by value because the parameter is gone when the ticks come.
    explicit PickerUser(bool accept) {
        QObject::connect(&poll_, &QTimer::timeout, [this, accept] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            poll_.stop();
            openedAt = dialog->directory().absolutePath();
            parent = dialog->parentWidget();
            // QFileDialog hides accept(); through QDialog it still runs its own.
            QDialog* asDialog = dialog;
            accept ? asDialog->accept() : asDialog->reject();
        });
        poll_.start(10);
    }

    QString openedAt;
    QWidget* parent = nullptr;

private:
    QTimer poll_;
};

TEST(QtFolderPicker, OpensAtTheGivenFolderAndAnswersTheChoice) {
    TemporaryFolder dir;
    // Resolves symbolic links first, so a linked temporary path does not upset the comparisons.
    const QString start = QFileInfo(dir.path()).canonicalFilePath();
    for (const bool accept : {false, true}) {
        const PickerUser user(accept);
        QtFolderPicker picker;
        const auto chosen = picker.pickFolder(start, "Pick");
        EXPECT_EQ(user.openedAt, start);
        if (accept) {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(QFileInfo(*chosen).canonicalFilePath(), start);
        } else {
            EXPECT_FALSE(chosen.has_value());
        }
    }
}

TEST(QtFolderPicker, OpensOverItsOwner) {
    QWidget owner;
    QtFolderPicker picker;
    picker.setOwner(&owner);
    const PickerUser user(false);
    EXPECT_FALSE(picker.pickFolder(QDir::tempPath(), "Pick").has_value());
    EXPECT_EQ(user.parent, &owner);
}

}  // namespace
}  // namespace corvana
