/*
 * Takes the update checker's lock on real temporary folders and checks the resulting state,
 * whether the program may run, and the words of a refusal. Held and Unneeded let it run, Busy and
 * Failed do not. A lock lasts as long as the object that Take returns, so the scopes and named
 * locals in these tests decide who holds the folder at each step. The last test goes through
 * ClaimProgramFolder, which also reports a refusal through the dialogs it is given.
 */
#include "program/checker_lock.h"

#include "support/scripted_dialogs.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::ScriptedDialogs;
using testing::TemporaryFolder;

using State = CheckerLock::State;

QString LockPath(const TemporaryFolder& folder) {
    return folder.filePath(QString::fromUtf16(CheckerLockFileName));
}

TEST(CheckerLock, OneHolderAtATimeAndFreeAgainOnceItGoes) {
    TemporaryFolder folder;
    {
        const CheckerLock first = CheckerLock::Take(folder.path() + u'/');
        ASSERT_EQ(first.state(), State::Held) << first.problem().toStdString();
        EXPECT_TRUE(first.mayRun());
        EXPECT_TRUE(QFileInfo(LockPath(folder)).isFile());

        // The path now lacks the trailing slash that the first take had, and must still mean the
        // same folder. Both takes happen in one process, so the lock has to conflict there too; a
        // classic fcntl record lock belongs to the process and would let the second one succeed.
        const CheckerLock second = CheckerLock::Take(folder.path());
        EXPECT_EQ(second.state(), State::Busy);
        EXPECT_FALSE(second.mayRun());
        EXPECT_EQ(CheckerLockRefusalText(second, folder.path() + u'/'),
                  QStringLiteral("Another update checker is running in %1. This one changes "
                                 "nothing; try again when it has ended.")
                      .arg(folder.path()));
    }
    // Both earlier locks ended with the scope above, so the folder can be taken again.
    EXPECT_EQ(CheckerLock::Take(folder.path()).state(), State::Held);
}

TEST(CheckerLock, AMovedLockStillHoldsTheFolder) {
    TemporaryFolder folder;
    CheckerLock taken = CheckerLock::Take(folder.path());
    const CheckerLock moved = std::move(taken);
    EXPECT_EQ(moved.state(), State::Held);
    // The moved-from object is still alive here, so Busy shows that the hold went over to the new
    // object and was not dropped by the move.
    EXPECT_EQ(CheckerLock::Take(folder.path()).state(), State::Busy);
}

TEST(CheckerLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const QString target = elsewhere.filePath("target");
    // The link dangles: its target does not exist. An open that followed it and created the file
    // would leave "target" in the other folder, which is what the exists() check below looks for.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(LockPath(folder)).constData()),
              0);
    const CheckerLock lock = CheckerLock::Take(folder.path());
    EXPECT_EQ(lock.state(), State::Failed);
    EXPECT_FALSE(lock.mayRun());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(CheckerLockRefusalText(lock, folder.path()).contains(LockPath(folder)));
}

TEST(CheckerLock, AFifoInPlaceOfTheLockFileIsRefusedWithoutWaiting) {
    TemporaryFolder folder;
    // Opening a FIFO for reading only or writing only normally blocks until the other end is
    // opened, so a lock that did this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(LockPath(folder)).constData(), 0644), 0);
    EXPECT_EQ(CheckerLock::Take(folder.path()).state(), State::Failed);
}

TEST(CheckerLock, AFolderThatTakesNoNewFileNeedsNoLock) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only folder (tools/run-unprivileged runs it)";
    }
    TemporaryFolder folder;
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    const CheckerLock lock = CheckerLock::Take(folder.path());
    // Write permission comes back before the checks, so the folder is writable again whatever they
    // find.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(lock.state(), State::Unneeded);
    EXPECT_TRUE(lock.mayRun());
}

TEST(ClaimProgramFolder, ABusyFolderIsSaidInAnErrorBoxAndAFreeOneSilently) {
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    // The result must stay in a named local: a discarded one would free the folder at once, and
    // the second claim would succeed.
    const CheckerLock held = ClaimProgramFolder(folder.path(), dialogs);
    EXPECT_TRUE(held.mayRun());
    EXPECT_TRUE(dialogs.shown().isEmpty());

    const CheckerLock refused = ClaimProgramFolder(folder.path(), dialogs);
    EXPECT_FALSE(refused.mayRun());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(u"Another update checker is running in "));
}

}  // namespace
}  // namespace corvana
