#pragma once

#include <QByteArray>

#include <cstdint>

namespace corvana::zip {

// What the local header and the central directory say of one deflated member.
struct MemberRecord {
    QByteArray name;  // UTF-8, "/"-separated
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0;
    std::int64_t modified = 0;  // seconds since 1970
    unsigned permissions = 0644;
    bool localZip64 = false;  // the local header carries both sizes in a zip64 extra
};

// True when a member of this size needs room for zip64 sizes in its local header: the deflate
// of incompressible bytes grows a little, so a margin below 4 GiB counts too.
bool NeedsLocalZip64(std::uint64_t size);
// The local header; its length depends only on the name and localZip64.
QByteArray LocalHeader(const MemberRecord& member);
// The central directory entry, with zip64 fields for what does not fit in 32 bits.
QByteArray CentralEntry(const MemberRecord& member);
// The end records after a central directory of entries at centralOffset, centralSize long: the
// zip64 end record and its locator first where a count or an offset needs them.
QByteArray EndRecords(std::uint64_t entries, std::uint64_t centralOffset,
                      std::uint64_t centralSize);

}  // namespace corvana::zip
