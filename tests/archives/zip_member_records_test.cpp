/*
 * Builds central directories from invented member records and reads them back with
 * ReadCentralDirectory(), comparing every entry. No member data exists: only the sizes and offsets
 * are counted up, so archives of several GiB cost nothing.
 */
#include "archives/zip_member_records.h"

#include "archives/zip_central_directory.h"
#include "archives/zip_records.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

// The central directory of members past 4 GiB (sizes and offsets) and of 65,535 members or
// more, as the writer makes it, reads back through the member-range reader.
TEST(ZipMemberRecords, Zip64FieldsReadBackWhereSizesOffsetsOrTheCountNeedThem) {
    // 0xffff is the lowest count that needs zip64, because the 16-bit field uses that value as its
    // marker; 2 keeps the count ordinary while sizes and offsets are large.
    for (const std::uint64_t count : {std::uint64_t{2}, std::uint64_t{0xffff}}) {
        std::vector<zip::MemberRecord> members;
        std::uint64_t offset = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            zip::MemberRecord member;
            member.name = "m" + QByteArray::number(static_cast<qulonglong>(i));
            member.crc = static_cast<std::uint32_t>(i * 2654435761u);
            // The first member is 5 GiB, packed to 9 << 29 bytes, 4.5 GiB. Every later member is
            // small but starts beyond 4 GiB, so it needs zip64 for its offset alone.
            member.size = i == 0 ? (std::uint64_t{5} << 30) : 100;
            member.compressedSize = i == 0 ? (std::uint64_t{9} << 29) : 60;
            // Set before LocalHeader() is measured below, since it decides whether the header
            // carries zip64 sizes and the next offset depends on its length.
            member.localZip64 = zip::NeedsLocalZip64(member.size);
            member.localOffset = offset;
            offset +=
                static_cast<std::uint64_t>(zip::LocalHeader(member).size()) + member.compressedSize;
            members.push_back(member);
        }
        QByteArray tail;
        for (const zip::MemberRecord& member : members) {
            tail.append(zip::CentralEntry(member));
        }
        // Taken before the end records are appended, as they are not part of the directory's size.
        const auto centralSize = static_cast<std::uint64_t>(tail.size());
        tail.append(zip::EndRecords(count, offset, centralSize));
        const std::uint64_t archiveSize = offset + static_cast<std::uint64_t>(tail.size());

        const CentralDirectoryRead read = ReadCentralDirectory(zip::Bytes(tail), archiveSize);
        ASSERT_EQ(read.outcome, CentralDirectoryRead::Outcome::Read) << read.error.toStdString();
        EXPECT_EQ(read.directory.offset, offset);
        EXPECT_EQ(read.directory.size, centralSize);
        ASSERT_EQ(read.directory.entries.size(), members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            const ZipDirectoryEntry& entry = read.directory.entries[i];
            EXPECT_EQ(entry.rawName, members[i].name);
            EXPECT_EQ(entry.localHeaderOffset, members[i].localOffset) << i;
            EXPECT_EQ(entry.compressedSize, members[i].compressedSize) << i;
            EXPECT_EQ(entry.uncompressedSize, members[i].size) << i;
            EXPECT_EQ(entry.crc, members[i].crc) << i;
            EXPECT_EQ(entry.method, 8);
        }
    }
}

}  // namespace
}  // namespace corvana
