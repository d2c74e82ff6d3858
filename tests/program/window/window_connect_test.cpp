/*
 * Runs Connect in the real window against an in-process HTTP server and checks the table,
 * captions, status text, download list, check list and boxes it leaves behind. A test first sets
 * what the server will answer, then calls activatedWindow, whose activation starts the first
 * Connect, or takes makeConnectWindow when something must be arranged before the window is shown.
 * Later Connects are started by a click. The server's answer, the route flag and the wait clock
 * belong to the fixture and have to be set in time for the Connect that should meet them. The
 * outcomes range from a filled table to failures that leave only the column titles and empty rows.
 */
#include "connect_fixture.h"

#include "core/errors.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QImage>
#include <QStyle>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

namespace corvana::testing {
namespace {

// Grid column widths (0 = the marks) as the user sees them.
QList<int> ColumnWidths(TFormCVVersionChecker& window) {
    auto& grid = *window.findChild<QTableView*>(QStringLiteral("StringGrid1"));
    // The marks are drawn as the vertical header, not as a view column. Putting that width first
    // makes each index equal to the table's column number.
    QList<int> widths{grid.verticalHeader()->width()};
    for (int column = 0; column < grid.horizontalHeader()->count(); ++column) {
        widths.append(grid.columnWidth(column));
    }
    return widths;
}

// The state Connect resets the table to before it reads a page: a title row and 19 blank rows. A
// failed ASSERT here ends only this helper, not the calling test.
void ExpectEmptyResetTable(UpdateTable& table) {
    ASSERT_EQ(table.gridColumnCount(), 9);
    ASSERT_EQ(table.gridRowCount(), 20);
    const QStringList header{QString(),     "filename",          "in",
                             "description", "current",           "yours",
                             "zip size",    "uncompressed size", "checksum"};
    for (int column = 0; column < 9; ++column) {
        EXPECT_EQ(UpdateCellText(table, column, 0), header[column]) << column;
        for (int row = 1; row < 20; ++row) {
            EXPECT_TRUE(UpdateCellText(table, column, row).isEmpty()) << column << "," << row;
        }
    }
}

// Five files: two up to date, one older program module, one missing document, one whose
// archive name would leave the download folder.
class FilledTableTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        const QString docs = documents + QStringLiteral("/corvan6");
        const QByteArray module = testing::WritePeImage().bytes;  // version 6.0.0.252
        FileLine exe = localFile(programFolder, "corvana6.exe", module, "tools.zip", "6.0.0.252");
        FileLine dll = localFile(programFolder, "cv6tools.dll", module, "Tools.ZIP", "6.0.0.253");
        // Seven characters plus CR and LF make the 9 bytes expected as the uncompressed size.
        FileLine readme = localFile(docs, "readme.txt", "read me\r\n", "extra.zip");
        // Never written to disk, so it is marked as missing. Its size loses the separator on the
        // way into the table: "1,234" is shown as "1234".
        const FileLine manual{"manual.chm", "docs.zip", "user guide", "", "1,234", "1F00AB"};
        const FileLine evil{"bad.txt", "../evil.zip", "escapes", "", "12", "AB"};
        // The files are passed out of name order, so the sorting expected in the table has to come
        // from Connect.
        page = CataloguePage({{"tools.zip", "1,536K"},
                              {"docs.zip", "512K"},
                              {"extra.zip", "7K"},
                              {"../evil.zip", "100K"}},
                             {readme, exe, manual, evil, dll});
        serveCatalogue(page);
    }

    QByteArray page;
};

