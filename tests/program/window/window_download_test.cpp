// Download against Debian's nginx: every archive arrives.
#include "download_fixture.h"

#include "support/test_files.h"

#include <QProgressBar>
#include <QRandomGenerator>

#include <algorithm>

namespace corvana::testing {
namespace {

// Status texts in the order the window shows them.
void RecordStatus(QWidget& window, QStringList& texts) {
    auto& bar = *window.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    QObject::connect(&bar, &QStatusBar::messageChanged, &bar,
                     [&texts](const QString& text) { texts.append(text); });
}

TEST_F(NginxDownloadTest, EveryArchiveArrivesThenInstallIsOffered) {
    const QByteArray a = RandomBytes(3 * 1024), b = RandomBytes(300 * 1024),
                     c = RandomBytes(2 * 1024 * 1024 + 17);
    publish("a.zip", a);
    publish("B.zip", b);
    publish("c.zip", c);
    publish("corvana_versions.htm",
            PlannedCatalogue({{"a.zip", "3K"}, {"B.zip", "300K"}, {"c.zip", "2,049K"}}));
    auto window = connectedWindow();
    EXPECT_EQ(status(*window), u"3 to download, = 2,352K");
    QStringList statusTexts;
    RecordStatus(*window, statusTexts);

    click(*window, "ButtonDownload");
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_TRUE(Hourglass());
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    ASSERT_TRUE(WaitForDownloads(*window));
    QTest::qWait(50);  // nothing more comes

    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Information);
    EXPECT_EQ(dialogs.shown()[0].text, QString::fromLatin1(AllDownloadedText));
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    EXPECT_FALSE(Hourglass());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_EQ(window->state().successfully_downloaded, 3);

    // Live updates count down between the completions; each completion counts one archive.
    QList<int> counts;
    for (const QString& text : statusTexts) {
        const qsizetype end = text.indexOf(QStringLiteral(" to download, = "));
        ASSERT_GT(end, 0) << text.toStdString();
        counts.append(text.left(end).toInt());
    }
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()))
        << statusTexts.join(u'|').toStdString();
    for (int left : {2, 1, 0}) {
        EXPECT_TRUE(counts.contains(left)) << left;
    }
    EXPECT_EQ(statusTexts.last(), u"0 to download, = 0K") << "the status text alone at the end";
    auto& mainBar = the<QProgressBar>(*window, "ProgressBarMain");
    EXPECT_EQ(mainBar.value(), mainBar.maximum());
    EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"a.zip", 1, Qt::Checked},
                                                     {"B.zip", 2, Qt::Checked},
                                                     {"c.zip", 3, Qt::Checked}}));
    EXPECT_EQ(ReadFile(archivePath("a.zip")), a);
    EXPECT_EQ(ReadFile(archivePath("B.zip")), b);
    EXPECT_EQ(ReadFile(archivePath("c.zip")), c);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
    EXPECT_TRUE(OpenFilesUnder(programFolder).isEmpty());
    // Each archive by its own URL under the download base, each on its own connection.
    const QString log = nginx->accessLog();
    for (const char* path : {"a.zip", "B.zip", "c.zip"}) {
        EXPECT_TRUE(log.contains(
            QStringLiteral("GET /downloads/version6/%1 HTTP/1.1\" 200").arg(QLatin1String(path))))
            << log.toStdString();
    }
}

TEST_F(NginxDownloadTest, TheActivityBarClimbsByTenAndStartsAgain) {
    publish("big.zip", RandomBytes(4 * 1024 * 1024));
    publish("corvana_versions.htm", PlannedCatalogue({{"big.zip", "4,096K"}}));
    auto window = connectedWindow();
    auto& bar = the<QProgressBar>(*window, "ProgressBarVertical");
    QList<int> positions;
    QObject::connect(&bar, &QProgressBar::valueChanged, &bar,
                     [&positions](int value) { positions.append(value); });

    click(*window, "ButtonDownload");
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    ASSERT_FALSE(positions.isEmpty());
    int previous = 0;
    for (int position : positions) {
        // From 100 the bar goes back to 0 and takes its step at once.
        const int expected = previous >= 100 ? 10 : previous + 10;
        EXPECT_TRUE(position == expected || (previous >= 100 && position == 0)) << position;
        previous = position;
    }
}

}  // namespace
}  // namespace corvana::testing
