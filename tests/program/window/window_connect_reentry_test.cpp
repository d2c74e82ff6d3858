/*
 * Checks what a second Connect does: nested in the wait of the first, after the user has resized
 * columns, or while a client of the previous download list is still transferring. SetUp serves one
 * page, whose outcome expectFinalState describes; a test then delays or replaces the server's
 * answers and starts the second Connect by a click. Clients are watched through QPointer, because
 * a new list releases the old ones: idle clients at once, running ones when their request has
 * ended.
 */
#include "connect_fixture.h"

#include <QTimer>

namespace corvana::testing {
namespace {

// Two archives to download, tools.zip (1536K) and docs.zip (512K), one file up to date.
class ReconnectTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        const FileLine exe = localFile(programFolder, "corvana6.exe", testing::WritePeImage().bytes,
                                       "tools.zip", "6.0.0.252");
        // The library and the manual are not written to disk, so both archives are wanted: 1,536K
        // + 512K = 2,048K.
        page = CataloguePage(
            {{"tools.zip", "1,536K"}, {"docs.zip", "512K"}},
            {exe,
             {"cv6tools_with_a_long_name.dll", "tools.zip", "library", "6.0.0.253", "10", "1"},
             {"manual.chm", "docs.zip", "user guide", "", "1,234", "1F00AB"}});
        serveCatalogue(page);
    }

    void expectFinalState(TFormCVVersionChecker& window) {
        EXPECT_EQ(caption(window, "ButtonConnect"), u"Connected");
        EXPECT_EQ(status(window), u"2 to download, = 2,048K");
        EXPECT_TRUE(the<QPushButton>(window, "ButtonDownload").isEnabled());
        ASSERT_EQ(window.state().downloadlist.count(), 2);
        EXPECT_EQ(window.state().downloadlist[0].name, u"tools.zip");
        EXPECT_EQ(window.state().downloadlist[1].name, u"docs.zip");
        // The number is the table row of the file that asked for the archive. Sorted by name,
        // corvana6.exe is row 1, the library row 2 and the manual row 3.
        EXPECT_EQ(checkItems(window), (QList<CheckItem>{{"docs.zip", 3, Qt::PartiallyChecked},
                                                        {"tools.zip", 2, Qt::PartiallyChecked}}));
        EXPECT_EQ(the<QProgressBar>(window, "ProgressBarMain").maximum(), 2048 * 1024);
        // One client per archive; any left over from an abandoned list would raise this count.
        EXPECT_EQ(liveClients(window), 2);
        EXPECT_EQ(UpdateCellText(window.updateTable(), 0, 1), u"OK");
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    }

    QByteArray page;
};

TEST_F(ReconnectTest, ConnectNestedInTheFetchWaitRunsWholeAndTheOuterOneFinishes) {
    // Each answer comes late enough for a click to arrive while its fetch waits.
    serveCatalogue(page, std::chrono::milliseconds(300));
    const auto window = makeConnectWindow();
    QString captionAtClick;
    // Stays at -1 until the nested click has returned, which is what the wait below looks for.
    int nestedListCount = -1;
    // Turns null when the client is destroyed, so it can still be tested after the outer Connect
    // has replaced the nested one's list.
    QPointer<tMyHttp> nestedClient;
    // The click comes once the first fetch's request is out, while its answer is held back.
    const auto nesting = onceServerHas(1, [&] {
        captionAtClick = caption(*window, "ButtonConnect");
        click(*window, "ButtonConnect");
        nestedListCount = window->state().downloadlist.count();
        if (nestedListCount > 0) {
            nestedClient = window->state().downloadlist[0].client;
        }
    });
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(WaitUntil([&] { return nestedListCount >= 0; }));

    EXPECT_EQ(captionAtClick, u"Online") << "the click came inside the first fetch's wait";
    EXPECT_EQ(nestedListCount, 2) << "the nested Connect ran to its end";
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(nestedClient.isNull()) << "the outer Connect built its own list";
    expectFinalState(*window);
}

// Each Connect reads the page its own fetch received: the outer one's answer arrives while the
// nested one still waits for another page, and the outer one ends with its own.
TEST_F(ReconnectTest, OuterConnectShowsItsOwnPageWhenTheNestedOneFetchedAnother) {
    serveCatalogue(page, std::chrono::milliseconds(300));
    const auto window = makeConnectWindow();
    int nestedListCount = -1;
    QString nestedStatus;
    // The page is swapped only after the first request has reached the server. That request keeps
    // its answer after 300 ms, and the nested one gets a.zip after 600 ms.
    const auto nesting = onceServerHas(1, [&] {
        serveCatalogue(CataloguePage({{"a.zip", "1K"}}, {{"x.txt", "a.zip", "x", "", "1", "1"}}),
                       std::chrono::milliseconds(600));
        click(*window, "ButtonConnect");
        nestedListCount = window->state().downloadlist.count();
        nestedStatus = status(*window);
    });
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(WaitUntil([&] { return nestedListCount >= 0; }));

    EXPECT_EQ(nestedListCount, 1);
    EXPECT_EQ(nestedStatus, u"1 to download, = 1K");
    EXPECT_EQ(server.requests().size(), 2);
    expectFinalState(*window);
}

