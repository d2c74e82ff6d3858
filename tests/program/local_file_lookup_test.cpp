/*
 * Checks that LocalFileLookup::isFile answers as a direct look at the file system would. The
 * fixture builds a small tree of files, folders, links and a fifo before each test. One test puts
 * a table of paths twice to the same lookup object and compares the answers with QFileInfo; the
 * other takes the read right from a folder and asks for names inside it.
 */
#include "program/connect/local_file_lookup.h"

#include "support/temporary_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

class LocalFileLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(folder.path()).mkpath("sub/deeper"));
        ASSERT_TRUE(QDir(folder.path()).mkpath("empty folder"));
        folder.write("file.dll", "x");
        folder.write("sub/deeper/inner.txt", "y");
        ASSERT_TRUE(QFile::link(folder.filePath("file.dll"), folder.filePath("link to file")));
        ASSERT_TRUE(QFile::link(folder.filePath("sub"), folder.filePath("link to folder")));
        // "gone" is never created, so the link itself exists while the file it names does not.
        ASSERT_TRUE(QFile::link(folder.filePath("gone"), folder.filePath("dangling")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("fifo")).constData(), 0600), 0);
    }

    TemporaryFolder folder;
};

// Each path answers as QFileInfo::isFile does, asked in any order and again.
TEST_F(LocalFileLookupTest, AnswersAsALookAtEachPathWould) {
    const struct {
        const char* name;
        bool isFile;
    } cases[] = {
        {"file.dll", true},
        {"missing.dll", false},
        {"FILE.DLL", false},  // names are exact
        {"sub/deeper/inner.txt", true},
        {"sub/deeper/missing.txt", false},
        {"sub/./deeper/inner.txt", true},
        {"sub//deeper/inner.txt", true},
        {"missing folder/file.dll", false},
        {"file.dll/under a file", false},
        {"empty folder", false},
        {"link to file", true},
        {"link to folder", false},
        {"link to folder/deeper/inner.txt", true},
        {"dangling", false},
        {"fifo", false},
    };
    // One object serves both rounds, so the second round asks it again about paths it has already
    // answered, the missing ones included.
    LocalFileLookup lookup;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            const QString path = folder.filePath(QString::fromUtf8(c.name));
            // The expectation is first held against the real file system; a wrong table entry
            // stops the test here instead of being blamed on the lookup.
            ASSERT_EQ(QFileInfo(path).isFile(), c.isFile) << c.name;
            EXPECT_EQ(lookup.isFile(path), c.isFile) << c.name << " in round " << round;
        }
    }
}

// A folder that may be searched but not listed is looked into path by path.
TEST_F(LocalFileLookupTest, AFolderThatCannotBeListedIsLookedIntoPathByPath) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root lists every folder";
    }
    const QString closed = folder.filePath("sub/deeper");
    // Mode 0311 leaves the owner write and search but not read: a known name inside can still be
    // reached, while listing the names fails.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0311), 0);
    LocalFileLookup lookup;
    EXPECT_TRUE(lookup.isFile(closed + "/inner.txt"));
    EXPECT_FALSE(lookup.isFile(closed + "/missing.txt"));
    ::chmod(QFile::encodeName(closed).constData(), 0755);
}

}  // namespace
}  // namespace corvana
