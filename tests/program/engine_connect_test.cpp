// The engine's Connect without a window: how far it got, as a typed outcome, and the typed rows,
// the download list and the check list it leaves.
#include "engine_fixture.h"

#include "catalogue_page/catalogue_numbers.h"
#include "program/tMyHttp.h"

#include <QTimer>

namespace corvana::testing {
namespace {

using namespace std::chrono_literals;

// Without a route, Connect stops before it changes anything the user sees: the stage stays NotRun,
// the table gets no header, and not even "contacting Corvana site" is sent as a status. The box is
// the only sign of the attempt.
TEST_F(EngineTest, UnreachableChangesNothing) {
    system.route = false;
    auto engine = makeEngine();
    EXPECT_EQ(engine->connect({}), ConnectOutcome::Unreachable);
    EXPECT_EQ(dialogs.texts(), QStringList{"Couldn't connect to internet"});
    EXPECT_EQ(engine->connectStage(), ConnectStage::NotRun);
    EXPECT_FALSE(engine->table().hasHeader()) << "the design grid stays";
    EXPECT_FALSE(engine->state().connected_to_internet);
    EXPECT_TRUE(face->statusTexts.isEmpty());
}

// A server address that is no URL is said as such, from wherever it came, never as a missing
// Internet; nothing is asked of the network.
TEST_F(EngineTest, AMalformedServerAddressIsNamedAsSuch) {
    // The origin picks the wording. With an empty one the box speaks of the built-in address and
    // quotes it; with a named one it shows name=address. The second case also shows that whatever
    // stands before the "@" is left out of the box.
    const struct {
        const char* url;
        const char* origin;
        const char* box;
    } cases[] = {
        {"http://[::1", "",
         "The built-in server address \"http://[::1\" is not a valid URL: its host's \"[\" is "
         "never closed"},
        {"http://alice:pw@host:1:2", "CORVANA_SERVER",
         "The server address CORVANA_SERVER=http://host:1:2 is not a valid URL: it has more than "
         "one port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Both cases use the same fixture, so the boxes and route queries of the last one are
        // cleared. The server's requests are not, because they must stay empty throughout.
        dialogs.clear();
        system.routeQueries.clear();
        settings.serverBaseUrl = QString::fromLatin1(c.url);
        settings.serverBaseOrigin = QString::fromLatin1(c.origin);
        // The engine is built from settings, so the address and its origin have to be in place
        // before this call.
        auto engine = makeEngine();
        EXPECT_EQ(engine->connect({}), ConnectOutcome::Unreachable);
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
        EXPECT_EQ(dialogs.shown()[0].text.toStdString(), c.box);
        EXPECT_TRUE(system.routeQueries.isEmpty());
        EXPECT_FALSE(engine->state().connected_to_internet);
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

// The stage tells the two failures apart: after a 404 it stays Online, while a page that arrived
// without tables brings it to Connected. In both cases the table has already been reset, with its
// header in row 0, and nothing is planned.
TEST_F(EngineTest, AFailedFetchOrAPageWithoutTablesLeavesTheResetTable) {
    HttpTestServer::Response missing;
    missing.status = 404;
    missing.body = "<html>not found</html>";
    const struct {
        const char* label;
        HttpTestServer::Response page;
        ConnectOutcome outcome;
        ConnectStage stage;
        const char* status;  // %1: the server's port
    } cases[] = {
        {"not found", missing, ConnectOutcome::FetchFailed, ConnectStage::Online,
         "Could not reach 127.0.0.1:%1: the server answered 404"},
        {"no tables", HttpTestServer::ok("<html><body>maintenance</body></html>"),
         ConnectOutcome::NoCatalogueTables, ConnectStage::Connected,
         "127.0.0.1:%1/downloads/version6/corvana_versions.htm holds no catalogue tables"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.setResponse(QString::fromLatin1(CataloguePath), c.page);
        auto engine = makeEngine();
        EXPECT_EQ(engine->connect({}), c.outcome);
        EXPECT_EQ(engine->connectStage(), c.stage);
        EXPECT_EQ(engine->table().gridRowCount(), 20);
        EXPECT_EQ(engine->table().gridColumnCount(), 9);
        EXPECT_EQ(UpdateCellText(engine->table(), ColFileName, 0), u"filename");
        EXPECT_EQ(status(*engine).toStdString(),
                  QString::fromLatin1(c.status).arg(server.port()).toStdString());
        // downloadAllowed holds no value until the engine's signal arrives, so this also fails
        // when the engine never said that Download is off.
        EXPECT_EQ(face->downloadAllowed, false);
        EXPECT_EQ(engine->checkList().count(), 0);
        EXPECT_TRUE(engine->state().downloadlist.isEmpty());
    }
}

TEST_F(EngineTest, EndingTheWorkEndsTheCatalogueWaitAsAFailedFetch) {
    HttpTestServer::Response slow = HttpTestServer::ok(PlannedCatalogue({{"a.zip", "1K"}}));
    // The page is held back far longer than the test needs, so it is endWork and not an answer
    // that ends the wait.
    slow.delay = 10s;
    server.setResponse(QString::fromLatin1(CataloguePath), slow);
    auto engine = makeEngine();
    // Ended by an event inside the wait, once the request is out.
    QTimer poll;
    poll.setInterval(5ms);
    // This timer can fire only because Connect runs events while it waits. It is stopped before
    // endWork is called, so the work is ended once.
    QObject::connect(&poll, &QTimer::timeout, engine.get(), [&] {
        if (!server.requests().isEmpty()) {
            poll.stop();
            engine->endWork();
        }
    });
    poll.start();
    EXPECT_EQ(engine->connect({}), ConnectOutcome::FetchFailed);
    EXPECT_EQ(engine->connectStage(), ConnectStage::Online);
}

TEST_F(EngineTest, ComparedRowsAreTypedAndTheArchivesArePlanned) {
    serveCatalogue(CataloguePage({{"Tools.ZIP", "1,536K"}, {"docs.zip", "512K"}},
                                 {{"tools.dll", "tools.zip", "the tools", "6.0.0.2", "1,234", "AB"},
                                  {"guide.chm", "docs.zip", "the guide", "", "99", "1F"},
                                  {"none.txt", "none.zip", "no zip entry", "", "7", "7"}}));
    auto engine = makeEngine();
    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
    const UpdateTable& table = engine->table();
    // Row 0 is the header, so three files make four grid rows and the typed rows start at 1.
    ASSERT_EQ(table.gridRowCount(), 4);
    const CatalogueRow& guide = table.row(1);  // sorted by the whole row text
    EXPECT_EQ(guide.fileName, u"guide.chm");
    EXPECT_EQ(guide.zipSizeK, 512);
    EXPECT_EQ(guide.uncompressedSize, u"99");
    EXPECT_EQ(CatalogueSizeValue(guide.uncompressedSize), 99);
    // Checksums are read as hexadecimal, so "1F" is 31.
    EXPECT_EQ(CatalogueChecksumValue(guide.checksum), 0x1Fu);
    EXPECT_EQ(guide.mark, RowMark::Update);
    const CatalogueRow& none = table.row(2);
    // none.zip is not in the catalogue's list of archives, so its size is unknown rather than
    // zero, and the cell stays empty instead of showing "0K".
    EXPECT_EQ(none.zipSizeK, std::nullopt);
    EXPECT_EQ(UpdateCellText(none, ColZipSize), u"");
    const CatalogueRow& tools = table.row(3);
    EXPECT_EQ(tools.zipSizeK, 1536) << "the entry is found ignoring case";
    // The comma that groups the digits is dropped when the row is filled: "1,234" is kept as
    // "1234".
    EXPECT_EQ(tools.uncompressedSize, u"1234");
    EXPECT_EQ(UpdateCellText(tools, ColZipSize), u"1536K");

    ASSERT_EQ(engine->state().downloadlist.count(), 3);
    const TDownloadEntry& first = engine->state().downloadlist[0];
    EXPECT_EQ(first.name, u"docs.zip");
    EXPECT_EQ(first.client->size, 512 * 1024);
    // The engine is the client's QObject parent, so it deletes the client with itself, and
    // liveClients can count clients among its children.
    EXPECT_EQ(first.client->parent(), engine.get());
    // 512K and 1,536K make 2,048K, which is 2,097,152 bytes. none.zip counts as one of the three
    // downloads but adds nothing to the sum.
    EXPECT_EQ(engine->progress().maximum(), 2048 * 1024);
    EXPECT_EQ(status(*engine), u"3 to download, = 2,048K");
    EXPECT_EQ(face->downloadAllowed, true);
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"docs.zip", 1, ItemCheck::Grayed},
                                                      {"none.zip", 2, ItemCheck::Grayed},
                                                      {"tools.zip", 3, ItemCheck::Grayed}}));
    EXPECT_EQ(face->statusTexts,
              (QStringList{"contacting Corvana site", "3 to download, = 2,048K"}));
}

}  // namespace
}  // namespace corvana::testing
