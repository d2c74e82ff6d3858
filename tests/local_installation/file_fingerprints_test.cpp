#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"

#include "platform/errors.h"
#include "support/pe_fixtures.h"
#include "support/temporary_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::BuildResourceModule;
using testing::PeArch;
using testing::TemporaryFolder;
using testing::VersionInfoScript;

class FileFingerprints : public ::testing::Test {
protected:
    QString module(PeArch arch, const testing::VersionQuad& file,
                   const testing::VersionQuad& product) {
        QString error;
        const QString path =
            BuildResourceModule(dir_.path(), QStringLiteral("m%1.dll").arg(++modules_), arch,
                                VersionInfoScript(file, product), &error);
        EXPECT_FALSE(path.isEmpty()) << error.toStdString();
        return path;
    }

    TemporaryFolder dir_;
    int modules_ = 0;
};

struct ContentCase {
    const char* what;
    QByteArray bytes;
    std::uint64_t sum;
};

TEST_F(FileFingerprints, SumAndSizeOfContents) {
    QByteArray ramp;
    for (int i = 0; i < 3 * (1 << 20) + 17; ++i) {
        ramp.append(static_cast<char>(i % 256));
    }
    const std::uint64_t rampSum = 3ull * (1 << 20) / 256 * (255 * 256 / 2) + (16 * 17 / 2);
    const ContentCase cases[] = {
        {"abc", "abc", 294},
        {"three 255s", "\xFF\xFF\xFF", 765},
        {"empty", "", 0},
        {"one odd byte", "\x80", 128},
        {"a million 255s", QByteArray(1000000, '\xFF'), 255000000},
        {"several chunks and a tail", ramp, rampSum},
    };
    for (const ContentCase& c : cases) {
        const QString path = dir_.write(QStringLiteral("f.bin"), c.bytes);
        EXPECT_EQ(FileByteSum(path), c.sum) << c.what;
        EXPECT_EQ(LocalFileSize(path), static_cast<std::uint64_t>(c.bytes.size())) << c.what;
    }
}

TEST_F(FileFingerprints, NothingToMeasure) {
    const QString missing = dir_.filePath(QStringLiteral("missing.exe"));
    const QString folder = dir_.filePath(QStringLiteral("folder.exe"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.exe")));
    for (const QString& path : {missing, folder, QString()}) {
        EXPECT_EQ(FileByteSum(path), 0u) << path.toStdString();
        EXPECT_EQ(LocalFileSize(path), 0u) << path.toStdString();
        EXPECT_EQ(FileVersionString(path), QString()) << path.toStdString();
    }
}

TEST_F(FileFingerprints, UnreadableFileThrowsOpenError) {
    const QString path = dir_.write(QStringLiteral("locked.dll"), "abc");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    // Root reads whatever the mode says; the open error cannot be provoked then.
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "running with rights that read a mode-000 file";
    }
    EXPECT_THROW(FileByteSum(path), EFOpenError);
    EXPECT_EQ(LocalFileSize(path), 3u);
    EXPECT_EQ(FileVersionString(path), QString());
}

TEST_F(FileFingerprints, SizeBeyondFourGiB) {
    const QString path = dir_.write(QStringLiteral("big.dat"), {});
    QFile file(path);
    ASSERT_TRUE(file.resize(qint64{1} << 32)) << "sparse file of 4 GiB";
    EXPECT_EQ(LocalFileSize(path), std::uint64_t{1} << 32);
}

TEST_F(FileFingerprints, SumBeyondTwoGiB) {
    const QString path = dir_.write(QStringLiteral("big.zip"), {});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((qint64{1} << 31) + 5));
    ASSERT_EQ(file.write("abc"), 3);
    file.close();
    EXPECT_EQ(FileByteSum(path), 294u);
    EXPECT_EQ(LocalFileSize(path), (std::uint64_t{1} << 31) + 8);
}

TEST_F(FileFingerprints, VersionStringIsTheFileVersion) {
    struct Case {
        PeArch arch;
        testing::VersionQuad file;
        testing::VersionQuad product;
        const char* expected;
    };
    const Case cases[] = {
        {PeArch::Pe32, {6, 0, 0, 252}, {7, 1, 2, 3}, "6.0.0.252"},
        {PeArch::Pe32Plus, {6, 0, 0, 252}, {7, 1, 2, 3}, "6.0.0.252"},
        {PeArch::Pe32, {10, 20, 30, 40}, {10, 20, 30, 41}, "10.20.30.40"},
        {PeArch::Pe32Plus, {10, 20, 30, 40}, {1, 2, 3, 4}, "10.20.30.40"},
        {PeArch::Pe32Plus, {65535, 0, 65535, 7}, {0, 0, 0, 0}, "65535.0.65535.7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileVersionString(module(c.arch, c.file, c.product)),
                  QString::fromLatin1(c.expected));
    }
}

TEST_F(FileFingerprints, FilesWithoutVersionGiveEmptyText) {
    // A ZIP archive's local header and end record, and plain text.
    const QByteArray zip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    EXPECT_EQ(FileVersionString(dir_.write(QStringLiteral("empty.zip"), zip)), QString());
    EXPECT_EQ(FileVersionString(dir_.write(QStringLiteral("readme.txt"), "Corvana Tools 6\r\n")),
              QString());
    EXPECT_EQ(FileVersionString(dir_.write(QStringLiteral("empty.exe"), {})), QString());
}

}  // namespace
}  // namespace corvana
