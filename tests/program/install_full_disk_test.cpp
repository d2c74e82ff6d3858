// A disk that is full, or fills up while Install stages, never leaves a mixed installation: the
// whole Install ends with nothing in place and one box that says why. Real small file systems
// (tmpfs) stand in for the full disk.
#include "engine_fixture.h"

#include "archives/partial_download.h"
#include "support/small_file_system.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace corvana::testing {
namespace {

QByteArray Filler(qsizetype kilobytes) {
    return QByteArray(kilobytes * 1024, 'x');
}

// The documents folder is a tmpfs of 256 KB holding an old read-me and guide.
class FullDiskInstallTest : public InstallEngineTest {
protected:
    // False, with why the test is skipped, where no tmpfs can be mounted.
    bool mountDocuments(const QString& options) {
        disk = std::make_unique<SmallFileSystem>(docs(), options);
        if (!disk->mounted()) {
            return false;
        }
        WriteFile(docs() + "/readme.txt", oldReadme);
        WriteFile(docs() + "/guide.txt", oldGuide);
        return true;
    }
    void TearDown() override {
        disk.reset();
        InstallEngineTest::TearDown();
    }
    void expectOldFilesKept(const QStringList& others = {}) {
        EXPECT_EQ(ReadFile(docs() + "/readme.txt"), oldReadme);
        EXPECT_EQ(ReadFile(docs() + "/guide.txt"), oldGuide);
        QStringList expected = QStringList{"guide.txt", "readme.txt"} + others;
        expected.sort();
        EXPECT_EQ(QDir(docs()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected)
            << "no staged part is left";
        EXPECT_FALSE(QFileInfo::exists(programFolder + ".corvana-install.journal"));
    }
    QString shownDocs() const { return QDir::toNativeSeparators(docs()); }

    std::unique_ptr<SmallFileSystem> disk;
    const QByteArray oldReadme = "old readme\n";
    const QByteArray oldGuide = "old guide\n";
    const QByteArray newReadme = "new readme, longer\n";
    const QByteArray newGuide = "new guide\n";
};

// Before a byte is staged: the marked files' sizes against the folder's free space.
TEST_F(FullDiskInstallTest, AnInstallThatCannotFitSaysSoAndStartsNothing) {
    if (!mountDocuments("size=256k")) {
        GTEST_SKIP() << disk->why().toStdString();
    }
    serve({line("guide.txt", "a.zip", newGuide), line("big.dat", "b.zip", Filler(400))});
    archive("a.zip", {{.name = "guide.txt", .data = newGuide}});
    archive("b.zip", {{.name = "big.dat", .data = Filler(400)}});
    auto engine = readyEngine({"a.zip", "b.zip"});
    const InstallResult result = install(*engine);
    EXPECT_EQ(result.outcome, InstallResult::Outcome::NothingInstalled);
    // 248 KB free (the two old files take a page each); 4 KB of entries, 4 KB and 400 KB needed.
    EXPECT_EQ(boxesAfterConfirmation(),
              QStringList{"error: Nothing was installed: " + shownDocs() +
                          " has 248 KB free; this Install needs 160 KB more."});
    EXPECT_EQ(mark(*engine, "guide.txt"), u"*");
    EXPECT_EQ(mark(*engine, "big.dat"), u"*");
    EXPECT_TRUE(face->rows.isEmpty()) << "no row was taken up";
    EXPECT_FALSE(engine->done());
    expectOldFilesKept();
}

// The disk fills up while a box of an earlier row is open: the file staged before goes too,
// and the rows wait for the next Install.
TEST_F(FullDiskInstallTest, ADiskThatFillsUpWhileStagingPutsNothingInPlace) {
    if (!mountDocuments("size=256k")) {
        GTEST_SKIP() << disk->why().toStdString();
    }
    serve({line("guide.txt", "a.zip", newGuide), line("bad.txt", "a.zip", "as listed\n"),
           line("big.dat", "a.zip", Filler(100))});
    archive("a.zip", {{.name = "guide.txt", .data = newGuide},
                      {.name = "bad.txt", .data = "not as listed\n"},
                      {.name = "big.dat", .data = Filler(100)}});
    auto engine = readyEngine({"a.zip"});
    dialogs.whileOpen([&] {
        if (dialogs.shown().last().text.startsWith(u"Skipping bad.txt")) {
            WriteFile(docs() + "/filler", Filler(200));
        }
    });
    const InstallResult result = install(*engine);
    EXPECT_EQ(result.outcome, InstallResult::Outcome::NothingInstalled);
    const QStringList boxes = boxesAfterConfirmation();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(u"warning: Skipping bad.txt")) << boxes[0].toStdString();
    EXPECT_EQ(boxes[1], "error: Nothing was installed: " + shownDocs() +
                            " has 48 KB free; this Install needs 64 KB more.")
        << boxes[1].toStdString();
    EXPECT_EQ(mark(*engine, "guide.txt"), u"*") << "staged, then dropped: to be tried again";
    EXPECT_EQ(mark(*engine, "bad.txt"), u"error");
    EXPECT_EQ(mark(*engine, "big.dat"), u"*");
    for (const RowInstallOutcome& row : face->rows) {
        EXPECT_NE(row.mark, RowMark::New) << row.fileName.toStdString();
    }
    EXPECT_FALSE(engine->state().ZipOperationOK);
    expectOldFilesKept({"filler"});
}

// Room enough, but no file can be made any more (the inodes are used up): the system's words.
TEST_F(FullDiskInstallTest, AFolderThatTakesNoMoreFilesPutsNothingInPlace) {
    if (!mountDocuments("size=256k,nr_inodes=4")) {  // the folder, the two old files and one more
        GTEST_SKIP() << disk->why().toStdString();
    }
    serve({line("guide.txt", "a.zip", newGuide), line("readme.txt", "a.zip", newReadme)});
    archive("a.zip",
            {{.name = "guide.txt", .data = newGuide}, {.name = "readme.txt", .data = newReadme}});
    auto engine = readyEngine({"a.zip"});
    const InstallResult result = install(*engine);
    EXPECT_EQ(result.outcome, InstallResult::Outcome::NothingInstalled);
    EXPECT_EQ(boxesAfterConfirmation(),
              QStringList{"error: Nothing was installed: " + shownDocs() +
                          " cannot take the files: No space left on device."});
    EXPECT_EQ(mark(*engine, "guide.txt"), u"*");
    EXPECT_EQ(mark(*engine, "readme.txt"), u"*");
    expectOldFilesKept();
}

// Before Download: the archives' sizes from the catalogue against the download folder's room.
class FullDiskDownloadTest : public DownloadEngineTest {};

TEST_F(FullDiskDownloadTest, ADownloadThatCannotFitSaysSoAndStartsNothing) {
    const QString folder = root.filePath("downloads");
    ASSERT_TRUE(QDir().mkpath(folder));
    const SmallFileSystem disk(folder, "size=1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    serveCatalogue(PlannedCatalogue({{"a.zip", "300K"}, {"b.zip", "900K"}}));
    auto engine = connectedEngine();
    engine->setDownloadFolder(folder);
    face->downloadAllowed.reset();
    engine->startDownloads();
    // 1 MB free; 4 KB of entries and 1,200 KB of archives needed.
    EXPECT_EQ(dialogs.described(),
              QStringList{"error: Nothing was downloaded: " + QDir::toNativeSeparators(folder) +
                          " has 1 MB free; this Download needs 180 KB more."});
    EXPECT_FALSE(face->busy);
    EXPECT_FALSE(face->downloadAllowed.has_value()) << "Download stays offered";
    EXPECT_EQ(liveClients(*engine), 2);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The bytes a kept partial holds count toward its archive: a Download cut by a full disk goes
// on once the rest fits.
TEST_F(FullDiskDownloadTest, APartialsHeldBytesCountTowardItsArchive) {
    const QString folder = root.filePath("downloads");
    ASSERT_TRUE(QDir().mkpath(folder));
    const SmallFileSystem disk(folder, "size=2m");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    WriteFile(QDir(folder).filePath(PartialDownloadFileName("b.zip")), Filler(1500));
    serveCatalogue(PlannedCatalogue({{"a.zip", "100K"}, {"b.zip", "1900K"}}));
    auto engine = connectedEngine();
    engine->setDownloadFolder(folder);
    engine->startDownloads();
    EXPECT_EQ(dialogs.described(), QStringList()) << "548 KB free; 100 KB and 400 KB to come";
    EXPECT_TRUE(face->busy);
    engine->abortDownloads();
}

}  // namespace
}  // namespace corvana::testing
