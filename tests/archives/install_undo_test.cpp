// What an Install keeps for --rollback: a copy of each file it replaced and a note of each it
// added, made the one to undo only once the commit put the files in place.
#include "archives/install_undo.h"

#include "archives/install_transaction.h"
#include "archives/part_files.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteFile;

class InstallUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = folder_.path();
        WriteFile(program_ + "/a.txt", "old a");
    }
    // Stages bytes for name in the program folder.
    void stage(InstallTransaction& transaction, const QString& name, const QByteArray& bytes) {
        // Stages without an archive: the part is created for the program folder, filled, flushed
        // and then handed over with its final path. Flush has to come before the move, which
        // leaves the local pointer null.
        std::unique_ptr<PartFile> part = transaction.createPart(program_, 0644);
        part->Write({reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size())});
        part->Flush();
        transaction.stage(std::move(part), program_ + u'/' + name);
    }
    // Undo records hold paths as encoded bytes, so expected destinations are encoded the same way
    // before they are compared.
    QByteArray native(const QString& name) const {
        return QFile::encodeName(program_ + u'/' + name);
    }

    TemporaryFolder folder_;
    QString program_;
};

TEST_F(InstallUndoTest, ACommitKeepsWhatItReplacedAndNotesWhatItAdded) {
    {
        InstallTransaction transaction(program_);
        // Asked for before anything is staged; the number comes back as the record's serial once
        // the commit is through.
        transaction.keepReplacedFiles(42);
        stage(transaction, "a.txt", "new a");
        stage(transaction, "b.txt", "new b");
        ASSERT_TRUE(transaction.commit().isEmpty());
    }
    EXPECT_EQ(ReadFile(program_ + "/a.txt"), "new a");
    const std::optional<UndoRecord> record = ReadUndoRecord(program_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->serial, 42);
    ASSERT_EQ(record->entries.size(), 2);
    EXPECT_EQ(record->entries[0].destination, native("a.txt"));
    EXPECT_EQ(ReadFile(QFile::decodeName(record->entries[0].kept)), "old a");
    // An empty kept path marks an added file: b.txt had no earlier contents to copy, so undoing it
    // has nothing to restore.
    EXPECT_EQ(record->entries[1], (UndoEntry{native("b.txt"), {}}));

    // The next Install keeps its own, in place of these.
    {
        InstallTransaction transaction(program_);
        transaction.keepReplacedFiles(std::nullopt);
        // The first commit put b.txt in place, so this time it counts as replaced, and its kept
        // copy must read "new b".
        stage(transaction, "b.txt", "newer b");
        ASSERT_TRUE(transaction.commit().isEmpty());
    }
    const std::optional<UndoRecord> next = ReadUndoRecord(program_);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->serial);
    // One entry, not three: the earlier entries for a.txt and b.txt are gone, not merged with the
    // new one.
    ASSERT_EQ(next->entries.size(), 1);
    EXPECT_EQ(ReadFile(QFile::decodeName(next->entries[0].kept)), "new b");
    EXPECT_EQ(
        QDir(program_ + u'/' + QLatin1StringView(kUndoFolderName)).entryList(QDir::Files).size(),
        2);  // the one copy and its record
}

TEST_F(InstallUndoTest, AnInstallCutShortBeforeItsCommitLeavesNothingToUndo) {
    {
        InstallTransaction transaction(program_);
        transaction.keepReplacedFiles(42);
        stage(transaction, "a.txt", "new a");
        // Stands for a kill after the copies were kept, before the journal's commit.
        transaction.setStepHook([](std::string_view step) {
            // The exception leaves commit() through the hook, and the transaction is then
            // destroyed at the end of the block. Unlike a real kill, this still runs destructors.
            if (step == "replaced-kept") {
                throw std::runtime_error("cut short");
            }
        });
        EXPECT_THROW(transaction.commit(), std::runtime_error);
    }
    EXPECT_EQ(ReadFile(program_ + "/a.txt"), "old a");
    EXPECT_FALSE(ReadUndoRecord(program_));
}

TEST_F(InstallUndoTest, WithoutAskingNothingIsKeptAndADamagedRecordIsNone) {
    {
        InstallTransaction transaction(program_);
        stage(transaction, "a.txt", "new a");
        ASSERT_TRUE(transaction.commit().isEmpty());
    }
    EXPECT_FALSE(ReadUndoRecord(program_));
    QDir(program_).mkdir(QLatin1StringView(kUndoFolderName));
    const QString record = program_ + u'/' + QLatin1StringView(kUndoFolderName) + "/undo.txt";
    // Each text breaks one thing: the first lacks the closing "end", the second has the unknown
    // word "moved", the third a different number in its header.
    for (const QByteArray& damaged : {QByteArray("corvana-undo 1\nserial 5\nnew 2f78\n"),
                                      QByteArray("corvana-undo 1\nserial 5\n"
                                                 "moved 2f78\nend\n"),
                                      QByteArray("corvana-undo 2\nserial 5\nnew 2f78\nend\n")}) {
        WriteFile(record, damaged);
        EXPECT_FALSE(ReadUndoRecord(program_)) << damaged.data();
    }
    // The same record undamaged, which shows that the refusals above came from the damage. Paths
    // are written in hex: 2f is "/" and 78 is "x", giving "/x".
    WriteFile(record, "corvana-undo 1\nserial 5\nnew 2f78\nend\n");
    ASSERT_TRUE(ReadUndoRecord(program_));
    // value(0) gives a default entry when the list is empty, so a missing entry fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(ReadUndoRecord(program_)->entries.value(0).destination, "/x");
    DropUndoRecord(program_);
    EXPECT_FALSE(QFileInfo::exists(program_ + u'/' + QLatin1StringView(kUndoFolderName)));
}

}  // namespace
}  // namespace corvana