TEST_F(ReconnectTest, SecondConnectKeepsTheDraggedDescriptionAndNeverNarrowsAColumn) {
    const auto window = activatedWindow();
    auto& grid = the<QTableView>(*window, "StringGrid1");
    const int markWidth = grid.verticalHeader()->width();
    QList<int> before;
    for (int column = 0; column < grid.horizontalHeader()->count(); ++column) {
        before.append(grid.columnWidth(column));
    }
    ASSERT_EQ(before.size(), 8);
    grid.horizontalHeader()->resizeSection(2, 300);  // the user drags the description wider
    grid.horizontalHeader()->resizeSection(0, 500);  // and the file names
    // Unlike the dragged columns, the mark column does not keep a changed width: 90 has to be gone
    // after the next Connect.
    grid.verticalHeader()->setFixedWidth(90);
    before[2] = 300;
    before[0] = 500;
    // The next catalogue names shorter files.
    serveCatalogue(CataloguePage({{"a.zip", "1K"}}, {{"x.txt", "a.zip", "x", "", "1", "1"}}));

    click(*window, "ButtonConnect");

    ASSERT_EQ(status(*window), u"1 to download, = 1K");
    for (int column = 0; column < 8; ++column) {
        // View column 0 is table column 1, because the marks are drawn as the vertical header;
        // hence the + 1 in the message.
        EXPECT_EQ(grid.columnWidth(column), before[column]) << "grid column " << column + 1;
    }
    EXPECT_EQ(grid.verticalHeader()->width(), markWidth) << "reset, then widened to fit OK";
}

TEST_F(ReconnectTest, DroppedClientsGoIdleAtOnceAndRunningOnesWhenTheirRequestIsDone) {
    const auto window = activatedWindow();
    ASSERT_EQ(window->state().downloadlist.count(), 2);
    const QPointer<tMyHttp> running = window->state().downloadlist[0].client;
    const QPointer<tMyHttp> idle = window->state().downloadlist[1].client;
    // Started as the downloads start it; the server keeps it waiting.
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(QStringLiteral("/downloads/version6/tools.zip"), silent);
    int doneCalls = 0;
    quint16 doneError = 0;
    running->URL = server.url(QStringLiteral("/downloads/version6/tools.zip"));
    running->OnRequestDone = [&](THttpCli*, THttpRequest, quint16 errCode) {
        ++doneCalls;
        doneError = errCode;
    };
    running->GetASync();
    // The first request was the catalogue, so the second is the archive, now held open by the
    // server.
    ASSERT_TRUE(WaitUntil([&] { return server.requests().size() == 2; }));

    click(*window, "ButtonConnect");

    // Two clients of the new list and the old one that is still running.
    EXPECT_EQ(liveClients(*window), 3);
    EXPECT_TRUE(idle.isNull());
    ASSERT_FALSE(running.isNull()) << "still transferring, still reporting to the window";
    EXPECT_NE(window->state().downloadlist[0].client, running.data());

    // Ends the held request. The client's own handler is called with the abort code, and only then
    // is the client released, which brings the count from 3 to 2.
    running->Abort();
    ASSERT_TRUE(WaitUntil([&] { return doneCalls == 1; }));
    EXPECT_EQ(doneError, httpErrAborted) << "its own handler ran first";
    EXPECT_EQ(liveClients(*window), 2);
    EXPECT_TRUE(running.isNull());
    expectFinalState(*window);
}

TEST_F(ReconnectTest, AWindowClosedWithADroppedRunningClientReleasesIt) {
    auto window = activatedWindow();
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(QStringLiteral("/downloads/version6/tools.zip"), silent);
    const QPointer<tMyHttp> running = window->state().downloadlist[0].client;
    running->URL = server.url(QStringLiteral("/downloads/version6/tools.zip"));
    running->GetASync();
    click(*window, "ButtonConnect");
    // The client has outlived its list, so the destruction of the window is what must release it
    // below.
    ASSERT_FALSE(running.isNull());

    window.reset();

    EXPECT_TRUE(running.isNull());
}

}  // namespace
}  // namespace corvana::testing
