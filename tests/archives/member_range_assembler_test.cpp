/*
 * Builds small archives in memory, selects some of their members and checks that an assembler
 * given only the planned byte ranges writes a valid archive of just those members. The central
 * directory yields the plan, the plan's ranges are fed in pieces, and Finish puts the result in
 * place of an earlier file, which must stay intact until then. Results are read back by libzip
 * and, in some tests, by TZipForge too, so the verdict doesn't rest on the assembler's own view.
 * The last two tests feed damaged, surplus or missing bytes and expect EZipError, the earlier file
 * and nothing stray beside it.
 */
#include "archives/member_range_assembler.h"

#include "archives/TZipForge.h"
#include "archives/part_files.h"
#include "archives/zip_records.h"
#include "core/errors.h"
#include "support/temporary_folder.h"
#include "support/zip_fixtures.h"
#include "support/zip_hand_made.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

namespace corvana {
namespace {

using testing::HandMadeMember;
using testing::HandMadeZip;
using testing::TemporaryFolder;
using testing::ZipBytes;
using testing::ZipMember;
using testing::ZipMethod;

const QString kArchive = QStringLiteral("tools.zip");
// Not a zip, so a plain comparison of bytes tells whether the target still holds the earlier file
// or has been replaced.
const QByteArray kEarlier = "an earlier archive";

// Pseudo-random bytes that are the same on every run for one seed and size. The generator's top
// byte is taken because its low bits repeat in short cycles, and such data gives deflate next to
// nothing to shrink, so a member's size in the archive stays close to size.
QByteArray Data(int seed, qsizetype size) {
    QByteArray data(size, '\0');
    quint32 state = static_cast<quint32>(seed) * 2654435761u + 7;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// Hands the reader the whole archive as its tail, so the directory is within reach however long it
// is. A failed read is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value; the caller then goes on with whatever directory the read holds.
ZipCentralDirectory DirectoryOf(const QByteArray& archive) {
    const CentralDirectoryRead read =
        ReadCentralDirectory(zip::Bytes(archive), static_cast<std::uint64_t>(archive.size()));
    EXPECT_EQ(read.outcome, CentralDirectoryRead::Outcome::Read) << read.error.toStdString();
    return read.directory;
}

// Feeds every range from archive in pieces of chunk bytes, the last range first and the
// ranges' pieces interleaved, as several requests in flight deliver them.
void FeedAll(MemberRangeAssembler& assembler, const QByteArray& archive,
             const MemberRangePlan& plan, std::size_t chunk) {
    // next[r] is the archive offset of the first byte of range r not yet fed; it climbs from the
    // range's first to its end, which is exclusive.
    std::vector<std::uint64_t> next;
    for (const ByteRange& range : plan.ranges) {
        next.push_back(range.first);
    }
    // Each pass feeds at most one piece per range and the loop ends after a pass that fed nothing.
    // With ranges of 10 and 4 bytes and pieces of 7, the first pass feeds 4 bytes of range 1 and 7
    // of range 0, the second the last 3 of range 0, and the third stops. A plan without ranges
    // makes no Feed call at all.
    for (bool any = true; any;) {
        any = false;
        // The index is unsigned, so it is tested before it is decremented; a condition of r >= 0
        // would never turn false.
        for (std::size_t r = plan.ranges.size(); r-- > 0;) {
            const std::uint64_t count =
                std::min<std::uint64_t>(chunk, plan.ranges[r].end - next[r]);
            if (count > 0) {
                assembler.Feed(r, zip::Bytes(archive).subspan(next[r], count));
                next[r] += count;
                any = true;
            }
        }
    }
}

// The names libzip reads from the archive at path, in its order; empty when it cannot open it.
QStringList NamesIn(const QString& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory as well, so
    // an archive whose two descriptions of a member differ fails to open here.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr) {
        ADD_FAILURE() << "libzip cannot open it: error " << error;
        return {};
    }
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        names << QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    }
    // Releases the handle without writing anything back; zip_close is for archives that may have
    // been changed.
    zip_discard(zip);
    return names;
}

class MemberRangeAssemblerTest : public ::testing::Test {
protected:
    void SetUp() override { folder.write(kArchive, kEarlier); }
    QString archivePath() const { return folder.filePath(kArchive); }

