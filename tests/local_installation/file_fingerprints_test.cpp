/*
 * Writes files into a scratch folder and checks the byte sum, size and version text read back from
 * them. The cases run from ordinary contents, through paths with nothing to measure and a file
 * that cannot be opened, to sizes past 2 and 4 GiB, and end with modules that carry a version and
 * files that do not. A missing path gives 0 or empty text, whereas a file that exists but cannot
 * be opened makes FileByteSum throw.
 */
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"

#include "core/errors.h"
#include "support/fingerprint_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::PeArch;

using FileFingerprints = testing::FingerprintFixture;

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
    // 3 MiB holds 12288 full runs of 0 to 255, each summing to 32640, which makes 401080320. The
    // 17 bytes left over start again at 0 and run to 16, adding 136.
    const std::uint64_t rampSum = 3ull * (1 << 20) / 256 * (255 * 256 / 2) + (16 * 17 / 2);
    // Bytes count as unsigned: "\x80" adds 128, not -128, and "abc" gives 97 + 98 + 99 = 294.
    const ContentCase cases[] = {
        {"abc", "abc", 294},
        {"three 255s", "\xFF\xFF\xFF", 765},
        {"empty", "", 0},
        {"one odd byte", "\x80", 128},
        {"a million 255s", QByteArray(1000000, '\xFF'), 255000000},
        {"several chunks and a tail", ramp, rampSum},
    };
    for (const ContentCase& c : cases) {
        const QString path = dir.write(QStringLiteral("f.bin"), c.bytes);
        EXPECT_EQ(FileByteSum(path), c.sum) << c.what;
        EXPECT_EQ(LocalFileSize(path), static_cast<std::uint64_t>(c.bytes.size())) << c.what;
    }
}

TEST_F(FileFingerprints, NothingToMeasure) {
    const QString missing = dir.filePath(QStringLiteral("missing.exe"));
    const QString folder = dir.filePath(QStringLiteral("folder.exe"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.exe")));
    for (const QString& path : {missing, folder, QString()}) {
        EXPECT_EQ(FileByteSum(path), 0u) << path.toStdString();
        EXPECT_EQ(LocalFileSize(path), 0u) << path.toStdString();
        EXPECT_EQ(FileVersionString(path), QString()) << path.toStdString();
    }
}

TEST_F(FileFingerprints, UnreadableFileThrowsOpenError) {
    const QString path = unreadableFile(QStringLiteral("locked.dll"), "abc");
    // The open error cannot be provoked then.
    if (path.isEmpty()) {
        GTEST_SKIP() << "running with rights that read a mode-000 file";
    }
    EXPECT_THROW(FileByteSum(path), EFOpenError);
    // The size is still known without the right to read the contents, and the version falls back
    // to empty text instead of throwing.
    EXPECT_EQ(LocalFileSize(path), 3u);
    EXPECT_EQ(FileVersionString(path), QString());
}

TEST_F(FileFingerprints, SizeBeyondFourGiB) {
    const QString path = dir.write(QStringLiteral("big.dat"), {});
    QFile file(path);
    // 2^32 needs 33 bits, so a size cut to 32 bits would come out as 0.
    ASSERT_TRUE(file.resize(qint64{1} << 32)) << "sparse file of 4 GiB";
    EXPECT_EQ(LocalFileSize(path), std::uint64_t{1} << 32);
}

TEST_F(FileFingerprints, SumBeyondTwoGiB) {
    const QString path = dir.write(QStringLiteral("big.zip"), {});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Seeking past the end and writing there leaves a gap that reads as zeros. The sum is
    // therefore that of "abc" alone, while the size is 2^31 + 5 + 3.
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
    // The product version differs from the file version in each row, once only in its last part
    // (40 against 41), so reading the wrong one shows. 65535 is the largest value a 16-bit part
    // can hold.
    const Case cases[] = {
        {PeArch::Pe32, {6, 0, 0, 252}, {7, 1, 2, 3}, "6.0.0.252"},
        {PeArch::Pe32Plus, {6, 0, 0, 252}, {7, 1, 2, 3}, "6.0.0.252"},
        {PeArch::Pe32, {10, 20, 30, 40}, {10, 20, 30, 41}, "10.20.30.40"},
        {PeArch::Pe32Plus, {10, 20, 30, 40}, {1, 2, 3, 4}, "10.20.30.40"},
        {PeArch::Pe32Plus, {65535, 0, 65535, 7}, {0, 0, 0, 0}, "65535.0.65535.7"},
    };
    int modules = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("m%1.dll").arg(++modules);
        EXPECT_EQ(FileVersionString(module(name, c.arch, c.file, c.product)),
                  QString::fromLatin1(c.expected));
    }
}

TEST_F(FileFingerprints, FilesWithoutVersionGiveEmptyText) {
    // A ZIP archive's local header and end record, and plain text.
    const QByteArray zip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    EXPECT_EQ(FileVersionString(dir.write(QStringLiteral("empty.zip"), zip)), QString());
    EXPECT_EQ(FileVersionString(dir.write(QStringLiteral("readme.txt"), "Corvana Tools 6\r\n")),
              QString());
    EXPECT_EQ(FileVersionString(dir.write(QStringLiteral("empty.exe"), {})), QString());
}

}  // namespace
}  // namespace corvana
