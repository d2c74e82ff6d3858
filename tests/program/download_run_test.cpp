// The engine's download run against Debian's nginx: every archive arrives.
#include "engine_fixture.h"

#include <QFileInfo>
#include <QTest>

#include <algorithm>

namespace corvana::testing {
namespace {

TEST_F(NginxDownloadEngineTest, EveryArchiveArrivesThenInstallIsOffered) {
    const ThreeArchives archives = publishThreeArchives();
    auto engine = connectedEngine();
    // 3K + 300K + 2,049K, the sizes listed in the catalogue page.
    EXPECT_EQ(status(*engine), u"3 to download, = 2,352K");
    EXPECT_EQ(face->downloadAllowed, true);
    // Leaves only the texts of the run itself for ExpectCountedDown.
    face->statusTexts.clear();

    engine->startDownloads();
    // Checked before the event loop runs again, so startDownloads itself must have changed the
    // face, not a later reply.
    EXPECT_EQ(face->downloadAllowed, false);
    EXPECT_TRUE(face->busy);
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    // The box can be up while a client is still finishing, so the test waits for both before it
    // looks at the final state.
    ASSERT_TRUE(WaitForDownloads(*engine));
    QTest::qWait(50);  // nothing more comes

    // Fatal, because the lines below index the first dialog; a second box that came during the
    // wait fails here too.
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Information);
    EXPECT_EQ(dialogs.shown()[0].text, QString::fromLatin1(AllArchivesArrivedText));
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    EXPECT_FALSE(face->busy);
    EXPECT_EQ(face->installAllowed, true);
    EXPECT_EQ(face->downloadAllowed, false);
    EXPECT_EQ(engine->state().successfully_downloaded, 3);
    EXPECT_EQ(face->downloadsEnded, std::make_pair(3, 0));

    ExpectCountedDown(face->statusTexts);
    // The bar still ends full although c.zip is shorter than listed: 2,049K is 2098176 bytes and
    // 2097169 arrive, 1007 fewer. A finished archive counts with its listed size.
    EXPECT_EQ(engine->progress().value(), engine->progress().maximum());
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"a.zip", 1, ItemCheck::Ticked},
                                                      {"B.zip", 2, ItemCheck::Ticked},
                                                      {"c.zip", 3, ItemCheck::Ticked}}));
    ASSERT_EQ(face->archives.size(), 3);
    for (const ArchiveOutcome& outcome : face->archives) {
        EXPECT_TRUE(outcome.arrived()) << outcome.archiveName.toStdString();
        EXPECT_EQ(outcome.statusCode, 200);
        EXPECT_TRUE(outcome.cause.isEmpty());
    }
    expectThreeArrivedWhole(programFolder, archives);
}

TEST_F(NginxDownloadEngineTest, AnArchiveWithoutZipSizeEntryArrivesAndAddsNothingToTheMainBar) {
    const QByteArray sized = RandomBytes(2048), unsized = RandomBytes(5000);
    publish("sized.zip", sized);
    publish("unsized.zip", unsized);
    // The null string stands for a missing size, so only sized.zip has an entry for it.
    publish("corvana_versions.htm",
            PlannedCatalogue({{"sized.zip", "2K"}, {"unsized.zip", QString()}}));
    auto engine = connectedEngine();
    // 2K is 2048 bytes; the 5000 of unsized.zip are not in the maximum.
    EXPECT_EQ(engine->progress().maximum(), 2048);

    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_EQ(engine->progress().value(), 2048);
    // The unsized archive counts as one to download even though it adds no K, so the number
    // reaches 0 only when both have arrived.
    EXPECT_EQ(status(*engine), u"0 to download, = 0K");
    EXPECT_EQ(ReadFile(archivePath("unsized.zip")), unsized);
    EXPECT_EQ(face->installAllowed, true);
}

TEST_F(NginxDownloadEngineTest, AnExistingArchiveIsReplacedFromItsFirstByteAndLeftoverPartsGo) {
    const QByteArray fresh = RandomBytes(1000);
    publish("tools.zip", fresh);
    publish("corvana_versions.htm", PlannedCatalogue({{"tools.zip", "1K"}}));
    // Written over in place, the 1000 new bytes would leave 4000 old ones behind them, and the
    // comparison at the end would fail.
    WriteFile(archivePath("tools.zip"), QByteArray(5000, 'o'));  // longer than the new one
    // A part file that a killed run left goes with the next Download into the folder.
    WriteFile(archivePath(".corvana-abc123.part"), "left by a killed run");
    auto engine = connectedEngine();

    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_EQ(ReadFile(archivePath("tools.zip")), fresh);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
}

TEST_F(NginxDownloadEngineTest, DownloadWithAnEmptyListMakesTheFolderAndWaits) {
    publish("corvana_versions.htm", PlannedCatalogue({}));
    auto engine = connectedEngine();
    EXPECT_EQ(face->downloadAllowed, false);
    // Two levels are missing, so making only the last one would not do.
    const QString folder = root.filePath(QStringLiteral("new/deeper"));
    engine->setDownloadFolder(folder);

    engine->startDownloads();  // as a program would, although no face offers it
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // No archive is under way whose completion could end the run, so the face stays busy.
    EXPECT_TRUE(face->busy);
    EXPECT_EQ(engine->state().successfully_downloaded, 0);
    // Lets the event loop run, so that a box or a signal sent late would still be seen by the
    // checks below.
    QTest::qWait(50);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // An empty optional means the face was never told anything, which is stricter than having been
    // told false.
    EXPECT_FALSE(face->installAllowed.has_value());
    EXPECT_FALSE(face->downloadsEnded.has_value()) << "nothing started, nothing ends";
}

}  // namespace
}  // namespace corvana::testing