    // Assembles the members of archive that rows name into kArchive.
    void assemble(const QByteArray& archive, const QStringList& rows, std::size_t chunk) {
        const ZipCentralDirectory directory = DirectoryOf(archive);
        const std::optional<MemberRangePlan> plan = PlanMemberRanges(directory, rows);
        // ASSERT leaves only this helper, not the test that called it, so after a failure here the
        // caller still runs on and finds the earlier file in place.
        ASSERT_TRUE(plan);
        MemberRangeAssembler assembler(archivePath(), directory, *plan);
        FeedAll(assembler, archive, *plan, chunk);
        EXPECT_TRUE(assembler.complete());
        EXPECT_EQ(folder.read(kArchive), kEarlier);
        assembler.Finish();
    }
    // Extracts everything with the installation's component; member name -> bytes.
    std::map<QString, QByteArray> extracted() const {
        // The files are extracted below a folder local to this call, so their bytes are read into
        // the map before it returns. Keys are paths relative to that folder, such as sub/b.dat,
        // which lets a member in a subfolder be told from one at the top.
        TemporaryFolder out;
        TZipForge zip;
        zip.FileName = archivePath();
        zip.BaseDir = out.path();
        zip.Options.OverwriteMode = omAlways;
        zip.FileMasks = {QStringLiteral("*")};
        zip.OnProcessFileFailure = [](TZipForge*, const QString& name, TZFProcessOperation, int,
                                      int, const QString& message, TZFAction&) {
            ADD_FAILURE() << name.toStdString() << ": " << message.toStdString();
        };
        zip.OpenArchive();
        zip.ExtractFiles();
        zip.CloseArchive();
        std::map<QString, QByteArray> files;
        QDirIterator it(out.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[QDir(out.path()).relativeFilePath(path)] =
                out.read(QDir(out.path()).relativeFilePath(path));
        }
        return files;
    }
    // Names of the files beside the archive, hidden ones included, because a temporary file with a
    // leading dot would otherwise go unseen.
    QStringList stray() const {
        QStringList names;
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (name != kArchive) {
                names << name;
            }
        }
        return names;
    }

    TemporaryFolder folder;
};

