#pragma once

#include "download_site.h"
#include "install_scenes.h"
#include "platform/build_settings.h"
#include "program/update_engine.h"
#include "support/catalogue_pages.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/installation_fixture.h"
#include "support/scripted_dialogs.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"
#include "support/wait_until.h"
#include "support/zip_fixtures.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvana::testing {

// The advice that ends a Download in which every archive arrived.
inline constexpr char AllArchivesArrivedText[] =
    "(1) Make sure Corvana isn't running.\r(2) Press Install to unzip the downloads";

// One item of the engine's check list as the tests read it.
struct EngineItem {
    QString text;
    int value = 0;
    ItemCheck check = ItemCheck::Unchecked;
    friend bool operator==(const EngineItem&, const EngineItem&) = default;
};

// What a face is told by the engine's signals, kept as a face would draw it.
struct EngineFace {
    explicit EngineFace(UpdateEngine& engine);

    QStringList statusTexts;  // every status shown, in order
    std::optional<bool> downloadAllowed;
    std::optional<bool> installAllowed;
    bool busy = false;
    bool done = false;
    QList<ArchiveOutcome> archives;
    std::optional<std::pair<int, int>> downloadsEnded;  // arrived, failed
    QList<RowInstallOutcome> rows;
};

// The engine without a window against an in-process server on 127.0.0.1, with real files in
// the program and documents folders, in the en_US locale; the download folder is the program
// folder.
class EngineTest : public InstallationTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An engine set up as the window's start-up sets it, with a face recording its signals.
    std::unique_ptr<UpdateEngine> makeEngine();
    // An engine after a Connect that compared the catalogue and planned downloads.
    std::unique_ptr<UpdateEngine> connectedEngine();
    void serveCatalogue(const QByteArray& page);

    QString archivePath(const QString& name) const { return programFolder + name; }
    QString status(const UpdateEngine& engine) const;
    static QList<EngineItem> checkItems(const UpdateEngine& engine);
    // Live download clients of the engine, after pending deferred releases ran.
    static int liveClients(UpdateEngine& engine);

    FakeClock waitClock;
    HttpTestServer server;
    BuildSettings settings;
    std::unique_ptr<EngineFace> face;
    QLocale savedLocale;
};

// Downloads: every archive of the catalogue holds one missing document.
class DownloadEngineTest : public EngineTest {
protected:
    // Runs events until no client of the engine is transferring.
    static bool WaitForDownloads(UpdateEngine& engine) { return WaitForIdleClients(engine); }
    // Starts the downloads, then runs events until a box was shown and every client went idle;
    // false when either never came.
    bool downloadUntilABoxAndIdle(UpdateEngine& engine);
    // Gives every client of the engine this inactivity period.
    static void ShortenInactivity(UpdateEngine& engine, std::chrono::milliseconds period) {
        ShortenClientsInactivity(engine, period);
    }
    // Gives every client of the engine this speed floor.
    static void SetSpeedFloor(UpdateEngine& engine, SpeedFloor floor) {
        SetClientsSpeedFloor(engine, floor);
    }
    // Names of part files and partial downloads (bytes and records) in the download folder.
    QStringList partFiles() const { return PartFilesIn(programFolder); }
    // Texts of the warning boxes shown so far.
    QStringList warnings() const { return dialogs.warnings(); }
    // Their first lines ("error no. N reported"), for tests that are not about the cause.
    QStringList warningFirstLines() const;
};

// DownloadEngineTest against Debian's nginx serving the catalogue and the archives.
class NginxDownloadEngineTest : public DownloadEngineTest, protected NginxSite {
protected:
    void SetUp() override {
        DownloadEngineTest::SetUp();
        startSite(settings.serverBaseUrl);
    }
};

// Install without downloads: Connect against the in-process server, the archives laid into
// the download folder as a finished download leaves them, their items ticked by hand.
class InstallEngineTest : public InstallScene<EngineTest> {
protected:
    // Connect done, every named archive ticked, as after all downloads; no boxes recorded.
    std::unique_ptr<UpdateEngine> readyEngine(const QStringList& ticked);
    // Runs Install; the confirmation is answered with answer.
    InstallResult install(UpdateEngine& engine, DialogButton answer = DialogButton::Yes);
    // Column 0 of the row naming fileName, as the grid shows it.
    static QString mark(const UpdateEngine& engine, const QString& fileName);
};

}  // namespace corvana::testing
