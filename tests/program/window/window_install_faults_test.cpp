// An archive that cannot be opened: the window's guard shows the error in a box.
#include "install_fixture.h"
#include "program/install_scenes.h"

#include "program/connect/catalogue_table.h"
#include "program/connect/update_table.h"
#include "program/window/check_list_items.h"

#include <QFileInfo>
#include <QListWidget>

namespace corvana::testing {
namespace {

class InstallFaultTest : public OldDocumentsTest<InstallTest> {};

TEST_F(InstallFaultTest, ArchiveThatCannotBeOpenedEndsInstallThere) {
    serve({line("readme.txt", "a.zip", newReadme), line("guide.txt", "b.zip", newGuide)});
    // Plain text under an archive's name makes the opening fail, while b.zip is a proper archive:
    // if guide.txt stays old, it is because the run stopped at a.zip.
    WriteFile(programFolder + "a.zip", "this is no zip archive");
    archive("b.zip", {{.name = "guide.txt", .data = newGuide}});
    auto window = readyWindow({"a.zip", "b.zip"});
    install(*window);
    const QStringList boxes = boxesAfterConfirmation();
    // A failed size check must end the test here, since boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("error: ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("a.zip")) << boxes[0].toStdString();
    EXPECT_EQ(mark(*window, "readme.txt"), u"*");
    EXPECT_EQ(mark(*window, "guide.txt"), u"*") << "later archives are not extracted";
    expectOldFilesKept();
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Close") << "no consistency check";
    // An install that runs to its end lists only what was installed; nothing was here, so two
    // entries mean the list was not redrawn.
    EXPECT_EQ(checkItems(*window).size(), 2);
    EXPECT_FALSE(window->state().ZipOperationOK);
}

}  // namespace
}  // namespace corvana::testing