TEST_F(MemberRangeAssemblerTest, WritesAnArchiveOfExactlyTheMarkedMembersThatInstallationReads) {
    const QByteArray a = Data(1, 70000);
    const QByteArray b = QByteArray(50000, 'b');
    const QByteArray c = Data(3, 1000);
    const QByteArray d = Data(4, 20);
    struct Case {
        const char* what;
        QByteArray archive;
        QStringList rows;
        std::map<QString, QByteArray> expected;
    };
    // The four members pair stored and deflated data with descriptors that have the optional
    // signature and ones that lack it. Without the signature a descriptor starts directly with the
    // CRC, so its fields lie four bytes earlier.
    const std::vector<HandMadeMember> descriptors = {
        {.name = "a.dat", .data = a, .dataDescriptor = true},
        {.name = "b.dat",
         .data = b,
         .deflated = true,
         .dataDescriptor = true,
         .descriptorSignature = false},
        {.name = "c.dat", .data = c, .deflated = true, .dataDescriptor = true},
        {.name = "d.dat", .data = d, .dataDescriptor = true, .descriptorSignature = false},
    };
    // Each case selects a subset, so offsets in the result differ from those in the source and
    // cannot just be copied. In the gaps case, the 70000 bytes after b.dat exceed the 65535 that a
    // local extra field can take, so that member's end cannot simply be the next header. Its extra
    // field is given with an explicit length because it contains a zero byte, at which a C string
    // would end. The final case must yield a valid archive with no members.
    const Case cases[] = {
        {"stored and deflated by libzip",
         ZipBytes({{.name = QStringLiteral("a.dat"), .data = a, .method = ZipMethod::Stored},
                   {.name = QStringLiteral("sub/b.dat"), .data = b},
                   {.name = QStringLiteral("c.dat"), .data = c},
                   {.name = QStringLiteral("d.dat"), .data = d}}),
         {"b.dat", "c.dat", "d.dat"},
         {{"sub/b.dat", b}, {"c.dat", c}, {"d.dat", d}}},
        {"zip64 local headers by libzip",
         ZipBytes({{.name = QStringLiteral("a.dat"), .data = a, .zip64 = true},
                   {.name = QStringLiteral("b.dat"), .data = b, .zip64 = true},
                   {.name = QStringLiteral("c.dat"), .data = c, .zip64 = true}}),
         {"a.dat", "c.dat"},
         {{"a.dat", a}, {"c.dat", c}}},
        {"data descriptors",
         HandMadeZip(descriptors),
         {"a.dat", "b.dat", "d.dat"},
         {{"a.dat", a}, {"b.dat", b}, {"d.dat", d}}},
        {"zip64 everywhere",
         HandMadeZip(
             {{.name = "a.dat", .data = a, .zip64 = true},
              {.name = "b.dat", .data = b, .deflated = true, .dataDescriptor = true, .zip64 = true},
              {.name = "c.dat", .data = c, .zip64 = true}},
             {.zip64End = true}),
         {"b.dat", "c.dat"},
         {{"b.dat", b}, {"c.dat", c}}},
        {"gaps, local extras and a comment",
         HandMadeZip({{.name = "a.dat", .data = a, .gapAfter = 10},
                      {.name = "b.dat",
                       .data = b,
                       .localExtra = QByteArray("\x99\x99\x02\x00xy", 6),
                       .gapAfter = 70000},
                      {.name = "c.dat", .data = c}},
                     {.comment = "a comment"}),
         {"b.dat", "c.dat"},
         {{"b.dat", b}, {"c.dat", c}}},
        {"no member marked", HandMadeZip(descriptors), {"missing.dat"}, {}},
    };
    for (const Case& c : cases) {
        // Pieces of 1 and 7 bytes split headers, names and descriptors at many places, while a
        // piece of 1 << 30 is larger than any range here and delivers each range whole.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 30}) {
            // The archive with gaps is one that is skipped: the 70000 bytes of a.dat and the 70000
            // after b.dat pass the limit by themselves.
            if (chunk == 1 && c.archive.size() > 100000) {
                continue;  // one byte at a time is for the small ones
            }
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(chunk));
            // The previous round's Finish replaced this file, and assemble checks for the earlier
            // bytes just before it calls Finish.
            folder.write(kArchive, kEarlier);
            assemble(c.archive, c.rows, chunk);
            QStringList names;
            for (const auto& [name, bytes] : c.expected) {
                names << name;
            }
            // Expected names come from a map and so are sorted, whereas libzip gives them in
            // archive order: sub/b.dat, c.dat, d.dat becomes c.dat, d.dat, sub/b.dat. Order has a
            // test of its own below.
            QStringList read = NamesIn(archivePath());
            read.sort();
            EXPECT_EQ(read, names);
            EXPECT_EQ(extracted(), c.expected);
            EXPECT_TRUE(stray().isEmpty()) << stray().join(u' ').toStdString();
        }
    }
}

TEST_F(MemberRangeAssemblerTest, KeepsTheDirectorysOrderSoThatTheSameMemberWinsAtInstallation) {
    // The row x.dat takes both members, and when both are installed under that one file name the
    // last wins. In this order that is a/x.dat with "first"; sorting the output by name would put
    // b/x.dat last and install "second" instead.
    const QByteArray archive = ZipBytes({{.name = QStringLiteral("b/x.dat"), .data = "second"},
                                         {.name = QStringLiteral("a/x.dat"), .data = "first"},
                                         {.name = QStringLiteral("y.dat"), .data = "y"}});
    assemble(archive, {"x.dat"}, 1 << 20);
    EXPECT_EQ(NamesIn(archivePath()), (QStringList{"b/x.dat", "a/x.dat"}));
}

