#include "archives/install_transaction.h"

#include "archives/TZipForge.h"
#include "archives/part_files.h"
#include "support/non_regular_files.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"
#include "support/zip_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteFile;
using testing::WriteZip;
using testing::ZipMember;

// A program folder with two old files and an archive of their new copies.
class InstallTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(root_.path()).mkpath("program");
        program_ = root_.filePath("program");
        WriteFile(program_ + "/a.txt", "old a");
        WriteFile(program_ + "/b.txt", "old b");
        archive_ = archiveFolder_.filePath("new.zip");
        WriteZip(archive_,
                 {{.name = "a.txt", .data = "new a"}, {.name = "b.txt", .data = "new b"}});
    }

    // Stages the named members through TZipForge into the program folder.
    void stage(InstallTransaction& transaction, const QStringList& names) {
        TZipForge zip;
        zip.FileName = archive_;
        zip.BaseDir = program_;
        zip.Options.OverwriteMode = omAlways;
        zip.Staging = &transaction;
        zip.OpenArchive();
        for (const QString& name : names) {
            zip.FileMasks = {name};
            zip.ExtractFiles();
        }
    }
    QStringList files() const {
        QStringList names = QDir(program_).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (QString& name : names) {
            name = IsStagedPartFileName(name) ? QStringLiteral("<staged>") : name;
        }
        names.sort();
        return names;
    }
    QString journal() const { return program_ + "/.corvana-install.journal"; }

    TemporaryFolder root_;
    TemporaryFolder archiveFolder_;
    QString program_;
    QString archive_;
};

TEST_F(InstallTransactionTest, NothingMovesBeforeTheCommitAndEverythingAtIt) {
    InstallTransaction transaction(program_);
    stage(transaction, {"a.txt", "b.txt"});
    EXPECT_EQ(transaction.stagedCount(), 2);
    EXPECT_EQ(ReadFile(program_ + "/a.txt"), "old a");
    EXPECT_EQ(ReadFile(program_ + "/b.txt"), "old b");
    EXPECT_EQ(files(),
              (QStringList{".corvana-install.journal", "<staged>", "<staged>", "a.txt", "b.txt"}));
    EXPECT_EQ(transaction.commit(), QList<CommitFailure>());
    EXPECT_EQ(ReadFile(program_ + "/a.txt"), "new a");
    EXPECT_EQ(ReadFile(program_ + "/b.txt"), "new b");
    EXPECT_EQ(files(), (QStringList{"a.txt", "b.txt"}));
}

TEST_F(InstallTransactionTest, WithoutACommitNothingChangesAndNothingIsLeft) {
    {
        InstallTransaction transaction(program_);
        stage(transaction, {"a.txt", "b.txt"});
    }
    EXPECT_EQ(ReadFile(program_ + "/a.txt"), "old a");
    EXPECT_EQ(files(), (QStringList{"a.txt", "b.txt"}));
}

// A live run's journal and parts are its own: neither a start's recovery nor the clean-up of
// leftovers touches them.
TEST_F(InstallTransactionTest, ALiveRunIsLeftAlone) {
    InstallTransaction transaction(program_);
    stage(transaction, {"a.txt"});
    const RecoveryOutcome outcome = RecoverInstallation(program_);
    EXPECT_TRUE(outcome.found);
    EXPECT_FALSE(outcome.finished);
    RemoveLeftoverPartFiles(program_);
    EXPECT_EQ(files(), (QStringList{".corvana-install.journal", "<staged>", "a.txt", "b.txt"}));
    EXPECT_EQ(transaction.commit(), QList<CommitFailure>());
    EXPECT_EQ(ReadFile(program_ + "/a.txt"), "new a");
}

// A file that cannot be put in place is named; the journal keeps it for the next start, which
// puts it in place once it can; the others are in place at once.
TEST_F(InstallTransactionTest, AFailedRenameIsNamedAndTheNextStartFinishesIt) {
    QList<CommitFailure> failures;
    {
        InstallTransaction transaction(program_);
        stage(transaction, {"a.txt", "b.txt"});
        QFile::remove(program_ + "/b.txt");
        QDir(program_).mkpath("b.txt/inside");  // a folder that a rename cannot replace
        failures = transaction.commit();
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].destination, program_ + "/b.txt");
    EXPECT_FALSE(failures[0].reason.isEmpty());
    EXPECT_EQ(ReadFile(program_ + "/a.txt"), "new a");
    EXPECT_EQ(files(), (QStringList{".corvana-install.journal", "<staged>", "a.txt"}));
    // The leftovers' clean-up of a later write leaves what the journal still needs.
    RemoveLeftoverPartFiles(program_);
    EXPECT_EQ(RecoverInstallation(program_).problems.size(), 1) << "still a folder there";
    EXPECT_EQ(files(), (QStringList{".corvana-install.journal", "<staged>", "a.txt"}));

    QDir(program_ + "/b.txt").removeRecursively();
    const RecoveryOutcome outcome = RecoverInstallation(program_);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.problems, QStringList());
    EXPECT_EQ(ReadFile(program_ + "/b.txt"), "new b");
    EXPECT_EQ(files(), (QStringList{"a.txt", "b.txt"}));
}

