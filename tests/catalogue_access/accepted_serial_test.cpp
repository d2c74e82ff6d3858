/*
 * Tests the one-line text record of an accepted serial, which can lie in two places: the program
 * folder, shared by its users, and a folder of this user's own below the state home. Reading gives
 * the higher of the two and takes a missing, damaged or non-regular record as none. Recording goes
 * into the program folder where that can be written, else into the user's own record. The tests
 * work on real temporary folders and check both the number read back and the bytes on disk. Where
 * the user's record matters, XDG_STATE_HOME is set first, because that record's path is worked out
 * from it.
 */
#include "catalogue_access/accepted_serial.h"

#include "platform/user_state_folder.h"
#include "signatures/sha256.h"
#include "support/non_regular_files.h"
#include "support/scoped_env.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TemporaryFolder;
using testing::WriteFile;

const QString kRecord = QString::fromUtf16(AcceptedSerialFileName);

TEST(AcceptedSerial, MissingRecordCountsAsNone) {
    const TemporaryFolder folder;
    EXPECT_EQ(ReadAcceptedSerial(folder.path()), std::nullopt);
}

TEST(AcceptedSerial, RecordedSerialReadsBackAndReplacesTheOldOne) {
    const TemporaryFolder folder;
    RecordAcceptedSerial(folder.path(), 1767225600);
    EXPECT_EQ(ReadAcceptedSerial(folder.path()), 1767225600);
    // The trailing slash names the same folder, so this write has to land on the first record. The
    // bytes checked below hold one line only: the old serial is replaced, not appended to.
    RecordAcceptedSerial(folder.path() + QLatin1Char('/'), 1767225601);
    EXPECT_EQ(ReadAcceptedSerial(folder.path()), 1767225601);
    EXPECT_EQ(folder.read(kRecord), QByteArray("serial 1767225601\n"));
    // Nothing but the record is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kRecord});
}

TEST(AcceptedSerial, DamagedRecordCountsAsNone) {
    // Each entry breaks one part of the form "serial N" plus line end. The line end shows that the
    // number is whole: a cut "serial 12" could be the start of 1234. The twenty nines exceed
    // 18446744073709551615, the largest unsigned 64-bit value, and must be refused, not wrapped to
    // a smaller serial.
    const QByteArray damaged[] = {
        "",
        "serial \n",
        "serial 12",  // cut before its line end
        "serial -5\n",
        "serial 12x\n",
        "Serial 12\n",
        "serial 99999999999999999999\n",  // past 64 bits
        "serial 1\nserial 2\n",
        QByteArray(100, '1'),
    };
    for (const QByteArray& bytes : damaged) {
        const TemporaryFolder folder;
        folder.write(kRecord, bytes);
        EXPECT_EQ(ReadAcceptedSerial(folder.path()), std::nullopt) << bytes.constData();
    }
}

// Each record, shared or this user's own, counts as none when it is no regular file; the
// shared one is replaced by a regular record and whatever a link points to stays.
TEST(AcceptedSerial, ARecordThatIsNoRegularFileCountsAsNoneAndNeverBlocks) {
    for (const bool own : {false, true}) {
        for (const testing::NonRegularFile& kind : testing::NonRegularFiles()) {
            SCOPED_TRACE(std::string(own ? "own record, " : "shared record, ") + kind.label);
            const TemporaryFolder program;
            const TemporaryFolder state;
            // Has to stand before UserAcceptedSerialPath is called, or the path would point into
            // the real state folder of whoever runs the tests.
            const ScopedEnv stateHome("XDG_STATE_HOME", QFile::encodeName(state.path()));
            const QString ownPath = UserAcceptedSerialPath(program.path());
            // Only the parent folders are made; the record's own name stays free for kind.place or
            // WriteFile.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(ownPath).path()));
            const QString path = own ? ownPath : program.filePath(kRecord);
            if (!kind.place(path)) {
                continue;  // a device node needs root
            }
            // The other place is still empty here, so nothing can hide a wrong read. Coming back
            // at all is part of the check: a reader that waited on such a file would hang on this
            // line.
            EXPECT_EQ(ReadAcceptedSerial(program.path()), std::nullopt);
            WriteFile(own ? program.filePath(kRecord) : ownPath, "serial 4\n");
            EXPECT_EQ(ReadAcceptedSerial(program.path()), 4) << "the other record counts";
            // The target is noted before recording, because afterwards the path is a regular file
            // and no longer tells where it pointed.
            if (!own && QFileInfo(path).isSymLink()) {
                const QString target = QFileInfo(path).symLinkTarget();
                RecordAcceptedSerial(program.path(), 5);
                EXPECT_EQ(ReadFile(program.filePath(kRecord)), "serial 5\n");
                // A target that is no regular file has no content to compare. Where it is one,
                // finding "serial 5" in it would mean the write went through the link.
                if (QFileInfo(target).isFile()) {
                    EXPECT_NE(ReadFile(target), "serial 5\n") << "the link was replaced";
                }
            }
        }
    }
}