TEST_F(MemberRangeAssemblerTest, SkipsTheBytesOfUnmarkedMembersInAJoinedRange) {
    const QByteArray archive = ZipBytes({{.name = QStringLiteral("a.dat"), .data = Data(1, 500)},
                                         {.name = QStringLiteral("b.dat"), .data = Data(2, 500)},
                                         {.name = QStringLiteral("c.dat"), .data = Data(3, 500)}});
    const ZipCentralDirectory directory = DirectoryOf(archive);
    // The third argument is the largest gap that may be bridged; at 1 << 20 it exceeds the whole
    // archive, so b.dat's bytes arrive inside the single range although no row names it.
    const std::optional<MemberRangePlan> plan =
        PlanMemberRanges(directory, {"a.dat", "c.dat"}, 1 << 20);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->ranges.size(), 1u);
    MemberRangeAssembler assembler(archivePath(), directory, *plan);
    // Pieces of 13 bytes don't line up with the members, so some hold the end of one member and
    // the start of the next, and the assembler has to split them.
    FeedAll(assembler, archive, *plan, 13);
    assembler.Finish();
    EXPECT_EQ(NamesIn(archivePath()), (QStringList{"a.dat", "c.dat"}));
    // At least b.dat's 500 bytes of barely compressible data must be missing, and its header and
    // directory entry besides, hence strictly less.
    EXPECT_LT(folder.read(kArchive).size(), archive.size() - 500);
}

TEST_F(MemberRangeAssemblerTest, WritesAZip64EndForMoreThan65535Members) {
    std::vector<ZipMember> members;
    // 0x10001 is 65537, two more than the 16-bit count in the ordinary end record can express. Cut
    // to 16 bits it would read as 1.
    for (int i = 0; i < 0x10001; ++i) {
        members.push_back({.name = QStringLiteral("m%1.dat").arg(i),
                           .data = QByteArray::number(i),
                           .method = ZipMethod::Stored});
    }
    assemble(ZipBytes(members), {"*.dat"}, 1 << 20);
    const QByteArray result = folder.read(kArchive);
    // This is the signature of the zip64 end of central directory record, where the full count is
    // kept.
    EXPECT_NE(result.indexOf(QByteArray("PK\x06\x06", 4)), -1);
    EXPECT_EQ(NamesIn(archivePath()).size(), 0x10001);
    TemporaryFolder out;
    TZipForge zip;
    zip.FileName = archivePath();
    zip.BaseDir = out.path();
    // m65536.dat is the last member, with an index that no longer fits in 16 bits; m7.dat shows
    // that an early one is still found too.
    zip.FileMasks = {QStringLiteral("m65536.dat"), QStringLiteral("m7.dat")};
    zip.OpenArchive();
    zip.ExtractFiles();
    EXPECT_EQ(out.read(QStringLiteral("m65536.dat")), "65536");
    EXPECT_EQ(out.read(QStringLiteral("m7.dat")), "7");
}

