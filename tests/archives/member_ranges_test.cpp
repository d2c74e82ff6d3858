/*
 * Checks how rows and a central directory become a plan of byte ranges, and which HTTP response
 * heads may supply those bytes. The planning tests build archives in memory, read their
 * directories and compare the chosen entries, each entry's extent and the joined ranges to
 * request. Some then alter offsets in a copy of the directory to provoke a refusal. The response
 * tests need no archive: the size and validator accepted with the tail are what later range
 * responses must match.
 */
#include "archives/member_ranges.h"

#include "archives/zip_records.h"
#include "support/zip_fixtures.h"
#include "support/zip_hand_made.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::HandMadeZip;
using testing::ZipBytes;
using testing::ZipMember;
using testing::ZipMethod;

// The whole archive serves as the tail, so its length doubles as the archive size and the offsets
// found count from the archive's first byte.
ZipCentralDirectory DirectoryOf(const QByteArray& archive) {
    const CentralDirectoryRead read =
        ReadCentralDirectory(zip::Bytes(archive), static_cast<std::uint64_t>(archive.size()));
    EXPECT_EQ(read.outcome, CentralDirectoryRead::Outcome::Read) << read.error.toStdString();
    return read.directory;
}

// The plan holds indexes into directory.entries, so it has meaning only with the directory it was
// made from. The names keep the plan's order, which the tests compare too.
QStringList Names(const ZipCentralDirectory& directory, const MemberRangePlan& plan) {
    QStringList names;
    for (const std::size_t entry : plan.entries) {
        names << directory.entries[entry].name;
    }
    return names;
}

