// The start's recovery touches only this installation: the program folder, its "temp" and the
// documents folder. A journal that names anything else is refused whole.
#include "archives/install_recovery.h"
#include "archives/install_journal.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteFile;

constexpr char kTag[] = "tag123";

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// An installation (program folder with "temp", documents folder) and a folder outside it.
class InstallRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(program() + "/temp"));
        ASSERT_TRUE(QDir().mkpath(docs()));
        WriteFile(program() + "/a.dll", "old a");
        WriteFile(docs() + "/b.txt", "old b");
        WriteFile(outside.filePath("victim"), "the victim");
    }
    QString program() const { return root.filePath("program"); }
    QString docs() const { return root.filePath("Documents/corvan6"); }
    QString journal() const { return program() + "/.corvana-install.journal"; }
    // A staged part of the journal's run in folder, holding text.
    static QString part(const QString& folder, const QByteArray& text,
                        const char* name = "abcdef") {
        const QString path = folder + "/.corvana-" + name + "." + kTag + ".staged";
        WriteFile(path, text);
        return path;
    }
    // Writes a journal with the run's tag, the folder lines and, unless cut, the commit.
    void writeJournal(const QList<std::pair<QString, QString>>& renames,
                      const QStringList& folders = {}, bool complete = true) {
        InstallJournal written(Native(journal()), kTag);
        for (const QString& folder : folders) {
            written.noteFolder(Native(folder));
        }
        if (complete) {
            QList<JournalEntry> entries;
            for (const auto& [from, to] : renames) {
                entries.append({Native(from), Native(to)});
            }
            written.writeCommit(entries, {});
        }
    }
    RecoveryOutcome recover() const { return RecoverInstallation(program(), {docs()}); }

    TemporaryFolder root;
    TemporaryFolder outside;
};

// Each way of naming a path outside: the whole journal is refused, nothing of it renamed, its
// parts left where they are, and the journal gone so that the next Install can run.
TEST_F(InstallRecoveryTest, AJournalNamingAPathOutsideTheInstallationIsRefusedWhole) {
    const struct {
        const char* title;
        QString outsidePath;  // relative to the program folder where it leads outside
    } cases[] = {
        {"a folder elsewhere", outside.path() + "/victim"},
        {"dot-dot out of the program folder",
         program() + "/../" + QDir(root.path()).relativeFilePath(outside.path()) + "/victim"},
        {"a link to a folder elsewhere", program() + "/link/victim"},
    };
    ASSERT_TRUE(QFile::link(outside.path(), program() + "/link"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString inside = part(program(), "new a");
        const QString planted = part(QFileInfo(c.outsidePath).path(), "planted", "zyxwvu");
        writeJournal({{inside, program() + "/a.dll"}, {planted, c.outsidePath}});
        const RecoveryOutcome outcome = recover();
        EXPECT_TRUE(outcome.refused);
        EXPECT_FALSE(outcome.finished);
        EXPECT_EQ(outcome.problems, QStringList{"The install journal asks for " +
                                                QDir::toNativeSeparators(planted) + ": refused"});
        EXPECT_EQ(ReadFile(outside.filePath("victim")), "the victim");
        EXPECT_EQ(ReadFile(program() + "/a.dll"), "old a") << "nothing of it is renamed";
        EXPECT_TRUE(QFile::exists(planted));
        EXPECT_FALSE(QFile::exists(journal()));
        QFile::remove(inside);
        QFile::remove(planted);
    }
}

// A cut journal removes the staged parts of the folders it names; one outside is not touched.
TEST_F(InstallRecoveryTest, ACutJournalNamingAFolderOutsideRemovesNothing) {
    const QString planted = part(outside.path(), "someone's file");
    const QString inside = part(program(), "half written");
    writeJournal({}, {program(), outside.path()}, false);
    const RecoveryOutcome outcome = recover();
    EXPECT_TRUE(outcome.refused);
    EXPECT_FALSE(outcome.rolledBack);
    EXPECT_EQ(outcome.problems,
              QStringList{"The install journal asks for " +
                          QDir::toNativeSeparators(outside.path()) + ": refused"});
    EXPECT_EQ(ReadFile(planted), "someone's file");
    EXPECT_TRUE(QFile::exists(inside));
    EXPECT_FALSE(QFile::exists(journal()));
}

// The installation's own folders are finished as before.
TEST_F(InstallRecoveryTest, TheProgramFolderItsTempAndTheDocumentsFolderAreFinished) {
    const QString a = part(program(), "new a");
    const QString b = part(docs(), "new b");
    const QString copy = part(program() + "/temp", "new checker");
    writeJournal({{a, program() + "/a.dll"},
                  {b, docs() + "/b.txt"},
                  {copy, program() + "/temp/Corvana_version_check6"}},
                 {program(), docs(), program() + "/temp"});
    const RecoveryOutcome outcome = recover();
    EXPECT_FALSE(outcome.refused);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.problems, QStringList());
    EXPECT_EQ(ReadFile(program() + "/a.dll"), "new a");
    EXPECT_EQ(ReadFile(docs() + "/b.txt"), "new b");
    EXPECT_EQ(ReadFile(program() + "/temp/Corvana_version_check6"), "new checker");
}

// Without the documents folder named, it is outside too.
TEST_F(InstallRecoveryTest, TheDocumentsFolderCountsOnlyWhenNamed) {
    const QString b = part(docs(), "new b");
    writeJournal({{b, docs() + "/b.txt"}});
    const RecoveryOutcome outcome = RecoverInstallation(program());
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(ReadFile(docs() + "/b.txt"), "old b");
}

// A cut journal of the installation's own is rolled back.
TEST_F(InstallRecoveryTest, ACutJournalOfItsOwnIsRolledBack) {
    const QString a = part(program(), "half written");
    writeJournal({}, {program()}, false);
    const RecoveryOutcome outcome = recover();
    EXPECT_TRUE(outcome.rolledBack);
    EXPECT_FALSE(outcome.refused);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(ReadFile(program() + "/a.dll"), "old a");
}

}  // namespace
}  // namespace corvana
