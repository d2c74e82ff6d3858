// The make's last step on real files: staged files go in by renames, and a failure half way
// puts every earlier file back and takes every new one away.
#include "site_commit.h"

#include "core/errors.h"
#include "support/temporary_folder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

// Drives SiteCommit directly on two folders: the site with its old files, and a staging folder
// with the new ones. replace() moves a staged file into the site at once and remove() takes one
// out, while the earlier files are kept under the path given to the constructor. The changes last
// only if finish() is called; rollBack(), or the end of the object without finish(), brings the
// old site back. The blocks in the tests exist to end the object before the site is checked.
class SiteCommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        site.write("a.zip", "old a");
        site.write("page.htm", "old page");
        site.write("stale.sig", "old signature");
        staging.write("a.zip", "new a");
        staging.write("b.zip", "new b");
        staging.write("page.htm", "new page");
    }
    // Lies in the staging folder, so the kept files never show up among the site's own.
    QString kept() const { return staging.filePath(".earlier"); }

    TemporaryFolder site;
    TemporaryFolder staging;
};

TEST_F(SiteCommitTest, AFailureHalfWayPutsTheEarlierSiteBack) {
    {
        SiteCommit commit(site.path(), kept());
        commit.replace(staging.filePath("a.zip"), "a.zip");
        // The site has no b.zip yet, so undoing this step means deleting the file, while undoing
        // the one before means restoring the old content.
        commit.replace(staging.filePath("b.zip"), "b.zip");
        commit.remove("stale.sig");
        // The new file is in place already, before any finish(), so there is something to undo.
        EXPECT_EQ(site.read("a.zip"), "new a");
        // The page's staged file is gone: its rename fails, late, with the others done.
        ASSERT_TRUE(QFile::remove(staging.filePath("page.htm")));
        EXPECT_THROW(commit.replace(staging.filePath("page.htm"), "page.htm"), Exception);
        // Called while the object still exists; the checks after the block therefore also cover
        // its destruction following a rollback.
        EXPECT_TRUE(commit.rollBack());
    }
    EXPECT_EQ(site.read("a.zip"), "old a");
    EXPECT_EQ(site.read("page.htm"), "old page");
    EXPECT_EQ(site.read("stale.sig"), "old signature");
    EXPECT_FALSE(QFileInfo::exists(site.filePath("b.zip")));
    // Hidden files are listed too, so a temporary file left in the site under a dotted name would
    // be noticed.
    EXPECT_EQ(QDir(site.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"a.zip", "page.htm", "stale.sig"}));
}

TEST_F(SiteCommitTest, AnUnfinishedCommitIsUndoneWhenItGoes) {
    {
        // Neither rollBack() nor finish() is called: the end of the block alone has to undo both
        // steps.
        SiteCommit commit(site.path(), kept());
        commit.replace(staging.filePath("a.zip"), "a.zip");
        commit.replace(staging.filePath("b.zip"), "b.zip");
    }
    EXPECT_EQ(site.read("a.zip"), "old a");
    EXPECT_FALSE(QFileInfo::exists(site.filePath("b.zip")));
}

TEST_F(SiteCommitTest, AFinishedCommitKeepsTheNewFiles) {
    {
        SiteCommit commit(site.path(), kept());
        for (const char* name : {"a.zip", "b.zip", "page.htm"}) {
            commit.replace(staging.filePath(name), name);
        }
        commit.remove("stale.sig");
        // Removing a name that the site does not have is allowed and must not throw.
        commit.remove("never-there.sig");
        // Has to follow the last change and come before the block ends, or the destructor would
        // undo everything.
        commit.finish();
    }
    EXPECT_EQ(site.read("a.zip"), "new a");
    EXPECT_EQ(site.read("b.zip"), "new b");
    EXPECT_EQ(site.read("page.htm"), "new page");
    EXPECT_FALSE(QFileInfo::exists(site.filePath("stale.sig")));
}

}  // namespace
}  // namespace corvana
