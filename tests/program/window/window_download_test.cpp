// Download against Debian's nginx: every archive arrives.
#include "download_fixture.h"

#include "support/test_files.h"

#include <QProgressBar>

#include <algorithm>

namespace corvana::testing {
namespace {

// Status texts in the order the window shows them.
void RecordStatus(QWidget& window, QStringList& texts) {
    auto& bar = *window.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    // The bar is also the context object, so the connection ends when the bar is destroyed. Only
    // messages sent after this call are collected: the "3 to download" text, already showing, is
    // not among them.
    QObject::connect(&bar, &QStatusBar::messageChanged, &bar,
                     [&texts](const QString& text) { texts.append(text); });
}

TEST_F(NginxDownloadTest, EveryArchiveArrivesThenInstallIsOffered) {
    const ThreeArchives archives = publishThreeArchives();
    auto window = connectedWindow();
    EXPECT_EQ(status(*window), u"3 to download, = 2,352K");
    QStringList statusTexts;
    RecordStatus(*window, statusTexts);

    click(*window, "ButtonDownload");
    // Checked straight after the click, before the test waits for anything: the button must
    // already be disabled and the hourglass on while the archives are still to come.
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_TRUE(Hourglass());
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    ASSERT_TRUE(WaitForDownloads(*window));
    // qWait keeps the event loop running, so a second box that came late would be counted by the
    // size check that follows.
    QTest::qWait(50);  // nothing more comes

    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Information);
    EXPECT_EQ(dialogs.shown()[0].text, QString::fromLatin1(AllDownloadedText));
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    EXPECT_FALSE(Hourglass());
    // Qt stacks override cursors, so a null one means that each one set was also restored, not
    // just the last.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_EQ(window->state().successfully_downloaded, 3);

    ExpectCountedDown(statusTexts);
    auto& mainBar = the<QProgressBar>(*window, "ProgressBarMain");
    EXPECT_EQ(mainBar.value(), mainBar.maximum());
    // The expected order ignores case; by character code "B.zip" would come before "a.zip".
    EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"a.zip", 1, Qt::Checked},
                                                     {"B.zip", 2, Qt::Checked},
                                                     {"c.zip", 3, Qt::Checked}}));
    expectThreeArrivedWhole(programFolder, archives);
}

TEST_F(NginxDownloadTest, TheActivityBarClimbsByTenAndStartsAgain) {
    // These 4 * 1024 * 1024 bytes are the 4,096K that the catalogue states for the archive.
    publish("big.zip", RandomBytes(4 * 1024 * 1024));
    publish("corvana_versions.htm", PlannedCatalogue({{"big.zip", "4,096K"}}));
    auto window = connectedWindow();
    auto& bar = the<QProgressBar>(*window, "ProgressBarVertical");
    QList<int> positions;
    QObject::connect(&bar, &QProgressBar::valueChanged, &bar,
                     [&positions](int value) { positions.append(value); });

    click(*window, "ButtonDownload");
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    // Without a recorded value the loop below would pass having checked nothing.
    ASSERT_FALSE(positions.isEmpty());
    int previous = 0;
    for (int position : positions) {
        // From 100 the bar goes back to 0 and takes its step at once.
        const int expected = previous >= 100 ? 10 : previous + 10;
        // After 90 only 100 passes; after 100 either 10 or a separately reported 0 does, and after
        // that 0 the next must be 10.
        EXPECT_TRUE(position == expected || (previous >= 100 && position == 0)) << position;
        previous = position;
    }
}

}  // namespace
}  // namespace corvana::testing
