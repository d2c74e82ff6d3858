/*
 * Gives ReadCentralDirectory the tails of archives held in memory and checks what it makes of
 * them. Valid archives pass through a loop that plays the download, and their entries are then
 * compared with libzip's reading of the same bytes and with the local headers they point at. Most
 * of the refused ones are copies of a well-formed archive with a few header bytes overwritten in
 * place, so that nothing else moves. Outcome ties it together: NeedMore keeps the loop going, Read
 * and Invalid end it.
 */
#include "archives/zip_central_directory.h"

#include "archives/byte_ranges.h"
#include "archives/zip_records.h"
#include "support/zip_fixtures.h"
#include "support/zip_hand_made.h"

#include <QtEndian>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

namespace corvana {
namespace {

using testing::HandMadeMember;
using testing::HandMadeOptions;
using testing::HandMadeZip;
using testing::ZipBytes;
using testing::ZipMember;
using testing::ZipMethod;
using Outcome = CentralDirectoryRead::Outcome;

// The span owns nothing, so the array has to outlive it.
std::span<const unsigned char> Bytes(const QByteArray& bytes) {
    return zip::Bytes(bytes);
}

// Reads archive's directory as a download would: its last kZipTailRequest bytes first, then
// what the reader asks for. Counts the requests.
CentralDirectoryRead ReadAsFetched(const QByteArray& archive, int* requests = nullptr) {
    const auto size = static_cast<std::uint64_t>(archive.size());
    // The min keeps the subtraction from wrapping below zero: an archive shorter than the request
    // starts at 0 and is handed over whole.
    std::uint64_t start = size - std::min(size, kZipTailRequest);
    int count = 1;
    for (;;) {
        // The reader sees only the bytes from start on, but also gets the full size, which it
        // needs to place that tail within the archive.
        CentralDirectoryRead read =
            ReadCentralDirectory(Bytes(archive).subspan(static_cast<std::size_t>(start)), size);
        if (read.outcome != Outcome::NeedMore) {
            if (requests) {
                *requests = count;
            }
            return read;
        }
        // A new request must reach further back than the last one, and the tail it leads to must
        // stay within the bound.
        EXPECT_LT(read.needFrom, start) << "asks again for what it has";
        EXPECT_LE(size - read.needFrom, kMaxZipTailBytes);
        // A failed EXPECT does not leave the function, so without this return a reader that asks
        // for the same place again would loop forever. The caller then sees NeedMore and fails on
        // the outcome.
        if (read.needFrom >= start) {
            return read;
        }
        start = read.needFrom;
        ++count;
    }
}

// The directory agrees with libzip's reading of the whole archive, and each offset points at a
// local header of the member's name.
void ExpectAsLibzipReadsIt(const QByteArray& archive, const ZipCentralDirectory& directory) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: archive keeps its bytes and must stay alive until
    // the zip is closed.
    zip_source_t* source = zip_source_buffer_create(
        archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0, &error);
    // ZIP_CHECKCONS adds libzip's own consistency checks, so a badly built fixture fails here and
    // is not blamed on the reader. On success the zip owns source, which is why only the zip is
    // closed below.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(zip, nullptr) << zip_error_strerror(&error);
    // Checked before the loop, which uses one index for both lists and so relies on equal length
    // and the same order.
    ASSERT_EQ(zip_get_num_entries(zip, 0), static_cast<zip_int64_t>(directory.entries.size()));
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const ZipDirectoryEntry& entry = directory.entries[i];
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(zip, i, 0, &stat), 0);
        EXPECT_EQ(entry.name, QString::fromUtf8(stat.name));
        EXPECT_EQ(entry.uncompressedSize, stat.size);
        EXPECT_EQ(entry.compressedSize, stat.comp_size);
        EXPECT_EQ(entry.crc, stat.crc);
        EXPECT_EQ(entry.method, stat.comp_method);
        const auto local = Bytes(archive).subspan(entry.localHeaderOffset);
        EXPECT_EQ(zip::Read32(local, 0), zip::kLocalHeaderSignature);
        // A local header has 30 fixed bytes with the name right after them, and the name's length
        // stands at offset 26. The raw bytes are compared, so decoding plays no part.
        EXPECT_EQ(
            QByteArray(reinterpret_cast<const char*>(local.data()) + 30, zip::Read16(local, 26)),
            entry.rawName);
    }
    zip_close(zip);
}

