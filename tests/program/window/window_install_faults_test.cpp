// An archive that cannot be opened: the window's guard shows the error in a box.
#include "install_fixture.h"

#include "program/catalogue_table.h"
#include "program/update_table.h"
#include "program/window/check_list_items.h"

#include <QFileInfo>
#include <QListWidget>

namespace corvana::testing {
namespace {

// A documents folder with an outdated read-me and guide; every fault must leave them as
// they were.
class InstallFaultTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        WriteFile(docs() + "/readme.txt", oldReadme);
        WriteFile(docs() + "/guide.txt", oldGuide);
    }

    void expectOldFilesKept() {
        EXPECT_EQ(ReadFile(docs() + "/readme.txt"), oldReadme);
        EXPECT_EQ(ReadFile(docs() + "/guide.txt"), oldGuide);
        // Hidden files are listed too, so a temporary file with a dot name would show; QDir sorts
        // by name by default, which fixes the order compared here.
        EXPECT_EQ(QDir(docs()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"guide.txt", "readme.txt"}))
            << "no temporary file is left";
    }

    const QByteArray oldReadme = "old readme\n";
    const QByteArray oldGuide = "old guide\n";
    // The new read-me is longer than the old one, 19 bytes against 11, while the guides have 10
    // bytes each, so a guide replaced by mistake shows only in its content, not its size.
    const QByteArray newReadme = "new readme, longer\n";
    const QByteArray newGuide = "new guide\n";
};

TEST_F(InstallFaultTest, ArchiveThatCannotBeOpenedEndsInstallThere) {
    serve({line("readme.txt", "a.zip", newReadme), line("guide.txt", "b.zip", newGuide)});
    WriteFile(programFolder + "a.zip", "this is no zip archive");
    // This archive is given its proper entry, so a guide left unchanged points to install having
    // stopped at a.zip, not to a second bad archive.
    archive("b.zip", {{.name = "guide.txt", .data = newGuide}});
    auto window = readyWindow({"a.zip", "b.zip"});
    install(*window);
    const QStringList boxes = boxesAfterConfirmation();
    // One box for the whole run: the error ends it, so b.zip adds none of its own.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("error: ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("a.zip")) << boxes[0].toStdString();
    EXPECT_EQ(mark(*window, "readme.txt"), u"*");
    EXPECT_EQ(mark(*window, "guide.txt"), u"*") << "later archives are not extracted";
    expectOldFilesKept();
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Close") << "no consistency check";
    EXPECT_EQ(checkItems(*window).size(), 2);
    EXPECT_FALSE(window->state().ZipOperationOK);
}

}  // namespace
}  // namespace corvana::testing
