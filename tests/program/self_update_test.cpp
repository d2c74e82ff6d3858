/*
 * Checks how a new checker waiting in "temp" takes the place of the installed one.
 * PutNewCopyInPlace is called directly with copies that are good, foreign, cut, silent or reached
 * through a link, and the files are compared afterwards: a good copy is swapped in and the old one
 * kept as .old, any other stays in temp beside an unchanged program. Later tests start a driver
 * program as a real process, to follow the whole path from the start through the swap to the new
 * copy's own run. The real checker is used where its self-test answer or its warning matters.
 */
#include "program/self_update/self_update.h"

#include "platform/build_settings.h"
#include "program/command_line_options.h"

#include "support/process_run.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <chrono>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::RunProcess;
using testing::TemporaryFolder;
using testing::WriteFile;

const QString kName = QStringLiteral("Corvana_version_check6");

// A copy of a real ELF program of this machine, with a tail that tells copies apart (an ELF
// file runs with bytes after its last segment).
QByteArray Elf(const QByteArray& tail, const QString& from = QStringLiteral(SELF_UPDATE_DRIVER)) {
    // The driver answers the self-test option as the checker does, so a copy made from it can pass
    // the self-test whatever its tail.
    return ReadFile(from) + tail;
}

// Bytes 18 and 19 of an ELF header hold the machine number: 183 is 0xB7, stored as B7 00. The
// array is taken by value, so the caller's bytes stay as they are.
QByteArray WithMachine(QByteArray elf, unsigned machine) {
    elf[18] = static_cast<char>(machine & 0xFF);  // little-endian, as this machine's
    elf[19] = static_cast<char>(machine >> 8);
    return elf;
}

// A program folder whose running checker is a copy of a real ELF program.
class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The group may read and run the program but not write it. A file freshly written has no
        // execute right, so a mode that was not carried over to the new copy shows up in the
        // comparison.
        program_ = folder_.write(kName, Elf("old"));
        QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup);
        QDir(folder_.path()).mkdir("temp");
        // Only the path is set here. Each test writes the waiting file itself, or leaves it out to
        // have none.
        waiting_ = folder_.filePath("temp/" + kName);
    }
    QStringList tempFiles() const {
        // Hidden files are listed too, so a leftover whose name begins with a dot is noticed as
        // well.
        return QDir(folder_.filePath("temp")).entryList(QDir::Files | QDir::Hidden);
    }

    TemporaryFolder folder_;
    QString program_;
    QString waiting_;
};

TEST_F(SelfUpdateTest, AnExecutableOfThisMachineReplacesTheProgramAndTheOldOneIsKept) {
    WriteFile(waiting_, Elf("new"));
    // The waiting copy has no execute right, so it can only run once it has been given one.
    QFile::setPermissions(waiting_, QFile::ReadOwner | QFile::WriteOwner);  // as unzipped
    const QFile::Permissions before = QFileInfo(program_).permissions();
    const NewCopyOutcome outcome = PutNewCopyInPlace(program_);
    EXPECT_EQ(outcome.state, NewCopyState::PutInPlace) << outcome.reason.toStdString();
    EXPECT_EQ(ReadFile(program_), Elf("new"));
    EXPECT_EQ(QFileInfo(program_).permissions(), before);
    // The new copy is moved out of temp, not left there as a second file; only the old program
    // remains, under the waiting name plus .old.
    EXPECT_EQ(tempFiles(), QStringList{kName + ".old"});
    EXPECT_EQ(ReadFile(waiting_ + ".old"), Elf("old"));

    // Undoes the swap: the old program returns to its place and temp ends up empty.
    EXPECT_TRUE(RestoreOldCopy(program_));
    EXPECT_EQ(ReadFile(program_), Elf("old"));
    EXPECT_EQ(tempFiles(), QStringList());
}

TEST_F(SelfUpdateTest, AnythingElseStaysWhereItIs) {
    // Each case spoils one thing the header test looks at. The cut header keeps the first 12
    // bytes, with the ELF mark and the class, but ends before the machine number at byte 18.
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"not ELF", "#!/bin/sh\necho new\n"},
        {"another machine", WithMachine(Elf("arm"), 183)},  // AArch64
        {"another class",
         [] {
             QByteArray elf = Elf("32");
             // Byte 4 is the ELF class, 1 for 32-bit and 2 for 64-bit; switching it gives the
             // class this machine's programs do not have.
             elf[4] = elf[4] == 2 ? 1 : 2;
             return elf;
         }()},
        {"cut header", Elf("").first(12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(waiting_, c.bytes);
        const NewCopyOutcome outcome = PutNewCopyInPlace(program_);
        EXPECT_EQ(outcome.state, NewCopyState::LeftWaiting);
        EXPECT_TRUE(outcome.reason.contains("is not an executable for this machine"));
        EXPECT_EQ(ReadFile(program_), Elf("old"));
        EXPECT_EQ(ReadFile(waiting_), c.bytes);
        // The single name also shows that no .old was made: the program was not moved aside for a
        // copy that was refused.
        EXPECT_EQ(tempFiles(), QStringList{kName});
    }
}

