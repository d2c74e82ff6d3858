// Install as the window draws it, end to end; the installation itself is the engine's tests.
#include "install_fixture.h"
#include "program/install_scenes.h"

#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>

namespace corvana::testing {
namespace {

class InstallRoadTest : public OutdatedSuiteTest<InstallTest> {};

TEST_F(InstallRoadTest, ConfirmedInstallReplacesMarkedFilesKeepsIniAndReadsDone) {
    auto window = readyWindow({"docs.zip", "main.zip"});
    ASSERT_EQ(mark(*window, "corvana6.exe"), u"*");
    // Install would keep the existing .ini: it is not marked.
    ASSERT_EQ(mark(*window, "settings.ini"), u"OK");
    install(*window);

    expectTwoFilesConfirmedAndInPlace();
    for (const char* name : {"corvana6.exe", "readme.txt"}) {
        EXPECT_EQ(mark(*window, name), u"new") << name;
    }
    // One name per archive, its last extracted file, sorted.
    EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"corvana6.exe installed", 0, Qt::Unchecked},
                                                     {"readme.txt installed", 0, Qt::Unchecked}}));
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");
    EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonClose").font().bold());
    EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").maximum(), 2);
    EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").value(), 2);
    EXPECT_TRUE(window->state().ZipOperationOK);

    // "Done!" closes without asking; the shutdown starts the installed main program.
    dialogs.clear();
    click(*window, "ButtonClose");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.shown().size(), 0);
    window.reset();
    ASSERT_EQ(system.starts.size(), 1);
    EXPECT_EQ(system.starts[0].file, programFolder + "corvana6.exe");
    EXPECT_EQ(system.starts[0].workingFolder, programFolder);
    EXPECT_EQ(system.starts[0].parameters, QString());
    EXPECT_FALSE(system.starts[0].hidden);
    EXPECT_EQ(dialogs.shown().size(), 0);
}

// A file that did not go in: the installed list is drawn, Close keeps its caption and asks,
// and the status bar says how many files were not installed.
TEST_F(InstallRoadTest, AFileThatDidNotGoInLeavesCloseAsItWas) {
    serve({line("corvana6.exe", "main.zip", newMain),
           {"readme.txt", "docs.zip", {}, {}, QString::number(newReadme.size()), "1"}});
    auto window = readyWindow({"docs.zip", "main.zip"});
    install(*window);
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "old readme\n");
    EXPECT_EQ(mark(*window, "readme.txt"), u"error");
    EXPECT_EQ(checkItems(*window),
              QList<CheckItem>({{"corvana6.exe installed", 0, Qt::Unchecked}}));
    EXPECT_EQ(status(*window), u"1 file was not installed");
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Close");
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonClose").font().bold());

    dialogs.clear();
    dialogs.answerNext(DialogButton::No);
    click(*window, "ButtonClose");
    EXPECT_EQ(dialogs.texts(), QStringList{"Close without Installing?"});
    EXPECT_TRUE(window->isVisible());
}

// The user's ticks are forwarded to the engine, whose check list Install reads; the engine's
// own changes are drawn back.
TEST_F(InstallRoadTest, TicksByHandAreTheEnginesAndInstallReadsThem) {
    auto window = readyWindow({"docs.zip", "main.zip"});
    auto& list = the<QListWidget>(*window, "CheckListBox1");
    // A live reference to the engine's list: each change below can be read through it without
    // fetching the list again.
    const CheckList& engineList = window->engine().checkList();
    ASSERT_EQ(list.count(), 2);
    // The entries are sorted, so row 0 is docs.zip and row 1 main.zip in the widget and the engine
    // alike; the index-based calls below rely on that.
    ASSERT_EQ(engineList.item(0).name, u"docs.zip");
    EXPECT_EQ(engineList.item(0).check, ItemCheck::Ticked);
    list.item(0)->setCheckState(Qt::Unchecked);  // the user unticks docs.zip
    EXPECT_EQ(engineList.item(0).check, ItemCheck::Unchecked);
    list.item(0)->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(engineList.item(0).check, ItemCheck::Grayed);
    window->engine().checkList().setCheck(1, ItemCheck::Unchecked);  // the engine's own change
    EXPECT_EQ(list.item(1)->checkState(), Qt::Unchecked);
    // This leaves main.zip ticked and docs.zip grayed. Grayed does not count as checked, so the
    // question says 1 and the read-me stays old.
    window->engine().checkList().setCheck(1, ItemCheck::Ticked);

    install(*window);
    EXPECT_EQ(dialogs.texts().front(), u"Install the 1 checked files?");
    EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), newMain);
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "old readme\n");
    // The docs.zip entry is expected to be gone after the install, not merely left without a tick.
    EXPECT_EQ(checkItems(*window),
              QList<CheckItem>({{"corvana6.exe installed", 0, Qt::Unchecked}}));
}

}  // namespace
}  // namespace corvana::testing
