/*
 * Builds the byte records that frame deflated members in a zip archive: local headers, central
 * directory entries and the closing end records. Fields are appended strictly in format order
 * through Put, whose last argument is the field's width in bytes. LocalHeader and CentralEntry
 * take the same MemberRecord and share PutCommonFields, so their flags, method, time stamp and CRC
 * agree. Values too large for their field are replaced by a marker there and written in full in a
 * zip64 record.
 */
#include "archives/zip_member_records.h"

#include "archives/zip_records.h"

#include <algorithm>
#include <ctime>

namespace corvana::zip {
namespace {

constexpr std::uint16_t kDeflatedMethod = 8;
constexpr std::uint16_t kUtf8NameFlag = 1 << 11;
constexpr std::uint16_t kPlainVersion = 20;
constexpr std::uint16_t kZip64Version = 45;
// The high byte names Unix as the host system, which tells readers that the external attributes
// hold a Unix mode.
constexpr std::uint16_t kMadeOnUnix = 3 << 8;
constexpr std::uint64_t kLocalZip64Margin = std::uint64_t{1} << 24;
constexpr unsigned kRegularFileType = 0100000;

struct DosStamp {
    std::uint16_t time = 0;
    std::uint16_t date = (1 << 5) | 1;  // 1980-01-01, the format's first day
};

// The local time of modified in MS-DOS form, as zip and unzip read it.
DosStamp DosTime(std::int64_t modified) {
    const auto seconds = static_cast<std::time_t>(modified);
    std::tm local{};
    // tm_year counts from 1900, so 80 is 1980; earlier or unconvertible times get the default
    // stamp.
    if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
        return {};
    }
    // The year has 7 bits, so anything after 2107 is held at 127.
    const int year = std::min(local.tm_year - 80, 127);
    // Seconds are stored halved to fit 5 bits: 13:45:31 becomes 26624 + 1440 + 15 = 28079 and
    // reads back as 13:45:30.
    return {static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                       (local.tm_sec / 2)),
            static_cast<std::uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

bool IsAscii(const QByteArray& name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// Version needed, flags, method, time, date: the fields both headers share.
void PutCommonFields(QByteArray& out, const MemberRecord& member, bool zip64) {
    const DosStamp stamp = DosTime(member.modified);
    Put(out, zip64 ? kZip64Version : kPlainVersion, 2);
    Put(out, IsAscii(member.name) ? 0 : kUtf8NameFlag, 2);
    Put(out, kDeflatedMethod, 2);
    Put(out, stamp.time, 2);
    Put(out, stamp.date, 2);
    Put(out, member.crc, 4);
}

// The marker value itself counts as too large, since a reader would take it for a pointer to the
// zip64 extra.
std::uint64_t Field32(std::uint64_t value) {
    return value >= kNo32 ? kNo32 : value;
}

}  // namespace

bool NeedsLocalZip64(std::uint64_t size) {
    // The margin is 16 MiB, so sizes from 4278190079 bytes up qualify.
    return size >= kNo32 - kLocalZip64Margin;
}

QByteArray LocalHeader(const MemberRecord& member) {
    QByteArray out;
    Put(out, kLocalHeaderSignature, 4);
    PutCommonFields(out, member, member.localZip64);
    // Both sizes are marked even when they would fit, because the extra below carries both.
    Put(out, member.localZip64 ? kNo32 : member.compressedSize, 4);
    Put(out, member.localZip64 ? kNo32 : member.size, 4);
    Put(out, static_cast<std::uint64_t>(member.name.size()), 2);
    // 4 bytes of id and length plus two 8-byte sizes.
    Put(out, member.localZip64 ? 20 : 0, 2);
    out.append(member.name);
    if (member.localZip64) {
        Put(out, kZip64ExtraId, 2);
        Put(out, 16, 2);
        Put(out, member.size, 8);
        Put(out, member.compressedSize, 8);
    }
    return out;
}

QByteArray CentralEntry(const MemberRecord& member) {
    QByteArray extra;
    // The format fixes this order, and only marked fields may appear. For an offset of 5000000000
    // with small sizes, the extra is that one value, 8 bytes, or 12 with its id and length.
    for (const std::uint64_t value : {member.size, member.compressedSize, member.localOffset}) {
        if (Field32(value) == kNo32) {
            Put(extra, value, 8);
        }
    }
    const bool zip64 = !extra.isEmpty();
    QByteArray out;
    Put(out, kCentralEntrySignature, 4);
    Put(out, kMadeOnUnix | kZip64Version, 2);
    PutCommonFields(out, member, zip64 || member.localZip64);
    Put(out, Field32(member.compressedSize), 4);
    Put(out, Field32(member.size), 4);
    Put(out, static_cast<std::uint64_t>(member.name.size()), 2);
    Put(out, zip64 ? static_cast<std::uint64_t>(extra.size()) + 4 : 0, 2);
    Put(out, 0, 2);  // comment
    Put(out, 0, 2);  // disk
    Put(out, 0, 2);  // internal attributes
    // The mode goes in the upper 16 bits; the mask drops type bits from permissions, so 0644 gives
    // 0x81A40000.
    Put(out, static_cast<std::uint64_t>(kRegularFileType | (member.permissions & 07777)) << 16, 4);
    Put(out, Field32(member.localOffset), 4);
    out.append(member.name);
    if (zip64) {
        Put(out, kZip64ExtraId, 2);
        Put(out, static_cast<std::uint64_t>(extra.size()), 2);
        out.append(extra);
    }
    return out;
}

QByteArray EndRecords(std::uint64_t entries, std::uint64_t centralOffset,
                      std::uint64_t centralSize) {
    QByteArray out;
    // A value equal to its marker needs zip64 as well, hence >=.
    const bool zip64 = entries >= kNo16 || centralOffset >= kNo32 || centralSize >= kNo32;
    if (zip64) {
        const std::uint64_t end64Offset = centralOffset + centralSize;
        Put(out, kEnd64Signature, 4);
        // The stated size leaves out the signature and the size field itself, 4 + 8 bytes.
        Put(out, kEnd64Size - 12, 8);
        Put(out, kMadeOnUnix | kZip64Version, 2);
        Put(out, kZip64Version, 2);
        Put(out, 0, 4);  // this disk
        Put(out, 0, 4);  // the directory's disk
        Put(out, entries, 8);
        Put(out, entries, 8);
        Put(out, centralSize, 8);
        Put(out, centralOffset, 8);
        Put(out, kEnd64LocatorSignature, 4);
        Put(out, 0, 4);
        Put(out, end64Offset, 8);
        Put(out, 1, 4);  // disks
    }
    Put(out, kEndSignature, 4);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, std::min<std::uint64_t>(entries, kNo16), 2);
    Put(out, std::min<std::uint64_t>(entries, kNo16), 2);
    Put(out, Field32(centralSize), 4);
    Put(out, Field32(centralOffset), 4);
    Put(out, 0, 2);  // comment
    return out;
}

}  // namespace corvana::zip
