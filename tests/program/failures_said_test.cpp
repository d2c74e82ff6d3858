// The engine says what failed: a fetch in the status (no box), a Connect inside another's wait
// keeps what it found, the program folder that cannot take updates before Download, the main
// program that cannot be started at shutdown.
#include "engine_fixture.h"

#include "catalogue_access/version_check_utils.h"
#include "program/program_folder_access.h"
#include "program/shutdown_action.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QUrl>

namespace corvana::testing {
namespace {

TEST_F(EngineTest, AFailedFetchIsSaidInTheStatusWithoutABox) {
    // The probe listens only to be given a free port. Once it is closed nothing answers there, so
    // the connection is refused without relying on a fixed port number.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    settings.serverBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    auto engine = makeEngine();

    EXPECT_EQ(engine->connect({}), ConnectOutcome::FetchFailed);

    EXPECT_EQ(engine->lastFetch().failure, CatalogueFetchFailure::Transfer);
    EXPECT_EQ(engine->lastFetch().errorNumber, 10061);
    EXPECT_EQ(face->statusTexts,
              (QStringList{"contacting Corvana site",
                           QStringLiteral("Could not reach 127.0.0.1:%1: connection refused")
                               .arg(QUrl(settings.serverBaseUrl).port())}));
    // The route was found, so the stage is Online, the same as after a 404.
    EXPECT_EQ(engine->connectStage(), ConnectStage::Online);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "a failed fetch is silent";
}

// Two Connects run on one engine, the inner one from the outer one's message pump. The inner one
// succeeds and sets the status; the outer one then times out and must not write its own failure
// over that.
TEST_F(EngineTest, AConnectInsideTheWaitKeepsItsStatusWhenTheOuterFetchFails) {
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(QString::fromLatin1(CataloguePath), silent);
    auto engine = makeEngine();
    bool nested = false;
    ConnectRequest outer;
    outer.messagePump = [&] {
        WaitingMessagePump();
        // The page may be switched only after the outer request has reached the server, or the
        // outer Connect would receive the catalogue as well. The flag is set before the inner
        // Connect, so later rounds of the pump do not start another.
        if (!nested && !server.requests().isEmpty()) {
            nested = true;
            // The outer request waits at the server; the inner one gets the page.
            serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}}));
            EXPECT_EQ(engine->connect({}), ConnectOutcome::Compared);
            EXPECT_EQ(status(*engine), u"1 to download, = 1K");
            // The wait is measured on the fake clock, so no real time passes. The clock moves only
            // after the inner Connect has ended, so that one cannot run out of time.
            waitClock.advance(41);  // the outer wait ends without an answer
        }
    };

    EXPECT_EQ(engine->connect(outer), ConnectOutcome::FetchFailed);
    EXPECT_TRUE(nested);
    // lastFetch and the status part ways here: lastFetch describes the outer fetch, which ended
    // last, while the status still comes from the inner Connect.
    EXPECT_EQ(engine->lastFetch().failure, CatalogueFetchFailure::NoAnswer);
    EXPECT_EQ(status(*engine), u"1 to download, = 1K") << "what the inner Connect found stands";
}