TEST_F(FilledTableTest, FirstActivationFillsAndMarksTheTableAndBuildsTheDownloadList) {
    const auto window = activatedWindow();
    UpdateTable& table = window->updateTable();

    // Sorted by name; "*" where the local file is older, missing or outside the folder.
    const QList<QStringList> expected{
        {"*", "bad.txt", "../evil.zip", "escapes", "", "", "100K", "12", "AB"},
        {"OK", "corvana6.exe", "tools.zip", "about corvana6.exe", "6.0.0.252", "6.0.0.252",
         "1536K"},
        {"*", "cv6tools.dll", "Tools.ZIP", "about cv6tools.dll", "6.0.0.253", "6.0.0.252", "1536K"},
        {"*", "manual.chm", "docs.zip", "user guide", "", "", "512K", "1234", "1F00AB"},
        {"OK", "readme.txt", "extra.zip", "about readme.txt", "", "", "7K", "9"},
    };
    ASSERT_EQ(table.gridRowCount(), 6);
    ASSERT_EQ(table.gridColumnCount(), 9);
    EXPECT_EQ(UpdateCellText(table, 1, 0), u"filename");
    for (int row = 1; row <= 5; ++row) {
        // The expected rows have no title row, so table row 1 is entry 0.
        const QStringList& cells = expected[row - 1];
        // Only the cells listed are compared: the rows of files written to disk leave out the
        // checksum, and the two program modules leave out their uncompressed size as well.
        for (int column = 0; column < cells.size(); ++column) {
            EXPECT_EQ(UpdateCellText(table, column, row), cells[column])
                << "row " << row << " col " << column;
        }
    }

    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_TRUE(window->state().connected_to_internet);
    // Tools.ZIP with 1536K and docs.zip with 512K make 2048K. The 7K of the up-to-date readme and
    // the 100K of the refused archive are not counted.
    EXPECT_EQ(status(*window), u"2 to download, = 2,048K");
    EXPECT_TRUE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").maximum(), 2048 * 1024);

    // One client per archive of the "*" rows, named and tagged by the first such row; none
    // for the archive outside the download folder.
    ASSERT_EQ(window->state().downloadlist.count(), 2);
    // The row is the one of the file that brought the archive in: cv6tools.dll is row 3 and
    // manual.chm row 4. Sizes are in bytes, so K is multiplied by 1024.
    const struct {
        const char* name;
        int row;
        qint64 size;
    } clients[] = {{"Tools.ZIP", 3, 1536 * 1024}, {"docs.zip", 4, 512 * 1024}};
    for (int i = 0; i < 2; ++i) {
        const TDownloadEntry& entry = window->state().downloadlist[i];
        EXPECT_EQ(entry.name, clients[i].name);
        ASSERT_NE(entry.client, nullptr);
        EXPECT_EQ(entry.client->FileName, clients[i].name);
        EXPECT_EQ(entry.client->Tag, clients[i].row);
        EXPECT_EQ(entry.client->size, clients[i].size);
        EXPECT_FALSE(entry.client->Busy()) << "created, not started";
        // As a child of the engine, a client that is still there when the engine is destroyed goes
        // with it.
        EXPECT_EQ(entry.client->parent(), &window->engine());
    }
    EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"docs.zip", 4, Qt::PartiallyChecked},
                                                     {"Tools.ZIP", 3, Qt::PartiallyChecked}}));

    // The archive whose name would leave the download folder is named, and gets no download.
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Warning);
    EXPECT_EQ(dialogs.shown()[0].text,
              u"../evil.zip is not downloaded: an archive name must be a plain file name");
    // The catalogue is the one thing fetched; building the download list starts no transfer.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QString::fromLatin1(CataloguePath));
    // This window was opened without "/log", so no run log may appear.
    EXPECT_FALSE(QFile::exists(programFolder + QStringLiteral("Corvana_version_check6.log")));
}

TEST_F(FilledTableTest, ColumnsFitTheirTextsExceptTheDescription) {
    const auto window = activatedWindow();
    auto& grid = the<QTableView>(*window, "StringGrid1");
    const QFontMetrics metrics = grid.fontMetrics();
    const QList<int> widths = ColumnWidths(*window);
    ASSERT_EQ(widths.size(), 9);
    UpdateTable& table = window->updateTable();
    for (int column = 1; column < 9; ++column) {
        int widest = 64;    // the grid's default column width
        if (column != 3) {  // the description keeps it
            for (int row = 1; row < table.gridRowCount(); ++row) {
                widest = std::max(
                    widest, metrics.horizontalAdvance(UpdateCellText(table, column, row)) + 5);
            }
        }
        EXPECT_EQ(widths[column], widest) << column;
    }
    // At least the file name column must have outgrown the default, or the fitting above would
    // have been checked against 64 alone.
    EXPECT_GT(widths[1], 64);
    // A widened column shows its widest text whole: Qt's cell margins fit into the 5 pixels.
    const int margins =
        2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const QString text = UpdateCellText(table, 1, row);
        // The model has neither the title row nor the mark column, so table row 1, column 1 is
        // index (0, 0).
        const QRect cell = grid.visualRect(grid.model()->index(row - 1, 0));
        EXPECT_GE(cell.width() - margins, metrics.horizontalAdvance(text)) << text.toStdString();
    }
    // The marks are measured while they read "OK".
    EXPECT_EQ(widths[0], std::max(grid.logicalDpiX() / 4, metrics.horizontalAdvance("OK") + 5));
}