// Copies that pass the ELF test and do not come up stay in temp; the working checker stays.
TEST_F(SelfUpdateTest, ACopyThatDoesNotAnswerItsSelfTestStaysInTemp) {
    const QByteArray checker = ReadFile(CORVANA_CHECKER);
    ASSERT_FALSE(checker.isEmpty());
    const struct {
        const char* label;
        QByteArray bytes;
        const char* why;  // the start of what the warning says it did
        // The self-test's limit: the program's own for copies that end by themselves, so that
        // a slow start never passes for no answer; a short one where it is the point.
        std::chrono::milliseconds limit = kSelfTestLimit;
    } cases[] = {
        {"a missing shared library", ReadFile(MISSING_LIBRARY_USER), "exit code 127"},
        // Cut inside its code: the loader maps past the end, the first run there faults.
        {"a truncated checker", checker.first(64 * 1024), "ended by signal "},
        {"exits at once with another code", ReadFile("/bin/false"), "exit code 1"},
        {"exits 0 without an answer", ReadFile("/bin/true"),
         "exit code 0 without the self-test's answer"},
        {"never answers", ReadFile(SILENT_PROGRAM), "no answer within 1 s",
         std::chrono::milliseconds(500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A program that could not be read would give empty bytes, and the case would then be
        // about a file that is not ELF instead of a self-test that fails.
        ASSERT_FALSE(c.bytes.isEmpty());
        WriteFile(waiting_, c.bytes);
        // The limit of 500 ms appears in the reason as "1 s", so a part of a second is not
        // reported as 0 s.
        const NewCopyOutcome outcome = PutNewCopyInPlace(program_, c.limit);
        EXPECT_EQ(outcome.state, NewCopyState::DidNotStart);
        // The beginning and the end of the reason are compared separately, because what stands
        // between them can vary, as the signal's number does.
        EXPECT_TRUE(outcome.reason.startsWith("The new checker in temp did not start (" +
                                              QString::fromLatin1(c.why)))
            << outcome.reason.toStdString();
        EXPECT_TRUE(outcome.reason.endsWith("); the installed checker carries on."));
        EXPECT_EQ(ReadFile(program_), Elf("old"));
        EXPECT_EQ(ReadFile(waiting_), c.bytes);
        EXPECT_EQ(tempFiles(), QStringList{kName}) << "no .old is left";
    }
}

TEST_F(SelfUpdateTest, ACopyOfTheRealCheckerAnswersAndGoesIn) {
    const QByteArray checker = ReadFile(CORVANA_CHECKER);
    WriteFile(waiting_, checker);
    const NewCopyOutcome outcome = PutNewCopyInPlace(program_);
    EXPECT_EQ(outcome.state, NewCopyState::PutInPlace) << outcome.reason.toStdString();
    EXPECT_EQ(ReadFile(program_), checker);
    EXPECT_EQ(ReadFile(waiting_ + ".old"), Elf("old"));

    // Runs the program from its final place, which also shows that the file put there may be
    // executed.
    const testing::ProcessRun run = RunProcess(program_, {"--self-test"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.outText(), "Corvana_version_check6 " + CheckerVersion() + "\n");
    // The version must be at least two groups of digits joined by dots; an empty version would
    // otherwise pass the comparison above, since both sides would lack it.
    EXPECT_TRUE(QRegularExpression("^[0-9]+(\\.[0-9]+)+$").match(CheckerVersion()).hasMatch());
}

// The real checker's start: the warning is a line of the unattended mode, the run goes on.
TEST_F(SelfUpdateTest, TheRealCheckerWarnsOfACopyThatDidNotStartAndCarriesOn) {
    const QByteArray checker = ReadFile(CORVANA_CHECKER);
    WriteFile(program_, checker);
    WriteFile(waiting_, ReadFile(MISSING_LIBRARY_USER));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable marks a process as the new copy. One inherited from the test's own surroundings
    // would change how this start behaves.
    environment.remove(kSelfUpdatedVariable);
    environment.insert("CORVANA_SERVER", "http://127.0.0.1:1");  // nothing listens there
    // HOME is led into the temporary folder to keep the run away from the user's own files;
    // XDG_STATE_HOME goes as well, since it could name a state folder outside HOME.
    environment.insert("HOME", folder_.path());
    environment.remove("XDG_STATE_HOME");
    const testing::ProcessRun run = RunProcess(program_, {"--check"}, {}, environment);
    // Only the beginning is compared, because the failed check may add lines of its own after the
    // warning.
    EXPECT_TRUE(run.errText().startsWith(
        "warning: The new checker in temp did not start (exit code 127); the installed checker "
        "carries on.\n"))
        << run.errText().toStdString();
    EXPECT_EQ(run.exitCode, kExitFailed) << "the check itself ran, and found no server";
    EXPECT_EQ(ReadFile(program_), checker);
    EXPECT_EQ(ReadFile(waiting_), ReadFile(MISSING_LIBRARY_USER));
}

TEST_F(SelfUpdateTest, ATempThatIsALinkIsNotFollowed) {
    TemporaryFolder elsewhere;
    // The copy is an ELF program of this machine, so its header gives no ground to refuse it; the
    // link is what keeps it out.
    WriteFile(elsewhere.filePath(kName), Elf("planted"));
    // rmdir removes only an empty folder. This works because nothing has been written to temp yet,
    // and it frees the name for the link.
    QDir(folder_.path()).rmdir("temp");
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder_.filePath("temp")));
    EXPECT_EQ(PutNewCopyInPlace(program_).state, NewCopyState::LeftWaiting);
    EXPECT_EQ(ReadFile(program_), Elf("old"));
    EXPECT_EQ(ReadFile(elsewhere.filePath(kName)), Elf("planted"));
    EXPECT_FALSE(PrepareUpdaterTempFolder(folder_.path()).error.isEmpty());
}

TEST_F(SelfUpdateTest, NothingWaitingIsNothingToDo) {
    // An empty temp gives None, not LeftWaiting, so a caller can tell an ordinary start from a
    // copy that was refused.
    EXPECT_EQ(PutNewCopyInPlace(program_).state, NewCopyState::None);
    EXPECT_EQ(PrepareUpdaterTempFolder(folder_.path()).path, folder_.filePath("temp"));
}

// The start for real: the checker is a copy of the driver, which starts as the checker does.
class SelfUpdateRunTest : public SelfUpdateTest {
protected:
    void SetUp() override {
        // GoogleTest calls only the SetUp of the derived class, so the base one has to be called
        // here or the paths and the temp folder would be missing.
        SelfUpdateTest::SetUp();
        QFile::remove(program_);
        // Kept without a tail, so that each test can append its own and compare the files byte for
        // byte.
        driver_ = ReadFile(SELF_UPDATE_DRIVER);
        ASSERT_FALSE(driver_.isEmpty());
        WriteFile(program_, driver_ + "old");
        // The file was removed and written anew, so it needs the execute right again before it can
        // be started.
        QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    testing::ProcessRun start(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(kSelfUpdatedVariable);
        return RunProcess(program_, arguments, {}, environment);
    }
    QByteArray log() const { return folder_.read(kName + ".log"); }

    QByteArray driver_;
};

TEST_F(SelfUpdateRunTest, TheNewCopyRunsOnceWithTheSameArgumentsAndDropsTheOldOne) {
    WriteFile(waiting_, driver_ + "new");
    const testing::ProcessRun run = start({"/log", "two words"});
    // The driver ends with 4 while the variable is still set after RunNewCopyIfWaiting. Exit code
    // 0 thus shows that the new copy cleared it and hands it to no program it starts.
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    // The brackets show where each argument ends: "two words" has to arrive as one argument, not
    // as two.
    EXPECT_EQ(run.outText(), "ran as the new copy: [/log] [two words]\n");
    EXPECT_EQ(ReadFile(program_), driver_ + "new");
    EXPECT_EQ(tempFiles(), QStringList()) << "the new copy ran: the old one is not needed";

    // With temp empty, this start runs the installed program directly, without the words "as the
    // new copy".
    const testing::ProcessRun again = start({});
    EXPECT_EQ(again.outText(), "ran:\n");
}

TEST_F(SelfUpdateRunTest, ANewCopyThatCannotRunIsNeverPutInPlaceAndTheWarningSaysWhy) {
    WriteFile(waiting_, driver_.first(64));  // an ELF header of this machine, nothing more
    // The refused copy still waits after the first round, so the second start must try it and warn
    // again with the same result. The counter's underscore keeps it from hiding start().
    for (int start_ = 0; start_ < 2; ++start_) {
        const testing::ProcessRun run = start({"/log"});
        EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
        EXPECT_EQ(run.outText(), "ran: [/log]\n");
        EXPECT_TRUE(run.errText().startsWith("The new checker in temp did not start ("))
            << run.errText().toStdString();
        EXPECT_EQ(ReadFile(program_), driver_ + "old");
        EXPECT_EQ(ReadFile(waiting_), driver_.first(64));
        EXPECT_EQ(tempFiles(), QStringList{kName});
    }
    // With /log the warning goes to the log as well as to the error output.
    EXPECT_TRUE(log().contains("The new checker in temp did not start")) << log().toStdString();
}

TEST_F(SelfUpdateRunTest, ACopyLeftWaitingIsLoggedOnlyWithLog) {
    // These bytes fail the header test, so the copy is left waiting without being run. The driver
    // prints a reason only for a copy that did not start, which leaves the log as the one place
    // that tells of this one.
    WriteFile(waiting_, "MZ a Windows program");
    EXPECT_EQ(start({}).outText(), "ran:\n");
    EXPECT_TRUE(log().isEmpty());
    EXPECT_EQ(start({"/log"}).outText(), "ran: [/log]\n");
    EXPECT_TRUE(log().contains("is not an executable for this machine: left where it is"))
        << log().toStdString();
    // Neither start may remove or change the refused copy.
    EXPECT_EQ(ReadFile(waiting_), "MZ a Windows program");
    EXPECT_EQ(ReadFile(program_), driver_ + "old");
}

}  // namespace
}  // namespace corvana