TEST(PlanMemberRanges, TakesTheMembersInstallationTakesForTheRows) {
    const ZipCentralDirectory directory = DirectoryOf(ZipBytes({
        {.name = QStringLiteral("Tools.DLL"), .data = "1"},
        {.name = QStringLiteral("bin/tools.dll"), .data = "2"},
        {.name = QStringLiteral("bin/")},
        {.name = QStringLiteral("other.txt"), .data = "3"},
        {.name = QStringLiteral("docs/readme.txt"), .data = "4"},
        {.name = QStringLiteral("readme.txt.bak"), .data = "5"},
    }));
    struct Case {
        QStringList rows;
        QStringList expected;
    };
    // A row without a folder matches the file name in any folder, one with a folder only that
    // path, and case is ignored in both. Results follow the directory rather than the rows:
    // other.txt and *.dll give the two DLLs first. The row bin does not take the folder entry
    // bin/. Rows that match nothing, or no rows, give an empty plan and not a refusal.
    const Case cases[] = {
        // Both: installation extracts every member of that file name, the last one winning.
        {{"tools.dll"}, {"Tools.DLL", "bin/tools.dll"}},
        {{"BIN/TOOLS.DLL"}, {"bin/tools.dll"}},
        {{"readme.txt"}, {"docs/readme.txt"}},
        {{"*.txt"}, {"other.txt", "docs/readme.txt"}},
        {{"other.txt", "readme.txt"}, {"other.txt", "docs/readme.txt"}},
        {{"other.txt", "*.dll"}, {"Tools.DLL", "bin/tools.dll", "other.txt"}},
        {{"readme.txt.BAK", "sub/missing.txt"}, {"readme.txt.bak"}},
        {{"bin"}, {}},
        {{"missing.dll"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const std::optional<MemberRangePlan> plan = PlanMemberRanges(directory, c.rows);
        ASSERT_TRUE(plan);
        EXPECT_EQ(Names(directory, *plan), c.expected) << c.rows.join(u',').toStdString();
        // extents[i] belongs to entries[i], so the two lists must keep the same length.
        EXPECT_EQ(plan->entries.size(), plan->extents.size());
    }
}

TEST(PlanMemberRanges, ReachesToTheNextMemberAndJoinsNeighbours) {
    std::vector<ZipMember> members;
    for (int i = 0; i < 5; ++i) {
        members.push_back({.name = QStringLiteral("m%1").arg(i),
                           .data = QByteArray(100 * (i + 1), 'a'),
                           .method = ZipMethod::Stored});
    }
    const ZipCentralDirectory directory = DirectoryOf(ZipBytes(members));
    // The local header offset of member i. Taking expected bounds from the directory spares the
    // test from knowing how many header bytes libzip writes.
    const auto at = [&](int i) {
        return directory.entries[static_cast<std::size_t>(i)].localHeaderOffset;
    };
    const std::optional<MemberRangePlan> plan = PlanMemberRanges(directory, {"m4", "m1", "m2"});
    ASSERT_TRUE(plan);
    // Extents come in archive order although m4 was asked for first. m4 is the last member, so it
    // ends where the central directory begins.
    EXPECT_EQ(plan->extents,
              (std::vector<ByteRange>{{at(1), at(2)}, {at(2), at(3)}, {at(4), directory.offset}}));
    // m1 ends exactly where m2 starts, so they share a range, while m3, not asked for, separates
    // them from m4.
    EXPECT_EQ(plan->ranges, (std::vector<ByteRange>{{at(1), at(3)}, {at(4), directory.offset}}));
    EXPECT_EQ(plan->bytes(), (at(3) - at(1)) + (directory.offset - at(4)));

    // The permitted gap equals m3's full length, which shows that the limit is inclusive. Only the
    // ranges merge; the extents stay apart, so m3's bytes can still be told from the wanted ones.
    const std::optional<MemberRangePlan> joined =
        PlanMemberRanges(directory, {"m4", "m1", "m2"}, at(4) - at(3));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->ranges, (std::vector<ByteRange>{{at(1), directory.offset}}));
    EXPECT_EQ(joined->extents, plan->extents);
}

TEST(PlanMemberRanges, BoundsAMemberFollowedByOtherBytesByItsLongestHeaderAndDescriptor) {
    const QByteArray data(300, 'x');
    const ZipCentralDirectory directory = DirectoryOf(HandMadeZip({
        {.name = "a.dat", .data = data, .gapAfter = 100000},
        {.name = "b.dat", .data = data, .dataDescriptor = true, .gapAfter = 100000},
        {.name = "c.dat", .data = data},
    }));
    const std::optional<MemberRangePlan> plan = PlanMemberRanges(directory, {"a.dat", "b.dat"});
    ASSERT_TRUE(plan);
    const std::uint64_t a = directory.entries[0].localHeaderOffset;
    const std::uint64_t b = directory.entries[1].localHeaderOffset;
    // The directory doesn't give the length of the local extra field, so its maximum of 65535 is
    // assumed: 30 + 5 + 65535 + 300 = 65870 bytes for a.dat. The next header lies 100335 bytes on,
    // so this bound is the nearer one. b.dat adds 24 for the longest descriptor: signature 4, CRC
    // 4 and two 8-byte sizes.
    EXPECT_EQ(plan->extents, (std::vector<ByteRange>{{a, a + 30 + 5 + 0xffff + 300},
                                                     {b, b + 30 + 5 + 0xffff + 300 + 24}}));
}

TEST(PlanMemberRanges, RefusesMembersThatShareBytesOrLeaveTheArchive) {
    ZipCentralDirectory directory = DirectoryOf(HandMadeZip({
        {.name = "a.dat", .data = QByteArray(300, 'x')},
        {.name = "b.dat", .data = QByteArray(300, 'y')},
    }));
    ZipCentralDirectory shared = directory;
    // Two members now start at the same byte, so no extent could belong to just one of them.
    shared.entries[1].localHeaderOffset = shared.entries[0].localHeaderOffset;
    EXPECT_FALSE(PlanMemberRanges(shared, {"*"}));
    ZipCentralDirectory outside = directory;
    // A header at the directory's own offset leaves no room for the member before the directory.
    outside.entries[1].localHeaderOffset = outside.offset;
    EXPECT_FALSE(PlanMemberRanges(outside, {"b.dat"}));
    // The unaltered directory does give a plan, so the refusals above come from the changed
    // offsets alone.
    EXPECT_TRUE(PlanMemberRanges(directory, {"*"}));
}

TEST(TailOfResponse, TakesOnlyTheArchivesLastBytesUnderAValidator) {
    // The last position in Content-Range is inclusive, so 100-199 of 200 reaches the archive's
    // final byte. The validator keeps the quotes of the ETag.
    const DownloadResponseHead tail{
        .status = 206, .contentRange = "bytes 100-199/200", .etag = "\"v1\""};
    const std::optional<ArchiveTail> taken = TailOfResponse(tail);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, 100u);
    EXPECT_EQ(taken->archiveSize, 200u);
    EXPECT_EQ(taken->validator, "\"v1\"");
    // Each head after the first two lacks one thing the tail needs: a known total size, a strong
    // ETag, an ETag at all, or status 206. The second stops one byte before the end. A weak ETag,
    // marked W/, does not promise identical bytes, so pieces from separate responses could not be
    // joined on its word.
    const DownloadResponseHead others[] = {
        {.status = 200, .contentLength = 200, .etag = "\"v1\""},  // the whole archive
        {.status = 206, .contentRange = "bytes 100-198/200", .etag = "\"v1\""},
        {.status = 206, .contentRange = "bytes 100-199/*", .etag = "\"v1\""},
        {.status = 206, .contentRange = "bytes 100-199/200", .etag = "W/\"v1\""},
        {.status = 206, .contentRange = "bytes 100-199/200"},
        {.status = 416},
    };
    for (const DownloadResponseHead& head : others) {
        EXPECT_FALSE(TailOfResponse(head)) << head.contentRange.toStdString();
    }
}

TEST(IsRangeOfSameArchive, WantsExactlyTheRangeOfTheSameArchive) {
    const ArchiveTail tail{.first = 100, .archiveSize = 200, .validator = "\"v1\""};
    // The end is exclusive, whereas the header's last position is inclusive: {10, 20} is answered
    // by bytes 10-19.
    const ByteRange asked{10, 20};
    struct Case {
        DownloadResponseHead head;
        bool same;
    };
    // The refused 206 responses differ from the accepted one in a single respect: ETag, total
    // size, range or the absence of an ETag. Even 0-199, which contains the bytes asked for, is
    // refused because its body would start at the wrong offset.
    const Case cases[] = {
        {{.status = 206, .contentRange = "bytes 10-19/200", .etag = "\"v1\""}, true},
        {{.status = 206, .contentRange = "bytes 10-19/200", .etag = "\"v2\""}, false},
        {{.status = 206, .contentRange = "bytes 10-19/201", .etag = "\"v1\""}, false},
        {{.status = 206, .contentRange = "bytes 10-18/200", .etag = "\"v1\""}, false},
        {{.status = 206, .contentRange = "bytes 0-199/200", .etag = "\"v1\""}, false},
        {{.status = 200, .contentLength = 200, .etag = "\"v2\""}, false},
        {{.status = 206, .contentRange = "bytes 10-19/200"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRangeOfSameArchive(c.head, asked, tail), c.same)
            << c.head.contentRange.toStdString() << " " << c.head.etag.toStdString();
    }
}

}  // namespace
}  // namespace corvana
