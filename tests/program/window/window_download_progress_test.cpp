// The main bar and the status while archives come slowly: the bytes move the bar, at most four
// updates a second (on the window's clock) show, and every end stands where the completion rule
// puts it.
#include "download_fixture.h"

#include "program/program_folder_access.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>

#include <optional>

namespace corvana::testing {
namespace {

using namespace std::chrono_literals;

// Both sizes must agree with the catalogue texts in SetUp: the bar's maximum is checked against
// their sum, 102400 + 1024 = 103424.
constexpr int kSlowSize = 100 * 1024;  // a.zip, "100K"
constexpr int kQuickSize = 1024;       // b.zip, "1K"

// Pairs a.zip, which comes in timed pieces, with b.zip, which comes whole, so the bar can be seen
// between two ends. A test calls record() once the window is connected, and startTicking() only if
// more than the first live update is to show.
class DownloadProgressTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        serveCatalogue(PlannedCatalogue({{"a.zip", "100K"}, {"b.zip", "1K"}}));
        HttpTestServer::Response slow = HttpTestServer::ok(QByteArray(kSlowSize, 'a'));
        // Paced sends cutAfter bytes every 25 ms: 100K in pieces of 8K makes twelve full ones and
        // a last one of 4K.
        slow.behaviour = HttpTestServer::Behaviour::Paced;
        slow.cutAfter = 8 * 1024;
        slow.pace = 25ms;
        server.setResponse("/downloads/version6/a.zip", slow);
        server.setResponse("/downloads/version6/b.zip",
                           HttpTestServer::ok(QByteArray(kQuickSize, 'b'), "application/zip"));
    }

    // Records every value the main bar and every text the status bar takes from now on.
    void record(QWidget& window) {
        auto& bar = the<QProgressBar>(window, "ProgressBarMain");
        QObject::connect(&bar, &QProgressBar::valueChanged, &bar,
                         [this](int value) { values.append(value); });
        auto& status = the<QStatusBar>(window, "StatusBar1");
        QObject::connect(&status, &QStatusBar::messageChanged, &status,
                         [this](const QString& text) { texts.append(text); });
    }

    // The window's clock moves a third of a second for every 20 ms that pass here.
    void startTicking() {
        // One tick of 333 ms is longer than the 250 ms that four updates a second leave between
        // two, so a single tick is enough to let the next piece show.
        QObject::connect(&ticking, &QTimer::timeout, &ticking,
                         [this] { waitClock.current = waitClock.current.addMSecs(333); });
        ticking.start(20ms);
    }

    QList<int> values;
    QStringList texts;
    QTimer ticking;
};

TEST_F(DownloadProgressTest, TheBarFollowsTheBytesAndTheStatusCountsDownWithTheRate) {
    auto window = connectedWindow();
    const int maximum = the<QProgressBar>(*window, "ProgressBarMain").maximum();
    ASSERT_EQ(maximum, kSlowSize + kQuickSize);
    // Recording starts after the connect, so what connecting itself draws is not in the lists.
    record(*window);
    startTicking();

    click(*window, "ButtonDownload");
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    ticking.stop();
    EXPECT_EQ(dialogs.texts(), QStringList{AllDownloadedText});

    ASSERT_FALSE(values.isEmpty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "nothing failed: never back";
    EXPECT_EQ(values.last(), maximum) << "both archives by the completion rule";
    // Whole archives give 1024, 102400 and 103424; any other value above 1024, such as 8192 + 1024
    // = 9216, needs part of a.zip.
    const bool between = std::any_of(values.begin(), values.end(), [&](int v) {
        return v > kQuickSize && v < maximum && v != kSlowSize;
    });
    EXPECT_TRUE(between) << "the bar moved while a.zip was still coming";
    // Matches for example "1 to download, = 100K   64.0 KB/s, 2 s left". The time left may be
    // missing, and a count of 0 does not match, so the closing text cannot pass as a live one.
    const QRegularExpression live(
        QStringLiteral("^[12] to download, = [0-9,]+K   [0-9.]+ [KM]?B/s(, [0-9]+ s left)?$"));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& text) {
        return live.match(text).hasMatch();
    })) << texts.join(u'|').toStdString();
    EXPECT_EQ(texts.last(), u"0 to download, = 0K") << "the status text alone after the last";
    EXPECT_EQ(status(*window), u"0 to download, = 0K");
}

