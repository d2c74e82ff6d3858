// The warning that the program folder cannot take updates.
#include "program/program_folder_access.h"

#include "support/fake_system_services.h"
#include "support/temporary_folder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeSystemServices;
using testing::TemporaryFolder;

TEST(ProgramFolderAccess, TheTextNamesTheFolderItsOwnerAndWhatToDo) {
    EXPECT_EQ(ProgramFolderNotWritableText("/opt/corvana6/", "root").toStdString(),
              "The program folder /opt/corvana6/ cannot be written by this user, so updates "
              "cannot be installed there.\r"
              "Run the checker as root, the folder's owner. A suite installed from the package in "
              "/opt/corvana6 is updated by an administrator.");
    // An owner without a name is given as an empty text, and the sentence then says "the folder's
    // owner" in its place.
    EXPECT_TRUE(ProgramFolderNotWritableText("/home/ann/corvana/", "")
                    .contains(u"\rRun the checker as the folder's owner. "));
}

TEST(ProgramFolderAccess, OnlyAFolderThisUserCannotWriteIsSaid) {
    TemporaryFolder dir;
    const QString folder = dir.path() + u'/';
    FakeSystemServices system;
    EXPECT_EQ(ProgramFolderWriteProblem(system, folder), std::nullopt);
    // Only the fake's list says that the folder cannot be written; its real permissions stay as
    // they were, so the outcome does not hang on which user runs the test.
    system.unwritableFolders.append(folder);
    EXPECT_EQ(ProgramFolderWriteProblem(system, folder),
              ProgramFolderNotWritableText(folder, QFileInfo(folder).owner()));
    // Makes sure that the comparison above was made with a real owner name and not with the
    // wording for an empty one.
    EXPECT_FALSE(QFileInfo(folder).owner().isEmpty());
}

}  // namespace
}  // namespace corvana
