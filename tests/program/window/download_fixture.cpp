/*
 * Adds to the connected window what tests of Download need: starting it, waiting for its clients
 * to go idle, and looking at what it leaves behind in part files, open files, cursor and warning
 * boxes. NginxDownloadTest swaps the in-process server for nginx on a temporary site, to which
 * tests publish files.
 */
#include "download_fixture.h"

#include "archives/part_files.h"
#include "archives/partial_download.h"
#include "support/test_files.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace corvana::testing {

void DownloadTest::TearDown() {
    // The hourglass stays after a failed Download; the next test starts with the default.
    while (QApplication::overrideCursor() != nullptr) {
        // Override cursors form a stack and each call removes one, hence the loop until none is
        // left.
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
    // The picker's answer must be in place before the click that opens it. The check below expects
    // a single box, so earlier ones have to be cleared by then.
    folders.pickedFolder = folder;
    click(window, "SpeedButtonProgs");
    EXPECT_EQ(dialogs.texts(), QStringList{folder});  // the picker's confirmation
    dialogs.clear();
}

// Also true at once when the window has no client yet, so wait for a sign that Download has
// started before relying on it.
bool DownloadTest::WaitForDownloads(QWidget& window) {
    return WaitUntil([&] {
        for (const tMyHttp* client : window.findChildren<tMyHttp*>()) {
            if (client->Busy()) {
                return false;
            }
        }
        return true;
    });
}

bool DownloadTest::downloadUntilABoxAndIdle(QWidget& window) {
    click(window, "ButtonDownload");
    // The first wait is for any box at all, so dialogs must be empty before the call or an old box
    // would end it early.
    if (!WaitUntil([&] { return !dialogs.shown().isEmpty(); }) || !WaitForDownloads(window)) {
        return false;
    }
    QTest::qWait(20);  // what the last completion posted
    return true;
}

// Reaches only the clients that exist now; call it after Download has created them.
void DownloadTest::ShortenInactivity(QWidget& window, std::chrono::milliseconds period) {
    for (tMyHttp* client : window.findChildren<tMyHttp*>()) {
        client->setInactivityTimeout(period);
    }
}

QStringList DownloadTest::partFiles() const {
    QStringList parts;
    for (const QString& name : QDir(programFolder).entryList(QDir::Files | QDir::Hidden)) {
        if (IsPartFileName(name) || IsPartialDownloadFileName(name)) {
            parts.append(name);
        }
    }
    return parts;
}

// Reads the links in /proc/self/fd, so it works on Linux only. The folder must exist, since its
// canonical path is the prefix; the closing slash keeps /tmp/ab from matching /tmp/a.
QStringList DownloadTest::OpenFilesUnder(const QString& folder) {
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System keeps links whose target is gone, such as those of deleted files that are still
    // open.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(prefix)) {
            open.append(target);
        }
    }
    return open;
}

bool DownloadTest::Hourglass() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

QStringList DownloadTest::warnings() const {
    QStringList texts;
    for (const ScriptedDialogs::Shown& shown : dialogs.shown()) {
        if (shown.type == DialogType::Warning && !shown.plain) {
            texts.append(shown.text);
        }
    }
    return texts;
}

void NginxDownloadTest::SetUp() {
    DownloadTest::SetUp();
    ASSERT_TRUE(site.isValid());
    nginx = std::make_unique<NginxRunner>(site.path());
    QString why;
    ASSERT_TRUE(nginx->start(&why)) << why.toStdString();
    // Replaces the address set by the base SetUp, so it has to come after that call and before a
    // window is made.
    settings.serverBaseUrl = nginx->url(QString());
}

void NginxDownloadTest::publish(const QString& name, const QByteArray& bytes) {
    const QString folder = site.path() + QLatin1String(DownloadPath);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Folder and name are joined without a separator, so DownloadPath has to end in a slash.
    WriteFile(folder + name, bytes);
}

}  // namespace corvana::testing
