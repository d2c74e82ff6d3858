/*
 * Writes archives with ZipArchiveWriter and reads them back through other code: the TZipForge
 * component, libzip, and the unzip and python3 programs. Sources are generated from formulas or
 * fixed seeds into a temporary folder, so the expected bytes are known exactly. AddFile() takes a
 * source and its member name, and nothing appears under the archive's name until Commit(); a
 * writer dropped before that leaves an earlier archive alone. The cases then press on the edges:
 * chunk boundaries, thread counts, bytes that do not compress, zip64 limits, refused names and
 * sources that vanish.
 */
#include "archives/zip_archive_writer.h"

#include "archives/TZipForge.h"
#include "archives/deflate_chunks.h"
#include "archives/part_files.h"
#include "core/errors.h"
#include "support/process_run.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Lower-case letters that compress well: the 31-step pattern repeats every 26 bytes and shifts by
// one letter every 101. Index 0 gives 'a', index 1 gives 31 % 26 = 5, 'f', and index 101 gives
// (3131 + 1) % 26 = 12, 'm'. The product i * 31 fits an int up to about 69 million bytes, far
// above the sizes used here.
QByteArray Content(int n) {
    QByteArray bytes;
    bytes.reserve(n);
    for (int i = 0; i < n; ++i) {
        bytes.append(static_cast<char>('a' + (i * 31 + i / 101) % 26));
    }
    return bytes;
}

// Bytes that deflate cannot shrink, the low byte of each generator output. The standard fixes the
// sequence of mt19937, so a seed gives the same bytes on every platform.
QByteArray Noise(qsizetype n, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// Each member of the archive read through libzip, which checks every CRC: name -> bytes.
std::map<QByteArray, QByteArray> LibzipMembers(const QString& path) {
    std::map<QByteArray, QByteArray> members;
    int error = 0;
    // ZIP_CHECKCONS makes the open itself fail when the local headers and the central directory
    // disagree. The failure is then recorded and an empty map returned, so the caller's comparison
    // fails as well instead of crashing on a null handle.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr) {
        ADD_FAILURE() << "libzip cannot open " << path.toStdString() << ": error " << error;
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        EXPECT_EQ(zip_stat_index(zip, i, 0, &stat), 0);
        // Holds for random members too: they are kept as stored blocks inside a deflate stream,
        // not with the zip method "stored".
        EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
        // One spare byte lets the read ask for more than the stated size, so a member that yields
        // too much gives a different count. A 1-byte member gets a 2-byte buffer, the read must
        // return 1, and chop() drops the spare. It also gives an empty member a buffer.
        QByteArray data(static_cast<qsizetype>(stat.size) + 1, '\0');
        zip_file_t* file = zip_fopen_index(zip, i, 0);
        EXPECT_EQ(zip_fread(file, data.data(), stat.size + 1), static_cast<zip_int64_t>(stat.size))
            << stat.name;
        zip_fclose(file);
        data.chop(1);
        members[stat.name] = data;
    }
    // Closes the archive without any attempt to write it.
    zip_discard(zip);
    return members;
}

