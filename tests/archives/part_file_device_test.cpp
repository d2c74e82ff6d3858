#include "archives/part_file_device.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class PartFileDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString target() const { return dir.filePath(QStringLiteral("tools.zip")); }

    QTemporaryDir dir;
};

TEST_F(PartFileDeviceTest, CommitPutsTheWholeBodyInPlaceOfAnEarlierFile) {
    WriteFile(target(), "an earlier archive, longer than the new one");
    for (const bool sync : {false, true}) {
        PartFileDevice part(target());
        EXPECT_TRUE(IsPartFileName(QFileInfo(part.partPath()).fileName()));
        EXPECT_EQ(QFileInfo(part.partPath()).path(), dir.path());
        // More than the writer queues at once, so that the writer holds the caller up.
        const QByteArray body(3 * PartFileDevice::kQueuedBytes + 5, sync ? 's' : 'p');
        for (qsizetype at = 0; at < body.size(); at += 1000) {
            ASSERT_EQ(part.write(body.mid(at, 1000)), qMin<qsizetype>(1000, body.size() - at));
        }
        EXPECT_EQ(part.written(), body.size());
        EXPECT_EQ(ReadFile(target()).left(11), sync ? "ppppppppppp" : "an earlier ");

        ASSERT_TRUE(part.Commit(sync)) << part.errorString().toStdString();
        EXPECT_EQ(ReadFile(target()), body);
        EXPECT_EQ(entries(), QStringList{"tools.zip"});
        EXPECT_TRUE(part.partPath().isEmpty());
    }
}

TEST_F(PartFileDeviceTest, DiscardAndDestructionRemoveThePartAndKeepTheTarget) {
    WriteFile(target(), "earlier");
    {
        PartFileDevice discarded(target());
        discarded.write("half");
        discarded.Discard();
        EXPECT_EQ(discarded.write("more"), -1);
        EXPECT_EQ(entries(), QStringList{"tools.zip"});
        PartFileDevice dropped(target());
        dropped.write(QByteArray(PartFileDevice::kQueuedBytes * 2, 'd'));
        EXPECT_EQ(entries().size(), 2);
    }
    EXPECT_EQ(entries(), QStringList{"tools.zip"});
    EXPECT_EQ(ReadFile(target()), "earlier");
}

TEST_F(PartFileDeviceTest, TwoWritersOfOneTargetNeverShareAPart) {
    PartFileDevice first(target());
    PartFileDevice second(target());
    EXPECT_NE(first.partPath(), second.partPath());
    first.write("first");
    second.write("second");
    // A cleaner meanwhile leaves both live parts alone.
    RemoveLeftoverPartFiles(dir.path());
    EXPECT_EQ(entries().size(), 2);
    ASSERT_TRUE(second.Commit(false));
    ASSERT_TRUE(first.Commit(false));
    EXPECT_EQ(ReadFile(target()), "first");
    EXPECT_EQ(entries(), QStringList{"tools.zip"});
}

TEST_F(PartFileDeviceTest, ACommitThatCannotReplaceTheTargetKeepsItAndRemovesThePart) {
    ASSERT_TRUE(QDir().mkpath(target() + QStringLiteral("/inside")));  // a folder stands there
    PartFileDevice part(target());
    part.write("body");
    EXPECT_FALSE(part.Commit(false));
    EXPECT_TRUE(part.errorString().contains(QStringLiteral("tools.zip")))
        << part.errorString().toStdString();
    EXPECT_TRUE(QFileInfo(target() + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(entries(), QStringList{"tools.zip"});
}

TEST_F(PartFileDeviceTest, AFolderThatTakesNoFileThrowsTheCreationError) {
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/tools.zip"));
    EXPECT_THROW(PartFileDevice{missing}, EFCreateError);
    EXPECT_TRUE(entries().isEmpty());
}

}  // namespace
}  // namespace corvana