// startTicking() is left out on purpose: with no time passing, the limit on updates holds back
// every piece after the first.
TEST_F(DownloadProgressTest, OnAClockThatStandsStillOnlyTheFirstPieceAndTheEndsShow) {
    auto window = connectedWindow();
    record(*window);

    click(*window, "ButtonDownload");
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));

    // Thirteen pieces of a.zip and one of b.zip came: one live update, then the two ends.
    EXPECT_EQ(texts.size(), 3) << texts.join(u'|').toStdString();
    // A progress bar signals only a changed value, so an update that leaves it where it was adds
    // nothing here; hence a limit rather than an exact count.
    EXPECT_LE(values.size(), 3);
    EXPECT_EQ(values.last(), kSlowSize + kQuickSize);
    EXPECT_EQ(texts.last(), u"0 to download, = 0K");
}

TEST_F(DownloadProgressTest, AFailedArchiveTakesItsBytesBackAndTheEndSaysConnectStartsAgain) {
    // 40K of the 100K announced come piece by piece, then nothing.
    HttpTestServer::Response cut = HttpTestServer::ok(QByteArray(40 * 1024, 'a'));
    // The header announces 102400 bytes while the body holds 40960, five pieces of 8K, so the
    // client is left waiting for the rest.
    cut.headers.append(HttpTestServer::Header{"Content-Length", QByteArray::number(kSlowSize)});
    cut.behaviour = HttpTestServer::Behaviour::Paced;
    cut.cutAfter = 8 * 1024;
    cut.pace = 25ms;
    server.setResponse("/downloads/version6/a.zip", cut);
    auto window = connectedWindow();
    // Must stay well above the 25 ms between pieces, or the download would end before they are
    // through. The box still names 60 s, as its text does not follow the shortened limit.
    ShortenInactivity(*window, 300ms);
    record(*window);
    startTicking();

    ASSERT_TRUE(downloadUntilABoxAndIdle(*window));
    ticking.stop();

    EXPECT_EQ(warnings(), QStringList{"error no. 10060 reported\ra.zip: no answer for 60 s"});
    ASSERT_FALSE(values.isEmpty());
    EXPECT_GT(*std::max_element(values.begin(), values.end()), kQuickSize)
        << "a.zip's bytes were on the bar";
    EXPECT_EQ(values.last(), kQuickSize) << "only b.zip, by the completion rule";
    EXPECT_EQ(status(*window).toStdString(),
              "1 of 2 archives failed to download; press Connect to start again.");
    EXPECT_FALSE(Hourglass());
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
}

TEST_F(DownloadTest, AProgramFolderThisUserCannotWriteIsSaidOnceBeforeDownload) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}}));
    server.setResponse("/downloads/version6/a.zip", HttpTestServer::ok("a", "application/zip"));
    // The fake reports the folder as unwritable; the test does not change its real permissions.
    // The archives go to another folder, so they can still arrive after the warning.
    system.unwritableFolders.append(programFolder);
    const QString downloads = root.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    auto window = connectedWindow();
    moveDownloadFolder(*window, downloads);
    const qsizetype requestsBefore = server.requests().size();
    // Empty until the first box opens, so a warning that never came cannot pass for a count of
    // zero; later boxes do not overwrite it.
    std::optional<qsizetype> requestsWhileWarned;
    dialogs.whileOpen([&] {
        if (!requestsWhileWarned) {
            requestsWhileWarned = server.requests().size();
        }
    });

    click(*window, "ButtonDownload");
    ASSERT_TRUE(WaitUntil([&] { return dialogs.shown().size() == 2; }));
    EXPECT_EQ(requestsWhileWarned, std::optional(requestsBefore)) << "said before anything starts";
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Warning);
    EXPECT_EQ(dialogs.shown()[0].text,
              ProgramFolderNotWritableText(programFolder, QFileInfo(programFolder).owner()));
    EXPECT_TRUE(dialogs.shown()[0].text.contains(programFolder));
    EXPECT_EQ(dialogs.shown()[1].text, QString::fromLatin1(AllDownloadedText))
        << "the archives still come to a folder that takes them";

    dialogs.whileOpen({});
    click(*window, "ButtonConnect");
    ASSERT_TRUE(WaitUntil([&] { return caption(*window, "ButtonConnect") == u"Connected"; }));
    click(*window, "ButtonDownload");
    // Two boxes stand from the first round, so one more is expected; a repeated warning would be
    // the third and fail the text check.
    ASSERT_TRUE(WaitUntil([&] { return dialogs.shown().size() == 3; }));
    EXPECT_EQ(dialogs.shown()[2].text, QString::fromLatin1(AllDownloadedText)) << "said once";
}

}  // namespace
}  // namespace corvana::testing
