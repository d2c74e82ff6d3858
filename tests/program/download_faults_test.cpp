// The engine's download faults against the in-process server: each fails alone and leaves no
// trace.
#include "engine_fixture.h"

#include "core/errors.h"

#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

namespace corvana::testing {
namespace {

using Behaviour = HttpTestServer::Behaviour;
using namespace std::chrono_literals;

// Put in the archive's place before a download, so that reading it back shows whether a failed
// transfer overwrote or truncated what was there.
constexpr char EarlierArchive[] = "an earlier archive of that name";

struct FaultCase {
    const char* name;
    HttpTestServer::Response response;  // for the archive; none = refused
    bool refused;
    const char* warning;
};

// Builds a response whose fault falls inside the body. Cut(behaviour, 1500, 4000) has a 4000-byte
// body and a cut point at 1500, so 2500 bytes are still owed when the behaviour sets in.
HttpTestServer::Response Cut(Behaviour behaviour, qsizetype sent, qsizetype announced) {
    HttpTestServer::Response response = HttpTestServer::ok(QByteArray(announced, 'z'));
    response.behaviour = behaviour;
    response.cutAfter = sent;
    return response;
}

QList<FaultCase> FaultCases() {
    HttpTestServer::Response missing;
    missing.status = 404;
    missing.body = "<html>not found</html>";
    HttpTestServer::Response endless = HttpTestServer::ok({});
    endless.behaviour = Behaviour::EndlessBody;
    // Without an announced length the headers give no hint that too much will come, so the excess
    // can only be noticed while the bytes arrive.
    endless.announceLength = false;
    HttpTestServer::Response shorter = HttpTestServer::ok(QByteArray(1000, 's'));
    // The header promises 4000 bytes but the body has only 1000, so the close leaves 3000 missing.
    // The expected warning is the same as for a reset.
    shorter.headers.append(HttpTestServer::Header{"Content-Length", "4000"});
    shorter.behaviour = Behaviour::CloseMidBody;
    shorter.cutAfter = 1000;
    // Refused comes last: the server stops listening for good.
    return {
        {"not found", missing, false, "error no. 404 reported\rbad.zip: the server answered 404"},
        {"reset in mid-body", Cut(Behaviour::ResetMidBody, 1500, 4000), false,
         "error no. 10054 reported\rbad.zip: the connection was cut before the archive was "
         "complete"},
        // The text names the period every download has; this test's is shorter.
        {"silence", Cut(Behaviour::HeadersThenStall, 1500, 4000), false,
         "error no. 10060 reported\rbad.zip: no answer for 60 s"},
        {"endless body", endless, false,
         "error no. 20001 reported\rbad.zip: the server sent more than was expected"},
        {"shorter than its length", shorter, false,
         "error no. 10054 reported\rbad.zip: the connection was cut before the archive was "
         "complete"},
        {"refused", {}, true, "error no. 10061 reported\rbad.zip: the connection was refused"},
    };
}

TEST_F(DownloadEngineTest, EachFaultWarnsGraysItsItemAndLeavesTheEarlierArchive) {
    for (const FaultCase& fault : FaultCases()) {
        SCOPED_TRACE(fault.name);
        // The recorded dialogs belong to the fixture and outlive one pass of the loop. Without
        // this the count of one box below would include those of earlier faults.
        dialogs.clear();
        serveCatalogue(PlannedCatalogue({{"bad.zip", "3K"}}));
        server.setResponse(QStringLiteral("/downloads/version6/bad.zip"), fault.response);
        WriteFile(archivePath("bad.zip"), EarlierArchive);
        auto engine = connectedEngine();
        ASSERT_EQ(status(*engine), u"1 to download, = 3K");
        ShortenInactivity(*engine, 300ms);
        // The engine has to fetch its catalogue from this server first, so listening may stop only
        // once it is connected.
        if (fault.refused) {
            server.stopListening();
        }

        ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));