TEST(AcceptedSerial, RecordInAFolderThatTakesNoFileThrows) {
    const TemporaryFolder folder;
    // The folder "missing" is never created. The caller must learn that 7 was not kept, so a quiet
    // return would be a failure.
    EXPECT_ANY_THROW(RecordAcceptedSerial(folder.filePath(QStringLiteral("missing")), 7));
}

// A program folder this user may not write, with the shared record at 7: the one that
// tools/run-unprivileged made as root when it names one, else one of ours made read-only.
class UnwritableProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString given = qEnvironmentVariable("CORVANA_ROOT_OWNED_PROGRAM_FOLDER");
            !given.isEmpty()) {
            program_ = given;
        } else if (::geteuid() == 0) {
            // A skip here leaves out the test body, but TearDown still runs; program_ is then
            // empty and matches no path.
            GTEST_SKIP() << "root writes into a read-only folder (tools/run-unprivileged runs it)";
        } else {
            program_ = own_.filePath(QStringLiteral("prog"));
            ASSERT_TRUE(QDir().mkdir(program_));
            WriteFile(program_ + u'/' + kRecord, "serial 7\n");
            // Comes after the record is written, since the folder takes no new file from here on.
            // Read and execute stay so that the record can still be reached.
            ASSERT_TRUE(QFile::setPermissions(program_, QFile::ReadOwner | QFile::ExeOwner));
        }
        ASSERT_EQ(ReadFile(program_ + u'/' + kRecord), "serial 7\n");
    }
    void TearDown() override {
        // Removing the record inside needs write permission on its folder, so it is given back
        // before own_ goes. A folder named by the environment lies elsewhere and is left alone.
        if (program_.startsWith(own_.path())) {
            QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    QString ownRecord() const { return UserAcceptedSerialPath(program_); }

    TemporaryFolder own_;
    TemporaryFolder state_;
    // Must be declared after state_, whose path it uses. The "state" folder does not exist yet, so
    // the code under test has to make the whole chain.
    const ScopedEnv stateHome_{"XDG_STATE_HOME", QFile::encodeName(state_.filePath("state"))};
    QString program_;
};

TEST_F(UnwritableProgramFolderTest, ARaiseGoesIntoThisUsersOwnRecordAndTheHigherCounts) {
    EXPECT_EQ(ReadAcceptedSerial(program_), 7);
    RecordAcceptedSerial(program_, 5);  // below the shared record: nothing to keep
    EXPECT_FALSE(QFileInfo::exists(ownRecord()));

    RecordAcceptedSerial(program_, 9);
    const QString canonical = QFileInfo(program_).canonicalFilePath();
    const QString folder = state_.filePath("state/corvana6/") + UserStateFolderName(canonical);
    EXPECT_EQ(ownRecord(), folder + u'/' + kRecord);
    EXPECT_EQ(ReadFile(ownRecord()), "serial 9\n");
    EXPECT_EQ(ReadFile(program_ + u'/' + kRecord), "serial 7\n") << "cannot be raised";
    EXPECT_EQ(ReadAcceptedSerial(program_), 9);
    // The comparison is exact, so one group or other bit on either folder fails it. Qt reports the
    // owner's rights a second time as those of the current user, hence both sets of flags.
    for (const QString& made : {state_.filePath("state/corvana6"), folder}) {
        EXPECT_EQ(QFileInfo(made).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadUser |
                                                     QFile::WriteUser | QFile::ExeUser)
            << made.toStdString();
    }
    RecordAcceptedSerial(program_, 8);  // below this user's own: left
    EXPECT_EQ(ReadAcceptedSerial(program_), 9);

    WriteFile(ownRecord(), "serial 3\n");
    EXPECT_EQ(ReadAcceptedSerial(program_), 7) << "the shared record is the higher";
}

TEST(AcceptedSerial, AWritableProgramFolderTakesTheRaiseAndNoUserRecordIsMade) {
    const TemporaryFolder program;
    const TemporaryFolder state;
    const ScopedEnv stateHome("XDG_STATE_HOME", QFile::encodeName(state.path()));
    RecordAcceptedSerial(program.path(), 4);
    EXPECT_EQ(program.read(kRecord), "serial 4\n");
    EXPECT_TRUE(QDir(state.path()).isEmpty());
    // This user's own record from a time they could not write counts too.
    const QString own = UserAcceptedSerialPath(program.path());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(own).path()));
    WriteFile(own, "serial 6\n");
    EXPECT_EQ(ReadAcceptedSerial(program.path()), 6);
    // The serial read is already 6, from the user's record, but the shared one still holds 4.
    // Recording must compare with the shared record, not with the higher of both, or other users
    // would stay at 4.
    RecordAcceptedSerial(program.path(), 6);
    EXPECT_EQ(program.read(kRecord), "serial 6\n") << "raised where it can be";
}