// Each test gets its own folder for sources, archive and extracted files, removed with the
// fixture.
class ZipArchiveWriterTest : public ::testing::Test {
protected:
    // Writes a source file and returns its path. Sources share the folder with the archive, so a
    // name should be used once per test and not be "out" or "out.zip".
    QString source(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        WriteFile(path, bytes);
        return path;
    }
    QString archivePath() const { return dir_.filePath(QStringLiteral("out.zip")); }
    // Lists the part files still lying beside the archive; hidden files are included so that a
    // name with a leading dot would not escape the check.
    QStringList partFiles() const {
        QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeIf([](const QString& name) { return !IsPartFileName(name); });
        return names;
    }
    // Extracts every member of the archive (by default out.zip) into a new folder "out" and
    // returns it.
    QString extractAll(const QString& archive = {}) {
        const QString out = dir_.filePath(QStringLiteral("out"));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a QString.
        EXPECT_TRUE(QDir().mkpath(out));
        TZipForge zip;
        zip.FileName = archive.isEmpty() ? archivePath() : archive;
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
        // All three files have been added, but the final name must not exist before Commit().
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
    // Shows that real compression took place: a deflate stream of stored blocks would pass the
    // method check above but not this one.
    EXPECT_LT(stat.comp_size, stat.size / 2);
    zip_discard(zip);
}

TEST_F(ZipArchiveWriterTest, AnyNumberOfThreadsWritesTheSameBytesThatEveryReaderReads) {
    constexpr auto kChunk = static_cast<qsizetype>(kDeflateChunkSize);
    // The sizes sit on both sides of a chunk boundary, with an empty member, a last chunk of odd
    // length and a name outside ASCII. The map sorts by name, and that order is used for the
    // sources, the archive and the expected listing alike.
    const std::map<QByteArray, QByteArray> members = {
        {"empty.dat", {}},
        {"one.dat", "x"},
        {"below a chunk.dat", Content(kChunk - 1)},
        {"one chunk.dat", Noise(kChunk, 1)},
        {"above a chunk.dat", Content(kChunk + 1)},
        {"sub/noise.bin", Noise(3 * kChunk + 12'345, 2)},
        {"sub/text \xC3\xA9t\xC3\xA9.txt", Content(2 * kChunk + 7) + Noise(70'000, 3)},
        {"zeros.bin", QByteArray(5 * kChunk, '\0')},
    };
    int n = 0;
    std::vector<std::pair<QString, QString>> sources;
    for (const auto& [name, bytes] : members) {
        sources.emplace_back(source(QStringLiteral("source%1").arg(n++), bytes),
                             QString::fromUtf8(name));
    }
    // The first member (by name) is executable.
    ASSERT_EQ(::chmod(QFile::encodeName(sources[0].first).constData(), 0755), 0);
    // Holds the archive made with one thread, the reference for the other counts. Emptiness can
    // mean "not set yet" because even an archive without members has an end record.
    QByteArray first;
    for (const int threads : {1, 2, 3, 16}) {
        const QString path = dir_.filePath(QStringLiteral("threads%1.zip").arg(threads));
        ZipArchiveWriter writer(path, threads);
        for (const auto& [from, name] : sources) {
            writer.AddFile(from, name);
        }
        writer.Commit();
        if (first.isEmpty()) {
            first = ReadFile(path);
        } else {
            EXPECT_EQ(ReadFile(path), first) << threads << " threads";
        }
    }
    // One archive is enough for the other readers, as the loop has compared it byte for byte with
    // the rest.
    const QString path = dir_.filePath(QStringLiteral("threads16.zip"));
    EXPECT_EQ(LibzipMembers(path), members);

    const testing::ProcessRun unzip = testing::RunProcess(QStringLiteral("unzip"), {"-t", path});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.outText().toStdString();
    EXPECT_TRUE(unzip.out.contains("No errors detected")) << unzip.outText().toStdString();

    // Python's reader prints each member's name and SHA-256 after reading it whole.
    const testing::ProcessRun python = testing::RunProcess(
        QStringLiteral("python3"), {"-c",
                                    "import hashlib, sys, zipfile\n"
                                    "z = zipfile.ZipFile(sys.argv[1])\n"
                                    "assert z.testzip() is None\n"
                                    "for i in z.infolist():\n"
                                    "    print(i.filename, hashlib.sha256(z.read(i)).hexdigest(), "
                                    "oct(i.external_attr >> 16))\n",
                                    path});
    ASSERT_EQ(python.exitCode, 0) << python.errText().toStdString();
    // Python lists members in directory order, which is the order of the AddFile() calls and so of
    // the map. The upper 16 bits of external_attr hold the Unix mode, where 0o100000 marks a
    // regular file: 0755 on the first source becomes 0o100755.
    QString expected;
    for (const auto& [name, bytes] : members) {
        expected += QString::fromUtf8(name) + u' ' +
                    QString::fromLatin1(
                        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) +
                    (name == members.begin()->first ? u" 0o100755\n"_qs : u" 0o100644\n"_qs);
    }
    EXPECT_EQ(python.outText(), expected);

    // The checker's own component: executable bits come through.
    const QString out = extractAll(path);
    for (const auto& [from, name] : sources) {
        EXPECT_EQ(ReadFile(out + u'/' + name), ReadFile(from)) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(out + u'/' + sources[0].second).isExecutable());
    EXPECT_FALSE(QFileInfo(out + QStringLiteral("/one.dat")).isExecutable());
}

// Random chunks go in as stored blocks (deflate would find nothing in them); bytes that look
// random a byte at a time but repeat within deflate's window are still deflated.
TEST_F(ZipArchiveWriterTest, RandomBytesAreStoredAndRepeatsStillDeflate) {
    constexpr auto kChunk = static_cast<qsizetype>(kDeflateChunkSize);
    const QByteArray noise = Noise(3 * kChunk, 5);
    // The 16 KiB block repeats at a distance well inside deflate's 32 KiB window, so each copy can
    // refer to the one before, though every block by itself is noise.
    const QByteArray repeated = Noise(16 * 1024, 6).repeated(3 * kChunk / (16 * 1024));
    // Text, noise, text, one chunk each: storing or deflating has to be settled for less than a
    // whole member.
    const QByteArray mixed = Content(kChunk) + Noise(kChunk, 7) + Content(kChunk);
    {
        ZipArchiveWriter writer(archivePath(), 4);
        writer.AddFile(source(QStringLiteral("noise"), noise), QStringLiteral("noise.bin"));
        writer.AddFile(source(QStringLiteral("repeated"), repeated),
                       QStringLiteral("repeated.bin"));
        writer.AddFile(source(QStringLiteral("mixed"), mixed), QStringLiteral("mixed.bin"));
        writer.Commit();
    }
    const std::map<QByteArray, QByteArray> expected = {
        {"noise.bin", noise}, {"repeated.bin", repeated}, {"mixed.bin", mixed}};
    EXPECT_EQ(LibzipMembers(archivePath()), expected);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archivePath()).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    const auto compressed = [zip](const char* name) {
        zip_stat_t stat;
        EXPECT_EQ(zip_stat(zip, name, 0, &stat), 0) << name;
        return static_cast<qsizetype>(stat.comp_size);
    };
    // Stored blocks cost 5 bytes in 64 KiB, and each chunk's flush 5 more.
    EXPECT_LE(compressed("noise.bin"), noise.size() + noise.size() / 10'000 + 64);
    // Stored, this member would keep its full size, so staying under a twentieth proves that the
    // repeats were found.
    EXPECT_LT(compressed("repeated.bin"), repeated.size() / 20);
    // The noise chunk costs about its full size, which leaves a quarter of a chunk for both text
    // chunks. Storing the whole member would take three chunks.
    EXPECT_LT(compressed("mixed.bin"), kChunk + kChunk / 4);
    zip_discard(zip);
}

// A sparse source just over 4 GiB: its sizes need zip64 fields in both headers, and the member
// after it still reads.
TEST_F(ZipArchiveWriterTest, AMemberOver4GiBGetsZip64Sizes) {
    // Above 4,294,967,295, the largest value a 32-bit size field can hold.
    constexpr qint64 kHuge = (qint64{4} << 30) + 3 * static_cast<qint64>(kDeflateChunkSize) + 5;
    const QString huge = dir_.filePath(QStringLiteral("huge"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Extending the file leaves a hole where the file system allows it, so the 4 GiB take
        // little disk space. The three bytes written at kHuge - 3 end exactly at kHuge.
        ASSERT_TRUE(file.resize(kHuge - 3));
        ASSERT_TRUE(file.seek(kHuge - 3));
        ASSERT_EQ(file.write("end"), 3);
    }
    {
        ZipArchiveWriter writer(archivePath());
        writer.AddFile(huge, QStringLiteral("huge.bin"));
        writer.AddFile(source(QStringLiteral("after"), "after"), QStringLiteral("after.txt"));
        writer.Commit();
    }
    QFile::remove(huge);
    // Only after.txt is read whole; finding it shows that its offset is right behind the huge
    // member.
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.file_size)\n"
        "print(z.read('after.txt'))\n");
    const testing::ProcessRun python = testing::RunProcess(
        QStringLiteral("python3"), {QStringLiteral("-c"), script, archivePath()});
    ASSERT_EQ(python.exitCode, 0) << python.errText().toStdString();
    EXPECT_EQ(python.outText(), QStringLiteral("huge.bin %1\nafter.txt 5\nb'after'\n").arg(kHuge));

    // libzip finds the sizes in the zip64 fields (inflating all of it would take seconds; the
    // chunks' CRCs combine as in the smaller members).
    int error = 0;
    zip_t* zip =
        zip_open(QFile::encodeName(archivePath()).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(zip, nullptr) << error;
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(zip, "huge.bin", 0, &stat), 0);
    EXPECT_EQ(stat.size, static_cast<zip_uint64_t>(kHuge));
    // The zeros shrink to less than a hundredth, under about 43 MB, so it is the uncompressed size
    // that passes the 32-bit limit here, not the offset of after.txt.
    EXPECT_LT(stat.comp_size, stat.size / 100);
    zip_discard(zip);
}

TEST_F(ZipArchiveWriterTest, AnEarlierArchiveStaysUntilCommitAndAfterAFailure) {
    WriteFile(archivePath(), "earlier archive");
    const QString vanishing = source(QStringLiteral("gone"), "soon gone");
    {
        // This writer leaves its scope without Commit(), which must discard its work.
        ZipArchiveWriter writer(archivePath());
        writer.AddFile(source(QStringLiteral("a"), "a"), QStringLiteral("a.dat"));
    }
    EXPECT_EQ(ReadFile(archivePath()), "earlier archive");
    {
        ZipArchiveWriter writer(archivePath());
        writer.AddFile(vanishing, QStringLiteral("gone.dat"));
        // Removed after AddFile() has accepted it: Commit() still needs the source, and its
        // failure must reach the caller as an exception.
        ASSERT_TRUE(QFile::remove(vanishing));
        EXPECT_THROW(writer.Commit(), EZipError);
    }
    EXPECT_EQ(ReadFile(archivePath()), "earlier archive");
    // Covers both writers, the abandoned one and the one that failed.
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(ZipArchiveWriterTest, RefusesUnsafeNamesDuplicatesAndMissingSources) {
    ZipArchiveWriter writer(archivePath());
    const QString file = source(QStringLiteral("a"), "a");
    // Empty, climbing, absolute, backslashed, dotted, drive-prefixed, with a trailing slash and
    // with a doubled one. The source is valid each time, so only the name can cause the refusal.
    for (const char* name : {"", "../a.dat", "/a.dat", "sub\\a.dat", "sub/../a.dat", "./a.dat",
                             "C:a.dat", "sub/", "sub//a.dat"}) {
        EXPECT_THROW(writer.AddFile(file, QString::fromUtf8(name)), EZipError) << name;
    }
    // A plain name is still accepted after all the refusals, so a rejected AddFile() does not
    // spoil the writer. The same name a second time is an error, not a replacement.
    writer.AddFile(file, QStringLiteral("a.dat"));
    EXPECT_THROW(writer.AddFile(file, QStringLiteral("a.dat")), EZipError);
    EXPECT_THROW(writer.AddFile(dir_.filePath(QStringLiteral("missing")), QStringLiteral("b.dat")),
                 EFOpenError);
    // A folder exists but cannot serve as a source, and is refused like a missing file.
    EXPECT_THROW(writer.AddFile(dir_.path(), QStringLiteral("c.dat")), EFOpenError);
    // The constructor itself fails when the target folder is missing, before any source is read.
    EXPECT_THROW(ZipArchiveWriter(dir_.filePath(QStringLiteral("missing/out.zip"))), EFCreateError);
}

TEST_F(ZipArchiveWriterTest, AnEmptyArchiveOpens) {
    ZipArchiveWriter writer(archivePath());
    writer.Commit();
    // 22 bytes is an end of central directory record without a comment, and nothing else.
    EXPECT_EQ(ReadFile(archivePath()).size(), 22);
    extractAll();
}

TEST_F(ZipArchiveWriterTest, MoreThan65535MembersGetZip64Records) {
    const QString file = source(QStringLiteral("a"), "same");
    {
        ZipArchiveWriter writer(archivePath());
        // The classic end record counts members in 16 bits, so 66,000 does not fit. One source
        // serves them all, since only member names have to differ.
        for (int i = 0; i < 66'000; ++i) {
            writer.AddFile(file, QStringLiteral("m%1.dat").arg(i));
        }
        writer.Commit();
    }
    TZipForge zip;
    zip.FileName = archivePath();
    zip.BaseDir = dir_.path();
    // The last member added. A count cut to 16 bits would give 66,000 - 65,536 = 464, and a reader
    // trusting it would stop long before this name.
    zip.FileMasks = {QStringLiteral("m65999.dat")};
    zip.OpenArchive();
    zip.ExtractFiles();
    EXPECT_EQ(ReadFile(dir_.filePath(QStringLiteral("m65999.dat"))), "same");
}

}  // namespace
}  // namespace corvana