TEST_F(FilledTableTest, RunLogGetsOneLinePerComparedRow) {
    const auto window = activatedWindow({"/log"});
    QFile log(programFolder + QStringLiteral("Corvana_version_check6.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The page lists five files and each log line ends in CR LF, so counting the pairs counts the
    // lines.
    EXPECT_EQ(log.readAll().count("\r\n"), 5);
}

TEST_F(FilledTableTest, UnreachableAfterASuccessfulConnectChangesNothing) {
    const auto window = activatedWindow();
    const QString before = status(*window);
    const QList<CheckItem> items = checkItems(*window);
    const QList<int> widths = ColumnWidths(*window);
    // Kept for its address: finding the same pointer afterwards shows that the list was not
    // rebuilt.
    tMyHttp* const firstClient = window->state().downloadlist[0].client;
    // The reachability check now fails before anything is sent, so the request count stays at 1.
    system.route = false;
    dialogs.clear();  // the refused archive's box

    click(*window, "ButtonConnect");

    EXPECT_EQ(dialogs.texts(), QStringList{"Couldn't connect to internet"});
    EXPECT_FALSE(window->state().connected_to_internet);
    // The flag above follows the latest attempt, but the caption keeps the result of the earlier
    // Connect, so the two may differ.
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_EQ(status(*window), before);
    EXPECT_EQ(checkItems(*window), items);
    EXPECT_EQ(ColumnWidths(*window), widths);
    ASSERT_EQ(window->state().downloadlist.count(), 2);
    EXPECT_EQ(window->state().downloadlist[0].client, firstClient);
    EXPECT_TRUE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_EQ(window->updateTable().gridRowCount(), 6);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ConnectTest, UnreachableAtFirstActivationShowsOneBoxAndTouchesNothing) {
    system.route = false;
    const auto window = makeConnectWindow();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].text, u"Couldn't connect to internet");
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connect");
    EXPECT_TRUE(status(*window).isEmpty());
    EXPECT_TRUE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
    // A Connect that got as far as the reset would have left 20 rows.
    EXPECT_EQ(window->updateTable().gridRowCount(), 10) << "the design grid stays";
    EXPECT_TRUE(server.requests().isEmpty());
}

// Ways in which the fetch brings no page although the route check has succeeded.
enum class FetchFailure { EmptyBody, Refused, NoAnswerTimeOut };

class FetchFailureTest : public ConnectTest, public ::testing::WithParamInterface<FetchFailure> {};

TEST_P(FetchFailureTest, LeavesTheHeaderAndEmptyRowsAndDownloadDisabledAndSaysWhy) {
    const char* cause = "";
    // Declared outside the switch, because the timer must live until the window below has sent its
    // request and is waiting.
    std::unique_ptr<QTimer> passWaitLimit;
    switch (GetParam()) {
        case FetchFailure::EmptyBody:
            serveCatalogue(QByteArray());
            cause = "the server sent an empty page";
            break;
        case FetchFailure::Refused: {
            // A port that was free a moment ago and has no listener now.
            QTcpServer probe;
            // No port is named, so the system picks a free one. The probe is destroyed at the end
            // of this block, which closes the port before the window connects to it.
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            settings.serverBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            cause = "connection refused";
            break;
        }
        case FetchFailure::NoAnswerTimeOut: {
            HttpTestServer::Response silent;
            silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
            server.setResponse(QString::fromLatin1(CataloguePath), silent);
            // Once the request is out (the wait has taken its start), the wall clock passes
            // the wait limit.
            passWaitLimit = onceServerHas(1, [this] { waitClock.advance(41); });
            // Moving the clock by 41 oversteps the limit of 40 s, so the test itself need not wait
            // that long.
            cause = "no answer in 40 s";
            break;
        }
    }
    const auto window = activatedWindow();

    // "Online" means that a route was found but no page was received, which is why
    // connected_to_internet is still true.
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Online");
    EXPECT_TRUE(window->state().connected_to_internet);
    // The authority is the host with its port. It is taken from the settings because the Refused
    // case has replaced the server's address with the closed port.
    EXPECT_EQ(status(*window).toStdString(),
              QStringLiteral("Could not reach %1: %2")
                  .arg(QUrl(settings.serverBaseUrl).authority(), QLatin1String(cause))
                  .toStdString());
    ExpectEmptyResetTable(window->updateTable());
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_TRUE(window->state().downloadlist.isEmpty());
    EXPECT_TRUE(checkItems(*window).isEmpty());
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "a failed fetch is silent";
}