        EXPECT_EQ(warnings(), QStringList{QString::fromLatin1(fault.warning)});
        // The typed outcome that the warning is made from, with the cause in words.
        ASSERT_EQ(face->archives.size(), 1);
        EXPECT_FALSE(face->archives[0].arrived());
        // The part before the first carriage return, such as "error no. 404 reported", is rebuilt
        // from the typed number. The number in the outcome and the one in the warning therefore
        // cannot drift apart.
        EXPECT_EQ(QStringLiteral("error no. %1 reported").arg(face->archives[0].errorNumber),
                  QString::fromLatin1(fault.warning).section(u'\r', 0, 0));
        EXPECT_EQ(face->archives[0].archiveName, u"bad.zip");
        EXPECT_FALSE(face->archives[0].cause.isEmpty());
        // The pair holds the arrived archives first and the failed ones second.
        EXPECT_EQ(face->downloadsEnded, std::make_pair(0, 1));
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
        EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"bad.zip", 1, ItemCheck::Grayed}}));
        EXPECT_EQ(engine->state().successfully_downloaded, 0);
        EXPECT_EQ(status(*engine).toStdString(),
                  "1 archive failed to download; press Connect to start again.");
        // Bytes received before the fault must not stay in the progress, for example the 1500 that
        // precede a reset.
        EXPECT_EQ(engine->progress().value() > 0, false);
        EXPECT_EQ(ReadFile(archivePath("bad.zip")), EarlierArchive);
        EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
        // A file that was deleted but is still held open would not show up in the folder, so open
        // files are checked apart from the part files.
        EXPECT_TRUE(OpenFilesUnder(programFolder).isEmpty());
        // The face may never have been told about installing, which counts as not allowed.
        EXPECT_FALSE(face->installAllowed.value_or(false));
        EXPECT_EQ(face->downloadAllowed, false);
        EXPECT_FALSE(face->busy) << "the last download ended: the cursor comes back";
    }
}

// A server that drips cannot hold the download: under the floor for its window the transfer
// ends as too slow; a slow line above the floor is waited for.
TEST_F(DownloadEngineTest, ATransferUnderTheSpeedFloorEndsAsTooSlow) {
    const struct {
        const char* name;
        qsizetype piece;  // bytes per pace
        std::chrono::milliseconds pace;
        const char* warning;  // a pattern; none: it arrives
    } cases[] = {
        {"one byte a tick", 1, 50ms,
         R"(error no\. 10060 reported\rbad\.zip: too slow: \d+ bytes in 0\.5 s)"},
        {"slow but above the floor, over windows", 4096, 50ms, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        serveCatalogue(PlannedCatalogue({{"bad.zip", "128K"}}));
        HttpTestServer::Response paced = HttpTestServer::ok(QByteArray(128 * 1024, 'p'));
        paced.behaviour = Behaviour::Paced;
        // For a paced response the cut point serves as the size of each piece, not as the place
        // where the body ends.
        paced.cutAfter = c.piece;
        paced.pace = c.pace;
        server.setResponse(QStringLiteral("/downloads/version6/bad.zip"), paced);
        WriteFile(archivePath("bad.zip"), EarlierArchive);
        auto engine = connectedEngine();
        // Never silent for the inactivity period: only the floor can end the drip.
        ShortenInactivity(*engine, 300ms);
        // The floor is 2048 bytes in each 500 ms. One byte every 50 ms gives about 10 bytes in a
        // window and falls far below it. Pieces of 4096 give about 40960 and pass, and the 131072
        // bytes take 32 pieces, about 1.6 s, so the transfer has to survive several windows.
        SetSpeedFloor(*engine, {.bytes = 2048, .window = 500ms});

        ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));

        // A row without a warning is the one that must succeed, and there the new body replaces
        // the earlier archive.
        if (c.warning == nullptr) {
            EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
            EXPECT_EQ(ReadFile(archivePath("bad.zip")), paced.body);
            continue;
        }
        ASSERT_EQ(warnings().size(), 1) << dialogs.texts().join(u'|').toStdString();
        // The pattern is anchored so that the whole text has to match. The byte count is left open
        // because it depends on timing, while 0.5 s is the window set above.
        EXPECT_TRUE(
            QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(c.warning)))
                .match(warnings()[0])
                .hasMatch())
            << warnings()[0].toStdString();
        EXPECT_EQ(ReadFile(archivePath("bad.zip")), EarlierArchive);
    }
}

