/*
 * Checks two thin wrappers over desktop services with fakes in their place: BrowseForFolder, which
 * changes the caller's folder text only when a path was picked, and StartProgram, which passes a
 * request on and returns the system's answer.
 */
#include "local_installation/StartAnAppU.h"
#include "local_installation/folder_browsing.h"
#include "support/fake_folder_picker.h"
#include "support/fake_system_services.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeFolderPicker;
using testing::FakeSystemServices;

TEST(BrowseForFolder, CancelChangesNothing) {
    FakeFolderPicker picker;
    QString folder = "/start/here";
    EXPECT_FALSE(BrowseForFolder(picker, folder, ""));
    EXPECT_EQ(folder, "/start/here");
    // The dialog opens at the folder the caller's text held on entry.
    EXPECT_EQ(picker.openedAt, QList<QString>{"/start/here"});
}

TEST(BrowseForFolder, AConfirmedFolderReplacesTheText) {
    FakeFolderPicker picker;
    picker.pickedFolder = "/picked";
    QString folder = "/start";
    EXPECT_TRUE(BrowseForFolder(picker, folder, ""));
    EXPECT_EQ(folder, "/picked");
}

TEST(BrowseForFolder, AChoiceWithoutAPathCountsAsCancel) {
    FakeFolderPicker picker;
    // Setting a null path differs from leaving pickedFolder unset as in the cancel test, yet the
    // caller sees the same result.
    picker.pickedFolder = QString();
    QString folder = "/start";
    EXPECT_FALSE(BrowseForFolder(picker, folder, ""));
    EXPECT_EQ(folder, "/start");
}

TEST(StartProgram, HandsTheRequestToTheSystemAndAnswersItsVerdict) {
    FakeSystemServices system;
    EXPECT_TRUE(StartProgram(system, "/p/corvana6.exe", "/p/", "", false));
    system.startAccepted = false;
    EXPECT_FALSE(StartProgram(system, "/p/x", "/w", "-a b", true));
    // The refused start is recorded too. ASSERT stops here on a wrong count, before the list is
    // indexed.
    ASSERT_EQ(system.starts.size(), 2);
    EXPECT_EQ(system.starts[0].file, "/p/corvana6.exe");
    EXPECT_EQ(system.starts[0].workingFolder, "/p/");
    EXPECT_FALSE(system.starts[0].hidden);
    EXPECT_EQ(system.starts[1].parameters, "-a b");
    EXPECT_TRUE(system.starts[1].hidden);
}

}  // namespace
}  // namespace corvana
