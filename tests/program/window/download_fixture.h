#pragma once

#include "connect_fixture.h"
#include "program/download_site.h"

#include <QStringList>

#include <chrono>
#include <memory>

namespace corvana::testing {

// The advice that ends a Download in which every archive arrived.
inline constexpr char AllDownloadedText[] =
    "(1) Make sure Corvana isn't running.\r(2) Press Install to unzip the downloads";

// Windows that connect and download: every archive of the catalogue holds one missing
// document, so that each is planned; the download folder is the program folder.
class DownloadTest : public ConnectTest {
protected:
    void TearDown() override;

    // A window after its first Connect, with Download enabled.
    std::unique_ptr<TFormCVVersionChecker> connectedWindow();
    // Moves the download folder the user's way: the "program" glyph and the picker.
    void moveDownloadFolder(QWidget& window, const QString& folder);
    // Runs events until no client of the window is transferring.
    static bool WaitForDownloads(QWidget& window) { return WaitForIdleClients(window); }
    // Clicks Download, then runs events until a box was shown and every client went idle; false
    // when either never came.
    bool downloadUntilABoxAndIdle(QWidget& window);
    // Gives every client of the window this inactivity period.
    static void ShortenInactivity(QWidget& window, std::chrono::milliseconds period) {
        ShortenClientsInactivity(window, period);
    }
    // Names of part files and partial downloads (bytes and records) in the download folder.
    QStringList partFiles() const { return PartFilesIn(programFolder); }
    // True while the hourglass is the screen cursor.
    static bool Hourglass();
    // Texts of the warning boxes shown so far.
    QStringList warnings() const { return dialogs.warnings(); }

    QString archivePath(const QString& name) const { return programFolder + name; }
};

// DownloadTest against Debian's nginx serving the catalogue and the archives from a folder.
class NginxDownloadTest : public DownloadTest, protected NginxSite {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        startSite(settings.serverBaseUrl);
    }
};

}  // namespace corvana::testing