TEST_F(MemberRangeAssemblerTest, ALocalHeaderThatDisagreesFallsBackAndLeavesTheEarlierArchive) {
    const QByteArray plain = ZipBytes({{.name = QStringLiteral("a.dat"), .data = Data(1, 300)},
                                       {.name = QStringLiteral("b.dat"), .data = Data(2, 300)}});
    const QByteArray described =
        HandMadeZip({{.name = "a.dat", .data = Data(1, 300), .dataDescriptor = true},
                     {.name = "b.dat", .data = Data(2, 300)}});
    const auto local = [](const QByteArray& archive, int i) {
        return static_cast<qsizetype>(
            DirectoryOf(archive).entries[static_cast<std::size_t>(i)].localHeaderOffset);
    };
    struct Case {
        const char* what;
        QByteArray archive;
        // The edits use the fixed layout of a local header: flags at 6, method at 8, CRC at 14,
        // compressed size at 18, uncompressed size at 22, extra length at 28 and the name from 30.
        // The extra length of 0xff00, or 65280, would put the data's start far beyond this archive
        // of a few hundred bytes.
        std::function<void(QByteArray&, qsizetype)> edit;  // given member 0's local header
    };
    const Case cases[] = {
        {"signature", plain, [](QByteArray& a, qsizetype at) { a[at] = 'X'; }},
        {"name", plain, [](QByteArray& a, qsizetype at) { a[at + 30] = 'z'; }},
        {"method", plain, [](QByteArray& a, qsizetype at) { zip::Overwrite(a, at + 8, 0, 2); }},
        {"flags", plain, [](QByteArray& a, qsizetype at) { zip::Overwrite(a, at + 6, 1, 2); }},
        {"crc", plain,
         [](QByteArray& a, qsizetype at) { a[at + 14] = static_cast<char>(a[at + 14] ^ 1); }},
        {"compressed size", plain,
         [](QByteArray& a, qsizetype at) { zip::Overwrite(a, at + 18, 5, 4); }},
        {"uncompressed size", plain,
         [](QByteArray& a, qsizetype at) { zip::Overwrite(a, at + 22, 5, 4); }},
        {"an extra field reaching into the next member", plain,
         [](QByteArray& a, qsizetype at) { zip::Overwrite(a, at + 28, 0xff00, 2); }},
        {"data descriptor", described,
         [](QByteArray& a, qsizetype at) {
             // Skips the 30-byte header, the 5 letters of a.dat and its 300 stored bytes. With the
             // header at 0 the descriptor starts at 335, and the byte changed is 339, the first of
             // the CRC after the 4-byte signature.
             const qsizetype descriptor = at + 30 + 5 + 300;
             a[descriptor + 4] = static_cast<char>(a[descriptor + 4] ^ 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray archive = c.archive;
        // Only the copy that is fed gets damaged; the plan comes from the untouched archive, so
        // the two disagree just as a server's bytes might disagree with a directory read before.
        c.edit(archive, local(archive, 0));
        const ZipCentralDirectory directory = DirectoryOf(c.archive);  // the directory is sound
        const std::optional<MemberRangePlan> plan = PlanMemberRanges(directory, {"a.dat", "b.dat"});
        ASSERT_TRUE(plan);
        {
            // The assembler lives in its own block so that its destructor has run before the
            // folder is searched for strays. The throw may come from Feed or from Finish, as a
            // descriptor can be compared only once the data before it has arrived.
            MemberRangeAssembler assembler(archivePath(), directory, *plan);
            EXPECT_THROW(
                {
                    FeedAll(assembler, archive, *plan, 5);
                    assembler.Finish();
                },
                EZipError);
        }
        EXPECT_EQ(folder.read(kArchive), kEarlier);
        EXPECT_TRUE(stray().isEmpty());
    }
}

TEST_F(MemberRangeAssemblerTest, RangesThatRunOverOrFallShortAreRefused) {
    const QByteArray archive = ZipBytes({{.name = QStringLiteral("a.dat"), .data = Data(1, 300)},
                                         {.name = QStringLiteral("b.dat"), .data = Data(2, 300)}});
    const ZipCentralDirectory directory = DirectoryOf(archive);
    const std::optional<MemberRangePlan> plan = PlanMemberRanges(directory, {"a.dat"});
    ASSERT_TRUE(plan);
    // Only a.dat is planned, so this is the sole range. b.dat and the directory follow it in the
    // archive, which keeps the span of one byte too many within real data.
    const ByteRange range = plan->ranges.at(0);
    const auto bytes = zip::Bytes(archive);
    {
        MemberRangeAssembler assembler(archivePath(), directory, *plan);
        EXPECT_THROW(assembler.Feed(0, bytes.subspan(range.first, range.size() + 1)), EZipError);
        // Range indexes start at 0, so with one range index 1 is the first that is out of bounds.
        EXPECT_THROW(assembler.Feed(1, bytes.first(1)), EZipError);
    }
    {
        MemberRangeAssembler assembler(archivePath(), directory, *plan);
        // A new assembler, since the one above has already refused input. One byte short of the
        // end, Feed has no reason to object; the shortfall can show only when the caller declares
        // the input finished.
        assembler.Feed(0, bytes.subspan(range.first, range.size() - 1));
        EXPECT_FALSE(assembler.complete());
        EXPECT_THROW(assembler.Finish(), EZipError);
    }
    EXPECT_EQ(folder.read(kArchive), kEarlier);
    EXPECT_TRUE(stray().isEmpty());
}

}  // namespace
}  // namespace corvana