// A journal of ours names only renames of our parts within one folder; anything else is
// refused and nothing moves.
TEST_F(InstallTransactionTest, RecoveryRefusesARenameOutOfItsFolder) {
    TemporaryFolder elsewhere;
    const QString part = program_ + "/.corvana-abcdef.tag123.staged";
    WriteFile(part, "planted");
    {
        InstallJournal written(QFile::encodeName(journal()), "tag123");
        written.writeCommit(
            {{QFile::encodeName(part), QFile::encodeName(elsewhere.filePath("victim"))}}, {});
    }
    const RecoveryOutcome outcome = RecoverInstallation(program_);
    EXPECT_EQ(outcome.problems.size(), 1);
    EXPECT_FALSE(QFile::exists(elsewhere.filePath("victim")));
    EXPECT_EQ(ReadFile(part), "planted");
}

TEST_F(InstallTransactionTest, AnIncompleteJournalsPartsGoAndTheJournalWithThem) {
    const QString part = program_ + "/.corvana-abcdef.tag123.staged";
    WriteFile(part, "half written");
    const QString otherRun = program_ + "/.corvana-abcdef.other1.staged";
    WriteFile(otherRun, "another run's");
    {
        InstallJournal written(QFile::encodeName(journal()), "tag123");
        written.noteFolder(QFile::encodeName(program_));
    }
    const RecoveryOutcome outcome = RecoverInstallation(program_);
    EXPECT_TRUE(outcome.found);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(files(), (QStringList{"<staged>", "a.txt", "b.txt"}));
    EXPECT_EQ(ReadFile(otherRun), "another run's") << "only that run's parts go";
    EXPECT_EQ(ReadFile(program_ + "/a.txt"), "old a");
}

// The parts reach the disk together, after the last is staged and before the journal names
// them.
TEST_F(InstallTransactionTest, EveryPartIsFlushedBeforeTheJournalNamesIt) {
    InstallTransaction transaction(program_);
    QStringList steps;
    transaction.setStepHook([&](std::string_view step) {
        steps.append(QString::fromLatin1(step.data(), static_cast<qsizetype>(step.size())));
    });
    stage(transaction, {"a.txt", "b.txt"});
    EXPECT_EQ(transaction.commit(), QList<CommitFailure>());
    EXPECT_EQ(steps.count(QStringLiteral("parts-flushed")), 1);
    EXPECT_GT(steps.indexOf(QStringLiteral("parts-flushed")),
              steps.lastIndexOf(QStringLiteral("staged")));
    EXPECT_LT(steps.indexOf(QStringLiteral("parts-flushed")),
              steps.indexOf(QStringLiteral("journal-line")));
    EXPECT_EQ(ReadFile(program_ + "/b.txt"), "new b");
}

// Staged parts hold no handle: an Install of more files than the process may keep open.
// Not a journal of ours: nothing is renamed, nothing blocks, and the entry goes (a folder stays)
// so that the next Install can write its journal there.
TEST_F(InstallTransactionTest, AJournalThatIsNoRegularFileIsNoneAndNeverBlocks) {
    for (const testing::NonRegularFile& kind : testing::NonRegularFiles()) {
        SCOPED_TRACE(kind.label);
        if (!kind.place(journal())) {
            continue;  // a device node needs root
        }
        const bool folder = QFileInfo(journal()).isDir() && !QFileInfo(journal()).isSymLink();
        const RecoveryOutcome outcome = RecoverInstallation(program_);
        EXPECT_TRUE(outcome.problems.isEmpty()) << outcome.problems.join(u' ').toStdString();
        EXPECT_FALSE(outcome.finished);
        EXPECT_EQ(ReadFile(program_ + "/a.txt"), "old a");
        EXPECT_EQ(QFileInfo::exists(journal()) || QFileInfo(journal()).isSymLink(), folder);
        QDir().rmdir(journal());
        for (const QString& left : QDir(program_).entryList({".corvana-install.journal.*"},
                                                            QDir::AllEntries | QDir::System)) {
            QFile::remove(program_ + u'/' + left);
        }
    }
}

TEST_F(InstallTransactionTest, MoreFilesThanOpenHandlesGoIn) {
    std::vector<ZipMember> members;
    QStringList names;
    for (int i = 0; i < 600; ++i) {
        names << QStringLiteral("f%1.txt").arg(i);
        members.push_back({.name = names.back(), .data = names.back().toUtf8()});
    }
    WriteZip(archive_, members);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    QList<CommitFailure> failures;
    {
        InstallTransaction transaction(program_);
        stage(transaction, names);
        EXPECT_EQ(transaction.stagedCount(), 600);
        failures = transaction.commit();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(failures, QList<CommitFailure>());
    EXPECT_EQ(ReadFile(program_ + "/f599.txt"), "f599.txt");
    EXPECT_EQ(files().size(), 602);
}

}  // namespace
}  // namespace corvana