TEST(AcceptedSerial, TheStateFolderNameIsTheEscapedPathOrItsHash) {
    EXPECT_EQ(UserStateFolderName("/opt/corvana6"), "%2Fopt%2Fcorvana6");
    EXPECT_EQ(UserStateFolderName("/home/ann/Corvana Tools/v6.0_x-y"),
              "%2Fhome%2Fann%2FCorvana%20Tools%2Fv6.0_x-y");
    // Escaping works on the encoded bytes: one accented letter is the two bytes C3 A9 and becomes
    // two escapes.
    EXPECT_EQ(UserStateFolderName(QString::fromUtf8("/opt/\xc3\xa9")), "%2Fopt%2F%C3%A9");
    // The path has 251 characters, 253 once its slash is escaped. The name used instead is
    // "sha256-" and 64 hex digits, 71 characters for a path of whatever length, hashed from the
    // unescaped path.
    const QString deep = "/" + QString(250, u'a');
    EXPECT_EQ(UserStateFolderName(deep), "sha256-" + Sha256::Of(QFile::encodeName(deep)).toHex());
}

TEST(AcceptedSerial, TheStateHomeIsXdgStateHomeElseTheHomesLocalState) {
    const TemporaryFolder program;
    const QString canonical = QFileInfo(program.path()).canonicalFilePath();
    const QString name = UserStateFolderName(canonical);
    {
        const ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        EXPECT_EQ(UserStateFolder(program.path()), "/srv/state/corvana6/" + name);
    }
    const ScopedEnv home("HOME", "/home/ann");
    // A relative state home would depend on the working directory, so it is passed over just like
    // an empty one.
    for (const QByteArray& unusable : {QByteArray(), QByteArray(""), QByteArray("relative")}) {
        const ScopedEnv state("XDG_STATE_HOME", unusable);
        EXPECT_EQ(UserStateFolder(program.path()), "/home/ann/.local/state/corvana6/" + name);
    }
    const ScopedEnv noHome("HOME", QByteArray());
    const ScopedEnv noState("XDG_STATE_HOME", QByteArray());
    // With no usable base the answer is an empty string, not a path that starts at the root.
    EXPECT_EQ(UserStateFolder(program.path()), QString());
}

}  // namespace
}  // namespace corvana