// No response is set for b.zip, and the expected outcome for it is a 404. The failure sits in the
// middle, so the archives on both sides show that the run goes on around it.
TEST_F(DownloadEngineTest, OneFailureAmongThreeLeavesTheOthersCheckedAndInstallDisabled) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}, {"c.zip", "1K"}}));
    server.setResponse("/downloads/version6/a.zip", HttpTestServer::ok("a", "application/zip"));
    server.setResponse("/downloads/version6/c.zip", HttpTestServer::ok("c", "application/zip"));
    auto engine = connectedEngine();

    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));

    EXPECT_EQ(dialogs.texts(),
              QStringList{"error no. 404 reported\rb.zip: the server answered 404"});
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"a.zip", 1, ItemCheck::Ticked},
                                                      {"b.zip", 2, ItemCheck::Grayed},
                                                      {"c.zip", 3, ItemCheck::Ticked}}));
    EXPECT_EQ(face->downloadsEnded, std::make_pair(2, 1));
    EXPECT_EQ(engine->state().successfully_downloaded, 2);
    EXPECT_EQ(status(*engine).toStdString(),
              "1 of 3 archives failed to download; press Connect to start again.");
    // Progress counts the sizes planned in the catalogue, not the bytes received: both bodies are
    // a single byte, yet two entries of 1K make 2048.
    EXPECT_EQ(engine->progress().value(), 2048) << "the two that came, by the completion rule";
    EXPECT_FALSE(QFileInfo::exists(archivePath("b.zip")));
    EXPECT_EQ(ReadFile(archivePath("c.zip")), "c");
    EXPECT_FALSE(face->installAllowed.value_or(false));
    EXPECT_FALSE(face->busy);
}

TEST_F(DownloadEngineTest, AFolderThatCannotBeMadeStopsBeforeAnythingStarts) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}}));
    auto engine = connectedEngine();
    // A folder cannot be created beneath a regular file, whoever runs the test. Permissions would
    // not stop root.
    WriteFile(root.filePath(QStringLiteral("blocker")), "a file where a folder should be");
    const QString folder = root.filePath(QStringLiteral("blocker/downloads"));
    engine->setDownloadFolder(folder);
    // Connecting has already made requests, so the later check compares with this count and not
    // with zero.
    const qsizetype requestsBefore = server.requests().size();

    engine->startDownloads();
    // The box is expected as soon as the call returns, with no wait for events.
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Failed to create\r") + folder + u'/');
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    // Downloading stays allowed, so the user can choose another folder and try again.
    EXPECT_EQ(face->downloadAllowed, true);
    EXPECT_FALSE(face->busy);
    // Lets the event loop run, so that a request queued by mistake would reach the server before
    // the count is compared.
    QTest::qWait(20);
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

