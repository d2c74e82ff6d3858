/*
 * Writes journals with InstallJournal and reads them back with ParseJournal, whole, cut short and
 * changed. Folders are noted first and the commit follows, so a damaged journal can still tell its
 * folders while it yields no entries.
 */
#include "archives/install_journal.h"

#include "core/errors.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

const QList<JournalEntry> kEntries = {
    {"/p/.corvana-abc123.staged", "/p/a.dll"},
    {"/d/.corvana-zzz999.staged", "/d/name with\nnewline and space"},
};

// A journal written by InstallJournal with two folders and the entries' commit.
QByteArray WrittenJournal(const TemporaryFolder& folder, int* lines = nullptr) {
    const QByteArray path = QFile::encodeName(folder.filePath("journal"));
    {
        InstallJournal journal(path, "tag123");
        journal.noteFolder("/p");
        journal.noteFolder("/d");
        journal.writeCommit(kEntries, [&] {
            if (lines != nullptr) {
                ++*lines;
            }
        });
    }
    return folder.read("journal");
}

TEST(InstallJournal, AWrittenCommitReadsBackWhole) {
    TemporaryFolder folder;
    int lines = 0;
    const JournalContent content = ParseJournal(WrittenJournal(folder, &lines));
    EXPECT_TRUE(content.complete);
    EXPECT_EQ(content.runTag, "tag123");
    EXPECT_EQ(content.folders, (QList<QByteArray>{"/p", "/d"}));
    EXPECT_EQ(content.entries, kEntries);
    EXPECT_EQ(lines, 4) << "commit, two parts, end";
}

TEST(InstallJournal, EveryCutOrChangedJournalIsIncompleteButKeepsItsFolders) {
    TemporaryFolder folder;
    const QByteArray whole = WrittenJournal(folder);
    for (qsizetype size = 0; size < whole.size(); ++size) {
        const JournalContent cut = ParseJournal(whole.first(size));
        ASSERT_FALSE(cut.complete) << size;
        EXPECT_TRUE(cut.entries.isEmpty());
        // Shorter cuts may have lost a folder, and taking the first two would then go past the
        // list's end.
        if (size > whole.indexOf("commit")) {
            EXPECT_EQ(cut.folders.first(2), (QList<QByteArray>{"/p", "/d"})) << size;
        }
    }
    for (qsizetype at = 0; at < whole.size(); at += 7) {
        QByteArray changed = whole;
        // An 'a' becomes 'b' and any other byte 'a', so the byte really differs. Every seventh
        // position is tried.
        changed[at] = changed[at] == 'a' ? 'b' : 'a';
        EXPECT_FALSE(ParseJournal(changed).complete) << at;
    }
    EXPECT_FALSE(ParseJournal(whole + "x\n").complete) << "nothing may follow the end";
}

TEST(InstallJournal, IsNeverWrittenOverAnExistingFile) {
    TemporaryFolder folder;
    const QString path = folder.write("journal", "someone's");
    // The constructor itself refuses, before a folder or commit is written, and the file keeps its
    // content.
    EXPECT_THROW(InstallJournal(QFile::encodeName(path), "tag123"), EFCreateError);
    EXPECT_EQ(folder.read("journal"), "someone's");
}

}  // namespace
}  // namespace corvana