// Each Download says it once before starting and tries nothing: no raw box of a part file
// follows, and the status names the folder.
TEST_F(DownloadEngineTest, AProgramFolderThisUserCannotWriteIsSaidOnceAndNothingIsTried) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}}));
    // The server would deliver a.zip, so an unchanged request count shows that the engine itself
    // held back.
    server.setResponse("/downloads/version6/a.zip", HttpTestServer::ok("a", "application/zip"));
    auto engine = connectedEngine();
    EXPECT_EQ(engine->programFolderProblem(), std::nullopt);
    // The folder is only listed as unwritable and its real permissions stay as they are. The
    // engine was built before this, so programFolderProblem must look again at each call to notice
    // it.
    system.unwritableFolders.append(programFolder);
    const QString said =
        ProgramFolderNotWritableText(programFolder, QFileInfo(programFolder).owner());
    EXPECT_EQ(engine->programFolderProblem(), said) << "for a face to print before it starts";
    // Connect has already fetched the catalogue, so the count is compared with this value and not
    // with zero.
    const qsizetype requestsBefore = server.requests().size();

    // The second press must bring the box again: here the warning stops the whole Download, so it
    // is not held back as already said.
    for (const char* press : {"first", "second"}) {
        SCOPED_TRACE(press);
        dialogs.clear();
        engine->startDownloads();
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].type, DialogType::Warning);
        EXPECT_EQ(dialogs.shown()[0].text, said);
        EXPECT_EQ(liveClients(*engine), 2) << "idle, as planned";
        EXPECT_TRUE(WaitForDownloads(*engine));
        EXPECT_EQ(dialogs.shown().size(), 1) << "nothing follows";
        EXPECT_EQ(server.requests().size(), requestsBefore);
        EXPECT_TRUE(partFiles().isEmpty());
        // programFolder ends with a slash, but the status names the folder without it.
        EXPECT_EQ(status(*engine),
                  FolderNotWritableStatusText(QDir::toNativeSeparators(root.filePath("prog"))));
    }
}

// A download folder of its own still takes the archives; the program folder is warned of once.
TEST_F(DownloadEngineTest, ADownloadFolderOfItsOwnTakesTheArchivesAndTheProgramFolderIsWarnedOnce) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}}));
    server.setResponse("/downloads/version6/a.zip", HttpTestServer::ok("a", "application/zip"));
    auto engine = connectedEngine();
    const QString downloads = root.filePath("downloads/");
    // The folder is changed after Connect has planned the archive, and the download still goes
    // there, so the plan does not fix the destination. The closing slash matters because file
    // names are appended directly.
    engine->setDownloadFolder(downloads);
    system.unwritableFolders.append(programFolder);
    const QString said =
        ProgramFolderNotWritableText(programFolder, QFileInfo(programFolder).owner());

    engine->startDownloads();
    ASSERT_TRUE(WaitForDownloads(*engine));
    EXPECT_EQ(warnings(), QStringList{said}) << "said once";
    EXPECT_TRUE(QFileInfo::exists(downloads + "a.zip"));
    // The same engine connects again before the second Download, and even that does not bring the
    // program folder's warning back.
    EXPECT_EQ(engine->connect({}), ConnectOutcome::Compared);
    dialogs.clear();
    engine->startDownloads();
    ASSERT_TRUE(WaitForDownloads(*engine));
    EXPECT_TRUE(warnings().isEmpty()) << "not again";

    // With the download folder blocked too, the box names that folder alone. It is there as soon
    // as startDownloads returns, so no wait is needed.
    system.unwritableFolders.append(downloads);
    dialogs.clear();
    engine->startDownloads();
    EXPECT_EQ(warnings(), QStringList{DownloadFolderNotWritableText(downloads)});
}

TEST_F(EngineTest, TheShutdownSaysWhenTheMainProgramCannotBeStarted) {
    auto engine = makeEngine();
    const CheckerState& state = engine->state();
    // The engine gives out its state as const, so the test changes a copy and calls ShutdownAction
    // directly. With ZipOperationOK set, the action tries to start the main program.
    CheckerState extracted = state;
    extracted.ZipOperationOK = true;
    system.startAccepted = false;
    ShutdownAction(extracted, dialogs, system, settings.downloadSite);
    // A refused start is still recorded, which shows that the program was tried before the box
    // appeared.
    ASSERT_EQ(system.starts.size(), 1);
    EXPECT_EQ(system.starts[0].file, programFolder + "corvana6.exe");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].text.toStdString(),
              ("The main program could not be started:\r" + programFolder + "corvana6.exe")
                  .toStdString());
    system.startAccepted = true;
    dialogs.clear();
    ShutdownAction(extracted, dialogs, system, settings.downloadSite);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "a started program needs no word";
}

}  // namespace
}  // namespace corvana::testing