INSTANTIATE_TEST_SUITE_P(Failures, FetchFailureTest,
                         ::testing::Values(FetchFailure::EmptyBody, FetchFailure::Refused,
                                           FetchFailure::NoAnswerTimeOut));

struct PageCase {
    const char* name;
    int httpStatus;
    QByteArray page;
    const char* caption;
    // %1 is filled with the server's port; a text without it comes through arg() unchanged.
    const char* status;
};

class PageOutcomeTest : public ConnectTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageOutcomeTest, KeepsTheEmptyTable) {
    HttpTestServer::Response response = HttpTestServer::ok(GetParam().page);
    response.status = GetParam().httpStatus;
    server.setResponse(QString::fromLatin1(CataloguePath), response);
    const auto window = activatedWindow();
    EXPECT_EQ(caption(*window, "ButtonConnect"), QString::fromLatin1(GetParam().caption));
    EXPECT_EQ(status(*window).toStdString(),
              QString::fromLatin1(GetParam().status).arg(server.port()).toStdString());
    ExpectEmptyResetTable(window->updateTable());
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_TRUE(window->state().downloadlist.isEmpty());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// The caption follows the fetch, not the contents: a page answered with 200 but without tables
// gives "Connected", while a 404 gives "Online" even though it has a body.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageOutcomeTest,
    ::testing::Values(PageCase{"WithoutTables", 200,
                               "<html><body>No catalogue today.</body></html>", "Connected",
                               "127.0.0.1:%1/downloads/version6/corvana_versions.htm holds no "
                               "catalogue tables"},
                      // A failed fetch: the table is never reached.
                      PageCase{"ErrorPageWithBody", 404, "<html><body>404 not found</body></html>",
                               "Online", "Could not reach 127.0.0.1:%1: the server answered 404"},
                      PageCase{"EmptyFileTable", 200, CataloguePage({{"tools.zip", "10K"}}, {}),
                               "Connected", "0 to download, = 0K"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectTest, NothingToDownloadShowsAnEmptyMainBarNotABusyOne) {
    serveCatalogue(CataloguePage({{"tools.zip", "10K"}}, {}));
    const auto window = activatedWindow();
    auto& bar = the<QProgressBar>(*window, "ProgressBarMain");
    // Qt paints a bar whose minimum and maximum are both 0 as a busy indicator. The image taken in
    // this state must equal that of an ordinary bar at 0 of 100.
    ASSERT_EQ(bar.maximum(), 0);
    const QImage nothing = bar.grab().toImage();
    bar.setRange(0, 100);
    bar.setValue(0);
    EXPECT_EQ(nothing, bar.grab().toImage());
}

// An up-to-date installation closes without a question and without the advice to reinstall;
// a Connect that failed is no proof of one: there Close asks and the advice comes.
TEST_F(ConnectTest, CloseAsksAndAdvisesUnlessTheLastConnectFoundNothingToUpdate) {
    const FileLine readme =
        localFile(documents + QStringLiteral("/corvan6"), "readme.txt", "read me\r\n", "docs.zip");
    // Both rounds find the same up-to-date file on disk, so what differs is only whether the
    // catalogue could be fetched to confirm it.
    for (const bool fetched : {true, false}) {
        SCOPED_TRACE(fetched ? "up to date" : "catalogue not found");
        dialogs.clear();
        if (fetched) {
            serveCatalogue(CataloguePage({{"docs.zip", "1K"}}, {readme}));
        } else {
            HttpTestServer::Response missing;
            missing.status = 404;
            server.setResponse(QString::fromLatin1(CataloguePath), missing);
        }
        auto window = activatedWindow();
        if (fetched) {
            ASSERT_EQ(status(*window), u"0 to download, = 0K");
        } else {
            ASSERT_TRUE(status(*window).startsWith(u"Could not reach "))
                << status(*window).toStdString();
        }
        ASSERT_TRUE(dialogs.shown().isEmpty());
        dialogs.answerNext(DialogButton::Yes);
        click(*window, "ButtonClose");
        EXPECT_FALSE(window->isVisible());
        // Destroying the window is what brings the advice, so the texts are compared after it.
        window.reset();
        const QStringList asked{QStringLiteral("Close without Installing?"),
                                QStringLiteral("You may need to install from "
                                               "https://downloads.example/corvana")};
        EXPECT_EQ(dialogs.texts(), fetched ? QStringList() : asked);
        EXPECT_TRUE(system.starts.isEmpty());
    }
}

// A zip size beyond the 32-bit range of K raises while the page is read: Connect ends there.
TEST_F(ConnectTest, AZipSizeBeyondTheIntegerRangeEndsConnectWithAnErrorBox) {
    // 2147483648 is one more than 2147483647, the largest signed 32-bit value.
    serveCatalogue(CataloguePage({{"tools.zip", "2147483648K"}},
                                 {FileLine{"a_missing.txt", "tools.zip", "gone", "", "5", "1"}}));

    const auto window = activatedWindow();

    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    // The caption is set once the page has arrived, before it is read. The status still shows the
    // text from the fetch, because the summary that would replace it is never reached.
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_EQ(status(*window), u"contacting Corvana site");
    ExpectEmptyResetTable(window->updateTable());
    EXPECT_TRUE(window->state().downloadlist.isEmpty());
    EXPECT_TRUE(checkItems(*window).isEmpty());
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
}

TEST_F(ConnectTest, AnErrorWhileComparingARowEndsConnectThereWithoutADownloadList) {
    // A first Connect plans a download, so that the main bar holds a total.
    serveCatalogue(CataloguePage({{"docs.zip", "5K"}},
                                 {FileLine{"a_missing.txt", "docs.zip", "gone", "", "5", "1"}}));
    const auto window = activatedWindow();
    ASSERT_EQ(the<QProgressBar>(*window, "ProgressBarMain").maximum(), 5 * 1024);

    const QByteArray module = testing::WritePeImage().bytes;
    // The prefixes a, b and c fix the sorted rows as 1, 2 and 3: one compared before the failure,
    // the failing one, and one after it.
    const FileLine first{"a_missing.txt", "docs.zip", "gone", "", "5", "1"};
    // The file exists, so its row gets as far as the version comparison, where the "x" in place of
    // a number causes the error.
    FileLine broken = localFile(programFolder, "b_broken.exe", module, "tools.zip", "x.0.0.1");
    const FileLine after{"c_after.txt", "docs.zip", "later", "", "5", "1"};
    serveCatalogue(
        CataloguePage({{"tools.zip", "10K"}, {"docs.zip", "5K"}}, {first, broken, after}));
    click(*window, "ButtonConnect");

    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    UpdateTable& table = window->updateTable();
    EXPECT_EQ(UpdateCellText(table, 0, 1), u"*");
    EXPECT_EQ(UpdateCellText(table, 0, 2), u"OK") << "marked before its comparison failed";
    // The marking stopped at row 2, so this row has no mark at all.
    EXPECT_EQ(UpdateCellText(table, 0, 3), QString());
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_EQ(status(*window), u"contacting Corvana site");
    EXPECT_TRUE(window->state().downloadlist.isEmpty());
    EXPECT_TRUE(checkItems(*window).isEmpty());
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").maximum(), 0)
        << "set before the marking";
    // The client planned by the first Connect is gone as well, so the old list was dropped before
    // the comparison failed.
    EXPECT_EQ(liveClients(*window), 0);
}

// StringGrid1 shows the engine's table through a model of its own: it must stay a sound model
// through the resets and mark changes of a Connect.
TEST_F(ConnectTest, TheGridModelStaysSoundThroughConnect) {
    serveCatalogue(CataloguePage({{"a.zip", "1K"}}, {{"a.txt", "a.zip", "about a", "", "3", "1"},
                                                     {"b.txt", "a.zip", "about b", "", "3", "1"}}));
    auto window = makeConnectWindow();
    auto& grid = the<QTableView>(*window, "StringGrid1");
    // Attached before the window is shown, so that the first Connect's table reset already runs
    // under it. In Fatal mode the first inconsistency aborts the test program.
    const QAbstractItemModelTester tester(grid.model(),
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return caption(*window, "ButtonConnect") == u"Connected"; }));
    // One model row per file, since the table's title row is served as header data.
    ASSERT_EQ(grid.model()->rowCount(), 2);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), u"*");  // missing here
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), u"in");
    EXPECT_EQ(grid.model()->data(grid.model()->index(1, 0)).toString(), u"b.txt");
    // Model column 5 is table column 6, the zip size, because the mark column is not part of the
    // model's cells.
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 5)).toString(), u"1K");
}

}  // namespace
}  // namespace corvana::testing