// Repeatable noise that differs by seed and hardly compresses. The unsigned arithmetic wraps on
// purpose, which is well defined.
QByteArray Data(int seed, qsizetype size) {
    QByteArray data(size, '\0');
    quint32 state = static_cast<quint32>(seed) * 2654435761u + 1;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte, because the low bits of such a generator repeat after a few steps;
        // the lowest one merely alternates.
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// Runs each archive through the fetching loop and checks the number of requests as well as the
// entries, so a reader that fetches more often than needed fails even when its result is right.
TEST(ReadCentralDirectory, ReadsTheArchivesOfLibzipAndOfOtherWriters) {
    struct Case {
        const char* what;
        QByteArray archive;
        int requests;
    };
    std::vector<ZipMember> many;
    // An entry takes at least 82 bytes, 46 fixed and a name of 36 or more, so 2000 of them make
    // over 164,000 bytes.
    for (int i = 0; i < 2000; ++i) {  // a directory longer than the first request
        many.push_back({.name = QStringLiteral("folder/member-with-a-long-name-%1.dat").arg(i),
                        .data = Data(i, 3),
                        .method = ZipMethod::Stored});
    }
    // The last field is the number of requests expected. It is 2 where the directory starts before
    // the first tail: with 2000 members, and with a comment of 0xffff bytes, the most its 16-bit
    // length allows, which pushes the directory and the zip64 records that far from the end.
    const Case cases[] = {
        {"stored and deflated",
         ZipBytes({{.name = QStringLiteral("a.dll"), .data = Data(1, 5000)},
                   {.name = QStringLiteral("sub/b.txt"),
                    .data = QByteArray(9000, 'b'),
                    .method = ZipMethod::Stored},
                   {.name = QStringLiteral("folder/")},
                   {.name = QStringLiteral("ä ü.txt"), .data = "x"}}),
         1},
        {"zip64 local headers",
         ZipBytes({{.name = QStringLiteral("a"), .data = Data(2, 100), .zip64 = true},
                   {.name = QStringLiteral("b"), .data = Data(3, 100), .zip64 = true}}),
         1},
        {"empty (libzip writes no file for one)", HandMadeZip({}), 1},
        {"a directory past the first request", ZipBytes(many), 2},
        {"data descriptors",
         HandMadeZip({{.name = "a.dat", .data = Data(4, 700), .dataDescriptor = true},
                      {.name = "b.dat",
                       .data = Data(5, 700),
                       .deflated = true,
                       .dataDescriptor = true,
                       .descriptorSignature = false}}),
         1},
        {"zip64 everywhere",
         HandMadeZip({{.name = "a.dat", .data = Data(6, 300), .zip64 = true},
                      {.name = "b.dat",
                       .data = Data(7, 300),
                       .deflated = true,
                       .dataDescriptor = true,
                       .zip64 = true}},
                     {.zip64End = true}),
         1},
        {"the longest comment and a zip64 end",
         HandMadeZip({{.name = "a.dat", .data = Data(8, 300)}},
                     {.zip64End = true, .comment = QByteArray(0xffff, 'c')}),
         2},
        {"gaps and local extras",
         HandMadeZip({{.name = "a.dat",
                       .data = Data(9, 300),
                       .localExtra = QByteArray("\x99\x99\x04\x00xxxx", 8),
                       .gapAfter = 50},
                      {.name = "b.dat", .data = Data(10, 300)}}),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int requests = 0;
        const CentralDirectoryRead read = ReadAsFetched(c.archive, &requests);
        // ASSERT, because the directory of a failed read is not worth comparing. It ends the whole
        // test, so later cases do not run.
        ASSERT_EQ(read.outcome, Outcome::Read) << read.error.toStdString();
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(read.directory.archiveSize, static_cast<std::uint64_t>(c.archive.size()));
        ExpectAsLibzipReadsIt(c.archive, read.directory);
    }
}

TEST(ReadCentralDirectory, ReadsLibzipsZip64EndOfMoreThan65535Members) {
    std::vector<ZipMember> members;
    // 0x10001 is 65,537, two more than a 16-bit count can hold. The names run from m0 to m65536,
    // so the last one proves that the list was not cut short.
    for (int i = 0; i < 0x10001; ++i) {
        members.push_back(
            {.name = QStringLiteral("m%1").arg(i), .data = "d", .method = ZipMethod::Stored});
    }
    const QByteArray archive = ZipBytes(members);
    const CentralDirectoryRead read = ReadAsFetched(archive);
    ASSERT_EQ(read.outcome, Outcome::Read) << read.error.toStdString();
    ASSERT_EQ(read.directory.entries.size(), members.size());
    EXPECT_EQ(read.directory.entries.back().name, QStringLiteral("m65536"));
}

// A copy of archive changed by edit, with the directory's and end record's places at hand.
struct Places {
    qsizetype central;  // the first central entry
    qsizetype end;      // the end record
};
// Takes the archive by value, so the caller's copy stays as it was and can serve the next case.
// Both places are found before edit runs and hold only while edit keeps the length.
QByteArray Edited(QByteArray archive, const std::function<void(QByteArray&, Places)>& edit) {
    const Places places{testing::CentralDirectoryOffset(archive),
                        archive.lastIndexOf(QByteArray("PK\x05\x06", 4))};
    edit(archive, places);
    return archive;
}
// Writes value over width bytes at position at, counted from the start of the archive.
void Set(QByteArray& bytes, qsizetype at, quint64 value, int width) {
    zip::Overwrite(bytes, at, value, width);
}

TEST(ReadCentralDirectory, RefusesHostileAndDamagedDirectories) {
    // Two members, so that there is a neighbour to overlap, to share an offset with or to leave
    // uncounted.
    const QByteArray good = HandMadeZip(
        {{.name = "a.dat", .data = Data(1, 100)}, {.name = "b.dat", .data = Data(2, 100)}});
    // Only this one has the zip64 end record and its locator, which the last cases change.
    const QByteArray good64 =
        HandMadeZip({{.name = "a.dat", .data = Data(1, 100), .zip64 = true}}, {.zip64End = true});
    // 46 fixed bytes and the five of "a.dat"; a longer first name or an extra field there would
    // move it.
    const qsizetype second = 46 + 5;  // the second central entry, from the first
    struct Case {
        const char* what;
        QByteArray archive;
    };
    // Offsets from p.end lie in the end record: 4 disk, 8 and 10 entry counts, 12 directory size,
    // 16 directory offset, 20 comment length. Offsets from p.central lie in the first entry: 20
    // and 24 sizes, 28 name length, 34 disk, 42 local header offset, 46 name. The two chopped
    // cases lose the whole 22-byte end record, or that and the last 18 bytes of the directory.
    const Case cases[] = {
        {"no end record", good.chopped(22)},
        {"cut inside the directory", good.chopped(40)},
        {"a comment longer than the archive",
         Edited(good, [](QByteArray& a, Places p) { Set(a, p.end + 20, 5, 2); })},
        {"more entries than the directory holds", Edited(good,
                                                         [](QByteArray& a, Places p) {
                                                             // Both counts, for this disk and in total, get the
                                                             // same value, so the refusal cannot come from their
                                                             // disagreeing. 60,000 entries would need at least
                                                             // 2,760,000 bytes, and the directory has 102.
                                                             Set(a, p.end + 8, 60000, 2);
                                                             Set(a, p.end + 10, 60000, 2);
                                                         })},
        {"one entry fewer", Edited(good,
                                   [](QByteArray& a, Places p) {
                                       // The reader has to notice what is left over: one entry
                                       // uses 51 of the 102 bytes.
                                       Set(a, p.end + 8, 1, 2);
                                       Set(a, p.end + 10, 1, 2);
                                   })},
        {"the directory not where it ends",
         Edited(good, [](QByteArray& a, Places p) { Set(a, p.end + 16, p.central - 1, 4); })},
        {"a directory larger than the bound",
         Edited(good, [](QByteArray& a, Places p) { Set(a, p.end + 12, 20u << 20, 4); })},
        {"several disks", Edited(good, [](QByteArray& a, Places p) { Set(a, p.end + 4, 1, 2); })},
        {"a member on another disk",
         Edited(good, [](QByteArray& a, Places p) { Set(a, p.central + 34, 1, 2); })},
        {"a local header past the directory",
         Edited(good, [second](QByteArray& a,
                               Places p) { Set(a, p.central + second + 42, p.central, 4); })},
        {"a member's data reaching into the next", Edited(good,
                                                          [second](QByteArray& a, Places p) {
                                                              // Both sizes change together, since a stored member
                                                              // with two different sizes is refused for that
                                                              // reason, as a later case shows. The member really
                                                              // has 100 bytes, so 150 claims 50 that are not its
                                                              // own.
                                                              Set(a, p.central + 20, 150, 4);
                                                              Set(a, p.central + 24, 150, 4);
                                                          })},
        {"two members at one offset",
         Edited(good,
                [second](QByteArray& a, Places p) { Set(a, p.central + second + 42, 0, 4); })},
        {"overlapping members", testing::OverlappingMembersArchive(100)},
        {"a stored member of two sizes",
         Edited(good, [](QByteArray& a, Places p) { Set(a, p.central + 24, 99, 4); })},
        {"a broken entry signature",
         Edited(good, [second](QByteArray& a, Places p) { Set(a, p.central + second, 0, 4); })},
        {"a name length past the directory",
         Edited(good,
                [second](QByteArray& a, Places p) { Set(a, p.central + second + 28, 900, 2); })},
        {"a control character in a name",
         Edited(good, [](QByteArray& a, Places p) { a[p.central + 46] = '\n'; })},
        {"a name not in UTF-8",
         Edited(good, [](QByteArray& a, Places p) { a[p.central + 46] = '\x81'; })},
        {"an offset said to be in a zip64 extra that is not there",
         Edited(good, [](QByteArray& a, Places p) { Set(a, p.central + 42, 0xffffffff, 4); })},
        {"a name in a Unicode path extra",
         HandMadeZip({{.name = "a.dat",
                       .data = "x",
                       .centralExtra = QByteArray("\x75\x70\x06\x00\x01xxxxx", 10)}})},
        {"an extra field running past its entry",
         HandMadeZip({{.name = "a.dat",
                       .data = "x",
                       .centralExtra = QByteArray("\x99\x99\x09\x00xx", 6)}})},
        {"a zip64 count beyond its directory", Edited(good64,
                                                      [](QByteArray& a, Places p) {
                                                          // The 20-byte locator stands right before the end
                                                          // record, and the 56-byte zip64 end record right
                                                          // before the locator.
                                                          const qsizetype record = p.end - 20 - 56;
                                                          // Again both counts agree. At 46 bytes or more an
                                                          // entry, 2^40 entries would take 46 TiB, so the
                                                          // count must be held against the directory's size
                                                          // before it is used to reserve memory.
                                                          Set(a, record + 24, quint64{1} << 40, 8);
                                                          Set(a, record + 32, quint64{1} << 40, 8);
                                                      })},
        {"a zip64 locator pointing past itself",
         Edited(good64, [](QByteArray& a, Places p) { Set(a, p.end - 20 + 8, p.end, 8); })},
        {"a zip64 directory offset out of place",
         Edited(good64, [](QByteArray& a, Places p) { Set(a, p.end - 20 - 56 + 48, 7, 8); })},
    };
    // EXPECT lets the remaining cases run after a failure. A loop that stopped on NeedMore fails
    // here too, as only Invalid will do.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CentralDirectoryRead read = ReadAsFetched(c.archive);
        EXPECT_EQ(read.outcome, Outcome::Invalid);
        EXPECT_FALSE(read.error.isEmpty());
    }
}

// Calls the reader directly, because ReadAsFetched always passes a tail and a size that belong
// together.
TEST(ReadCentralDirectory, RefusesATailThatDoesNotFitTheSize) {
    const QByteArray good = HandMadeZip({{.name = "a.dat", .data = "x"}});
    // The tail is one byte longer than the archive it is said to end.
    EXPECT_EQ(ReadCentralDirectory(Bytes(good), good.size() - 1).outcome, Outcome::Invalid);
    // Ten bytes are the whole archive here, less than the 22 of an end record, so asking for more
    // would be wrong.
    EXPECT_EQ(ReadCentralDirectory(Bytes(good).first(10), 10).outcome, Outcome::Invalid);
    // The tail is too short to hold an end record, but the size is already past the limit, so the
    // answer must be Invalid and not NeedMore.
    EXPECT_EQ(ReadCentralDirectory(Bytes(good).last(3), kLargestOffset + 1).outcome,
              Outcome::Invalid);
}

}  // namespace
}  // namespace corvana
