#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace corvana {

// One member as the archive's central directory states it.
struct ZipDirectoryEntry {
    QString name;        // decoded as the installation decodes it
    QByteArray rawName;  // as stored
    std::uint64_t localHeaderOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    QByteArray record;  // the whole central entry as found, for a new directory
    // Where in record the local header's offset is stored: 4 bytes, or 8 inside the zip64 extra.
    qsizetype offsetAt = 42;
    int offsetWidth = 4;
};

// An archive's central directory, in its order.
struct ZipCentralDirectory {
    std::uint64_t archiveSize = 0;
    std::uint64_t offset = 0;  // where the directory starts; every member lies before it
    std::uint64_t size = 0;
    std::vector<ZipDirectoryEntry> entries;
};

// The first request for an archive's directory: its last bytes, the end record with the
// longest comment it can have.
inline constexpr std::uint64_t kZipTailRequest = 0x10000 + 22;
// Larger directories are refused (the archive is then fetched whole).
inline constexpr std::uint64_t kMaxCentralDirectoryBytes = std::uint64_t{16} << 20;
// A local archive's directory is read whole into memory: larger ones are refused.
inline constexpr std::uint64_t kMaxLocalCentralDirectoryBytes = std::uint64_t{256} << 20;
// Bounds the tail a caller may be asked for in all: directory, zip64 end record, end record.
inline constexpr std::uint64_t kMaxZipTailBytes =
    kMaxCentralDirectoryBytes + 0x10000 + 12 + 20 + kZipTailRequest;

struct CentralDirectoryRead {
    enum class Outcome {
        Read,      // directory holds the archive's members
        NeedMore,  // fetch bytes needFrom .. (start of the tail - 1), put them before the tail
                   // and read again
        Invalid,   // not a directory this reader takes: fetch the whole archive
    };
    Outcome outcome = Outcome::Invalid;
    ZipCentralDirectory directory = {};
    std::uint64_t needFrom = 0;
    QString error = {};
};

// What the directory is read for.
enum class DirectoryUse {
    // Fetching members by ranges: the names must be UTF-8 without control characters and no
    // extra field may name them otherwise (installation could decode them otherwise), the
    // directory at most kMaxCentralDirectoryBytes.
    MemberRanges,
    // Checking an archive on disk before it is installed from: names are compared as stored
    // bytes (the extraction decodes them itself), zero bytes may follow the end record (block
    // padding), the directory at most kMaxLocalCentralDirectoryBytes.
    LocalArchive,
};

// Reads the central directory from tail, the last tail.size() bytes of an archive of
// archiveSize bytes. Strict: one disk, counts and sizes that agree, the directory ending where
// the end records start, every member inside the archive before the directory and none
// overlapping another, for MemberRanges stored members of equal sizes, names as use takes them.
// NeedMore asks for strictly earlier bytes each time, for MemberRanges never more than
// kMaxZipTailBytes in all.
CentralDirectoryRead ReadCentralDirectory(std::span<const unsigned char> tail,
                                          std::uint64_t archiveSize,
                                          DirectoryUse use = DirectoryUse::MemberRanges);

}  // namespace corvana
