// Install of a build that holds the maker's key: a file goes in only as the signed release
// states it. The page and the release come from nginx.
#include "signed_release_fixture.h"

#include <QFileInfo>

namespace corvana::testing {
namespace {

class SignedInstallTest : public SignedReleaseEngineTest {
protected:
    void SetUp() override {
        SignedReleaseEngineTest::SetUp();
        // The installed and the offered texts have the same length, and their byte sums differ by
        // one: "read me, version 1" and "read me, version 2" are both 18 bytes. A comparison by
        // size alone could not tell them apart.
        WriteFile(docs() + "/readme.txt", "read me, version 1");
        WriteFile(docs() + "/guide.txt", "guide, version 1");
        page = CatalogueOfFiles({FreshFileLine("readme.txt", "docs.zip", readme),
                                 FreshFileLine("guide.txt", "docs.zip", guide)});
    }
    // Connect to a release listing files, docs.zip (as served) laid into the download folder
    // as a finished download leaves it, its item ticked; then Install, confirmed.
    std::unique_ptr<UpdateEngine> installWith(const ReleaseContents& listedFiles,
                                              const QByteArray& docsZip) {
        // The manifest states docs.zip as it is served, so the archive itself agrees in each test.
        // What a test wants wrong it puts into listedFiles, and the refusal then has to come from
        // the file's own entry.
        publishRelease(page, {{"docs.zip", docsZip}}, listedFiles);
        WriteFile(archivePath("docs.zip"), docsZip);
        auto engine = connectedEngine();
        // Connect must accept the release without a box, even where listedFiles disagrees with the
        // archive's contents. That places the later warnings in Install.
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
        // Both rows name docs.zip, so they share one item, and ticking item 0 covers readme.txt
        // and guide.txt.
        EXPECT_EQ(engine->checkList().count(), 1);
        engine->checkList().setCheck(0, ItemCheck::Ticked);
        // Boxes from before Install are dropped here, so the tests read Install's own. The Yes has
        // to be queued before install() runs, because the question comes up inside that call.
        dialogs.clear();
        dialogs.answerNext(DialogButton::Yes);
        engine->install();
        return engine;
    }
    static QString mark(const UpdateEngine& engine, const QString& fileName) {
        // A row number below 1 counts as not found. The text returned then matches neither "new"
        // nor "error", so a missing row fails the comparison instead of reading some other row's
        // mark.
        const UpdateTable& table = engine.table();
        const int row = table.firstRowNamed(fileName);
        return row > 0 ? MarkText(table.row(row).mark) : QStringLiteral("(no row)");
    }

    const QByteArray readme = "read me, version 2";
    const QByteArray guide = "guide, version 2";
    QByteArray page;
};

TEST_F(SignedInstallTest, FilesAsTheReleaseStatesThemGoIn) {
    auto engine = installWith({{"readme.txt", readme}, {"guide.txt", guide}},
                              ZipBytes({{"readme.txt", readme}, {"guide.txt", guide}}));
    EXPECT_EQ(dialogs.described(1), QStringList());
    EXPECT_EQ(mark(*engine, "readme.txt"), u"new");
    EXPECT_EQ(mark(*engine, "guide.txt"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), readme);
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), guide);
    EXPECT_TRUE(engine->done());
}

TEST_F(SignedInstallTest, AMemberOfTheCataloguesSizeAndByteSumButNotTheReleasesDigestStaysOut) {
    // The archive and its line agree, and so do the member and its row of the page; the
    // release was made for another content of the same size and byte sum.
    QByteArray otherContent = readme;
    // Swapping the first two letters gives "erad me, version 2": still 18 bytes with the same byte
    // sum, but another SHA-256. Size and sum cannot notice the difference, so only the digest can
    // refuse the file.
    std::swap(otherContent[0], otherContent[1]);
    auto engine = installWith({{"readme.txt", otherContent}, {"guide.txt", guide}},
                              ZipBytes({{"readme.txt", readme}, {"guide.txt", guide}}));
    EXPECT_EQ(dialogs.described(1),
              QStringList{"warning: Skipping readme.txt, error message = SHA-256 differs from the "
                          "release manifest"});
    EXPECT_EQ(mark(*engine, "readme.txt"), u"error");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "read me, version 1");
    // The refusal concerns one file: guide.txt from the same archive still goes in.
    EXPECT_EQ(mark(*engine, "guide.txt"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), guide);
}

TEST_F(SignedInstallTest, AMemberOfAnotherSizeThanTheReleasesIsRefusedBeforeItIsWritten) {
    auto engine = installWith({{"readme.txt", readme + "!"}, {"guide.txt", guide}},
                              ZipBytes({{"readme.txt", readme}, {"guide.txt", guide}}));
    // The manifest states 19 bytes for a member of 18, so its digest differs as well. That the
    // message speaks of sizes shows the size is compared ahead of the digest.
    EXPECT_EQ(dialogs.described(1),
              QStringList{QStringLiteral("warning: Skipping readme.txt, error message = size %1 "
                                         "differs from the release manifest's %2")
                              .arg(readme.size())
                              .arg(readme.size() + 1)});
    EXPECT_EQ(mark(*engine, "readme.txt"), u"error");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "read me, version 1");
}

TEST_F(SignedInstallTest, AMarkedRowTheReleaseDoesNotListIsNotInstalled) {
    auto engine = installWith({{"guide.txt", guide}},
                              ZipBytes({{"readme.txt", readme}, {"guide.txt", guide}}));
    EXPECT_EQ(dialogs.described(1),
              QStringList{"warning: Skipping readme.txt, error message = readme.txt is not in "
                          "the release manifest"});
    EXPECT_EQ(mark(*engine, "readme.txt"), u"error");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "read me, version 1");
    EXPECT_EQ(mark(*engine, "guide.txt"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), guide);
    // The count is asserted first, since the loop below would pass over an empty list without
    // checking anything. The refused row is reported too, with the same destination folder as the
    // installed one.
    ASSERT_EQ(face->rows.size(), 2);
    for (const RowInstallOutcome& row : face->rows) {
        EXPECT_EQ(row.mark, row.fileName == u"readme.txt" ? RowMark::Error : RowMark::New);
        EXPECT_EQ(row.destinationFolder, docs());
    }
}

}  // namespace
}  // namespace corvana::testing
