/*
 * Drives the window through connecting, choosing a folder and downloading, as a user would by
 * clicking. The steps share the recorded dialogs, which have to be empty before a download starts.
 */
#include "download_fixture.h"

#include "support/test_files.h"

#include <QApplication>
#include <QDir>

namespace corvana::testing {

void DownloadTest::TearDown() {
    // The hourglass stays after a failed Download; the next test starts with the default.
    while (QApplication::overrideCursor() != nullptr) {
        // Override cursors are stacked, and each call removes just one.
        QApplication::restoreOverrideCursor();
    }
    ConnectTest::TearDown();
}

std::unique_ptr<TFormCVVersionChecker> DownloadTest::connectedWindow() {
    auto window = activatedWindow();
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    return window;
}

void DownloadTest::moveDownloadFolder(QWidget& window, const QString& folder) {
    folders.pickedFolder = folder;
    click(window, "SpeedButtonProgs");
    EXPECT_EQ(dialogs.texts(), QStringList{folder});  // the picker's confirmation
    // Otherwise downloadUntilABoxAndIdle would take this confirmation for the box it waits for.
    dialogs.clear();
}

bool DownloadTest::downloadUntilABoxAndIdle(QWidget& window) {
    click(window, "ButtonDownload");
    // The box is awaited first, since clients may also be idle before a transfer begins.
    if (!WaitUntil([&] { return !dialogs.shown().isEmpty(); }) || !WaitForDownloads(window)) {
        return false;
    }
    QTest::qWait(20);  // what the last completion posted
    return true;
}

bool DownloadTest::Hourglass() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

}  // namespace corvana::testing