// The archive is created only when complete; what cannot be created up front is its part file.
TEST_F(DownloadEngineTest, APartFileThatCannotBeCreatedEndsTheLoopAtThatEntry) {
    // Root is not held back by the permission bits, so the part file would be created and the
    // expected error would never come.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}}));
    auto engine = connectedEngine();
    const QString folder = root.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Read and execute remain so that the folder can still be entered and listed, which the final
    // check for emptiness needs. Only writing is taken away.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    engine->setDownloadFolder(folder);
    const qsizetype requestsBefore = server.requests().size();

    // The error leaves the engine; a face shows it (the window in an error box).
    try {
        engine->startDownloads();
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& error) {
        // The partial that the download keeps its bytes in cannot be made there.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Cannot create ") + folder + u'/'))
            << error.message().toStdString();
    }
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), requestsBefore);  // no later entry started
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // The error passes through before the run's opening state is undone: downloading is still
    // disabled and the face still busy, unlike after the folder error, which is reported in a box.
    EXPECT_EQ(face->downloadAllowed, false);
    EXPECT_TRUE(face->busy);
    // Hidden entries are included so that a leftover part file would be found even under a dotted
    // name.
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(DownloadEngineTest, AnArchiveThatCannotBePutInPlaceFailsAloneAndLeavesNoPart) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}}));
    server.setResponse("/downloads/version6/a.zip", HttpTestServer::ok("a", "application/zip"));
    server.setResponse("/downloads/version6/b.zip", HttpTestServer::ok("b", "application/zip"));
    // A folder occupies the archive's own path, so the finished download cannot be moved there.
    // The child keeps that folder from being empty, so a plain remove could not clear the way
    // either.
    ASSERT_TRUE(QDir().mkpath(archivePath("b.zip") + QStringLiteral("/inside")));
    auto engine = connectedEngine();

    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    ASSERT_EQ(dialogs.texts().size(), 1);
    // Only the beginning is compared, as the reason in parentheses may differ between systems.
    EXPECT_TRUE(dialogs.texts()[0].startsWith(
        QStringLiteral("error no. 10053 reported\rb.zip: it could not be written (")))
        << dialogs.texts()[0].toStdString();
    EXPECT_EQ(status(*engine).toStdString(),
              "1 of 2 archives failed to download; press Connect to start again.");
    EXPECT_FALSE(face->busy);
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"a.zip", 1, ItemCheck::Ticked},
                                                      {"b.zip", 2, ItemCheck::Grayed}}));
    EXPECT_EQ(ReadFile(archivePath("a.zip")), "a");
    // The obstacle must survive: the engine may not delete a folder to make room for its archive.
    EXPECT_TRUE(QFileInfo(archivePath("b.zip") + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(partFiles().isEmpty());
    EXPECT_FALSE(face->installAllowed.value_or(false));
}

// Stopped while the bodies stall: no box, no part, no client, and the run never reports an end.
TEST_F(DownloadEngineTest, AbortEndsAStalledRunQuietly) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "4K"}, {"b.zip", "4K"}}));
    for (const char* name : {"/downloads/version6/a.zip", "/downloads/version6/b.zip"}) {
        // Each body stops after 1024 of 4096 bytes. The inactivity period is not shortened in this
        // test, so the abort, not a timeout, is what ends the transfers.
        server.setResponse(QString::fromLatin1(name), Cut(Behaviour::HeadersThenStall, 1024, 4096));
    }
    WriteFile(archivePath("a.zip"), EarlierArchive);
    auto engine = connectedEngine();
    engine->startDownloads();
    // Both part files must exist before the abort, otherwise it could come before a transfer has
    // anything to clean up.
    ASSERT_TRUE(WaitUntil([&] { return partFiles().size() == 2; }));

    engine->abortDownloads();
    QTest::qWait(100);  // an event still coming would arrive now
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
    EXPECT_TRUE(OpenFilesUnder(programFolder).isEmpty());
    EXPECT_EQ(liveClients(*engine), 0);
    EXPECT_TRUE(engine->state().downloadlist.isEmpty());
    EXPECT_EQ(ReadFile(archivePath("a.zip")), EarlierArchive);
    // An aborted archive is neither arrived nor failed, so the face receives no outcome for it,
    // and the end of the run stays unset instead of becoming a pair of zeros.
    EXPECT_TRUE(face->archives.isEmpty());
    EXPECT_FALSE(face->downloadsEnded.has_value());
}

}  // namespace
}  // namespace corvana::testing
