#include "archives/part_files.h"

#include "core/errors.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::WriteFile;

std::span<const unsigned char> Bytes(const char* text) {
    return {reinterpret_cast<const unsigned char*>(text), std::strlen(text)};
}

QStringList PartFilesIn(const QString& folder) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (IsPartFileName(name)) {
            names << name;
        }
    }
    return names;
}

TEST(PartFile, ReplacesTheDestinationOnlyOnCommit) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("x.dat"));
    WriteFile(target, "old");
    {
        PartFile part(dir.path(), 0666);
        EXPECT_TRUE(IsPartFileName(QFileInfo(part.path()).fileName()));
        part.Write(Bytes("new content"));
        EXPECT_EQ(ReadFile(target), "old");
        part.CommitAs(target);
    }
    EXPECT_EQ(ReadFile(target), "new content");
    EXPECT_TRUE(PartFilesIn(dir.path()).isEmpty());
}

TEST(PartFile, IsRemovedWhenNotCommitted) {
    QTemporaryDir dir;
    {
        PartFile part(dir.path(), 0666);
        part.Write(Bytes("abandoned"));
        EXPECT_EQ(PartFilesIn(dir.path()).size(), 1);
    }
    EXPECT_TRUE(PartFilesIn(dir.path()).isEmpty());
}

TEST(PartFile, FailsToCreateInAMissingFolderAndToRenameOverAFolder) {
    QTemporaryDir dir;
    EXPECT_THROW(PartFile(dir.filePath(QStringLiteral("missing")), 0666), EFCreateError);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("x.dat")));
    PartFile part(dir.path(), 0666);
    EXPECT_THROW(part.CommitAs(dir.filePath(QStringLiteral("x.dat"))), EFCreateError);
}

// Parts whose write-back was started are waited for together, once per file system; a folder
// that is not there is a failure, never a silent success.
TEST(FlushStagedParts, WaitsForEveryFolderAndNamesAFailure) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("docs")));
    const QByteArray program = QFile::encodeName(dir.path());
    const QByteArray docs = QFile::encodeName(dir.filePath(QStringLiteral("docs")));
    PartFile part(dir.path(), 0666, PartKind::Staged, NewRunTag());
    part.Write(Bytes("staged content"));
    part.StartWriteBack();
    EXPECT_NO_THROW(FlushStagedParts({program, docs, program}));
    EXPECT_NO_THROW(FlushStagedParts({}));
    try {
        FlushStagedParts({program, QFile::encodeName(dir.filePath(QStringLiteral("gone")))});
        ADD_FAILURE() << "a missing folder was flushed";
    } catch (const EInOutError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Cannot flush the staged files to disk: No such file or directory"));
    }
}

TEST(RemoveLeftoverPartFiles, RemovesDeadOnesAndLeavesLiveOnesAndOthers) {
    QTemporaryDir dir;
    const QString dead = dir.filePath(QStringLiteral(".corvana-abc123.part"));
    WriteFile(dead, "left by a killed run");
    WriteFile(dir.filePath(QStringLiteral(".corvana-notours.part")), "keep");
    WriteFile(dir.filePath(QStringLiteral("x.dat")), "keep");
    PartFile live(dir.path(), 0666);

    RemoveLeftoverPartFiles(dir.path());

    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(live.path()));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral(".corvana-notours.part"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("x.dat"))));
}

}  // namespace
}  // namespace corvana
