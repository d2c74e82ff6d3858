/*
 * Writes archives with ZipArchiveWriter in a temporary folder made anew for each test, then judges
 * them by reading them back: TZipForge extracts the members, and libzip reports the stored method
 * and sizes. The tests pin down the writer's order of work: sources are added first, nothing
 * appears under the archive's name until Commit, and a writer that is dropped or fails leaves the
 * earlier file as it was. The fixture supplies the source files, the one archive path and a
 * listing of leftover part files.
 */
#include "archives/zip_archive_writer.h"

#include "archives/TZipForge.h"
#include "archives/part_files.h"
#include "core/errors.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Gives the same n letters on every run. Each position moves 5 letters on (31 % 26), and i / 101
// shifts the pattern by one more every 101 bytes: positions 0, 1 and 2 give a, f and k, and
// position 101 gives m instead of l. The product i * 31 fits an int up to about 69 million bytes.
QByteArray Content(int n) {
    QByteArray bytes;
    bytes.reserve(n);
    for (int i = 0; i < n; ++i) {
        bytes.append(static_cast<char>('a' + (i * 31 + i / 101) % 26));
    }
    return bytes;
}

class ZipArchiveWriterTest : public ::testing::Test {
protected:
    QString source(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        WriteFile(path, bytes);
        return path;
    }
    QString archivePath() const { return dir_.filePath(QStringLiteral("out.zip")); }
    QStringList partFiles() const {
        // Without QDir::Hidden the listing would leave out dot files on Unix, and a leftover part
        // file with such a name would go unnoticed.
        QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeIf([](const QString& name) { return !IsPartFileName(name); });
        return names;
    }
    // Extracts every member of the archive into a new folder "out" and returns it.
    QString extractAll() {
        const QString out = dir_.filePath(QStringLiteral("out"));
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which does not
        // compile in a function returning QString.
        EXPECT_TRUE(QDir().mkpath(out));
        TZipForge zip;
        zip.FileName = archivePath();
        zip.BaseDir = out;
        zip.FileMasks = {QStringLiteral("*")};
        zip.OpenArchive();
        zip.ExtractFiles();
        return out;
    }

    QTemporaryDir dir_;
};

TEST_F(ZipArchiveWriterTest, RoundTripsDeflatedMembersThroughTheComponent) {
    const QByteArray big = Content(3'000'000);
    {
        ZipArchiveWriter writer(archivePath());
        writer.AddFile(source(QStringLiteral("big"), big), QStringLiteral("big.dat"));
        writer.AddFile(source(QStringLiteral("small"), "x"), QStringLiteral("sub/x.dat"));
        writer.AddFile(source(QStringLiteral("empty"), ""), QStringLiteral("empty.dat"));
        EXPECT_FALSE(QFileInfo::exists(archivePath()));
        writer.Commit();
    }
    const QString out = extractAll();
    EXPECT_EQ(ReadFile(out + QStringLiteral("/big.dat")), big);
    EXPECT_EQ(ReadFile(out + QStringLiteral("/sub/x.dat")), "x");
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/empty.dat")).isFile());
    EXPECT_TRUE(partFiles().isEmpty());

    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archivePath()).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(zip, "big.dat", 0, &stat), 0);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    // Coding 26 evenly spread letters one by one takes about 4.7 of 8 bits, more than half, so
    // this bound also demands that repeated runs are found.
    EXPECT_LT(stat.comp_size, stat.size / 2);
    zip_discard(zip);
}

TEST_F(ZipArchiveWriterTest, AnEarlierArchiveStaysUntilCommitAndAfterAFailure) {
    WriteFile(archivePath(), "earlier archive");
    const QString vanishing = source(QStringLiteral("gone"), "soon gone");
    {
        // Leaves its scope with a member added but no Commit, so the destructor alone has to give
        // the work up.
        ZipArchiveWriter writer(archivePath());
        writer.AddFile(source(QStringLiteral("a"), "a"), QStringLiteral("a.dat"));
    }
    EXPECT_EQ(ReadFile(archivePath()), "earlier archive");
    {
        ZipArchiveWriter writer(archivePath());
        writer.AddFile(vanishing, QStringLiteral("gone.dat"));
        // Removed only after AddFile has accepted it, so that the failure comes from Commit.
        ASSERT_TRUE(QFile::remove(vanishing));
        EXPECT_THROW(writer.Commit(), EZipError);
    }
    EXPECT_EQ(ReadFile(archivePath()), "earlier archive");
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(ZipArchiveWriterTest, RefusesUnsafeNamesDuplicatesAndMissingSources) {
    ZipArchiveWriter writer(archivePath());
    const QString file = source(QStringLiteral("a"), "a");
    for (const char* name : {"", "../a.dat", "/a.dat", "sub\\a.dat", "sub/../a.dat", "./a.dat",
                             "C:a.dat", "sub/", "sub//a.dat"}) {
        EXPECT_THROW(writer.AddFile(file, QString::fromUtf8(name)), EZipError) << name;
    }
    // Also shows that the refusals above leave the writer usable. The second call fails on the
    // name alone, since the file is the same one just accepted.
    writer.AddFile(file, QStringLiteral("a.dat"));
    EXPECT_THROW(writer.AddFile(file, QStringLiteral("a.dat")), EZipError);
    EXPECT_THROW(writer.AddFile(dir_.filePath(QStringLiteral("missing")), QStringLiteral("b.dat")),
                 EFOpenError);
    // A folder exists but is no file to read, so it is refused like a missing source.
    EXPECT_THROW(writer.AddFile(dir_.path(), QStringLiteral("c.dat")), EFOpenError);
    EXPECT_THROW(ZipArchiveWriter(dir_.filePath(QStringLiteral("missing/out.zip"))), EFCreateError);
}

TEST_F(ZipArchiveWriterTest, AnEmptyArchiveOpens) {
    ZipArchiveWriter writer(archivePath());
    writer.Commit();
    // 22 bytes are an end record without a comment, the smallest ZIP archive possible.
    EXPECT_EQ(ReadFile(archivePath()).size(), 22);
    extractAll();
}

TEST_F(ZipArchiveWriterTest, MoreThan65535MembersGetZip64Records) {
    const QString file = source(QStringLiteral("a"), "same");
    {
        ZipArchiveWriter writer(archivePath());
        // The end record counts members in 16 bits, at most 65,535, so 66,000 cannot be written
        // there.
        for (int i = 0; i < 66'000; ++i) {
            writer.AddFile(file, QStringLiteral("m%1.dat").arg(i));
        }
        writer.Commit();
    }
    TZipForge zip;
    zip.FileName = archivePath();
    zip.BaseDir = dir_.path();
    // Asks for the last member added. A count cut to 16 bits would be 66,000 - 65,536 = 464 and
    // would not reach it.
    zip.FileMasks = {QStringLiteral("m65999.dat")};
    zip.OpenArchive();
    zip.ExtractFiles();
    EXPECT_EQ(ReadFile(dir_.filePath(QStringLiteral("m65999.dat"))), "same");
}

}  // namespace
}  // namespace corvana
