/*
 * Finds, checks and lists an archive's central directory from the archive's last bytes.
 * ReadCentralDirectory has ReadPlace find the end record, or the zip64 one through its locator,
 * then walks the directory with ReadEntry and ReadExtras and compares the members' ranges in
 * MembersAreApart. When the bytes given start too late, the answer is NeedMore and the caller
 * calls again with a longer tail; nothing is kept between calls, so each begins anew at the end
 * record. Positions are offsets in the archive, which Tail turns into places in the bytes at hand.
 */
#include "archives/zip_central_directory.h"

#include "archives/byte_ranges.h"
#include "archives/zip_records.h"

#include <QStringDecoder>

#include <algorithm>
#include <numeric>
#include <optional>

namespace corvana {
namespace {

using Outcome = CentralDirectoryRead::Outcome;
using namespace corvana::zip;

CentralDirectoryRead Invalid(const QString& why) {
    return {.outcome = Outcome::Invalid, .error = why};
}

CentralDirectoryRead NeedMore(std::uint64_t from) {
    return {.outcome = Outcome::NeedMore, .needFrom = from};
}

// What the end records say of the directory.
struct DirectoryPlace {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t end = 0;  // where the end records start
};

// The tail with positions in the archive.
class Tail {
public:
    // bytes must not be longer than the archive, or start_ would wrap; ReadCentralDirectory checks
    // that first.
    Tail(std::span<const unsigned char> bytes, std::uint64_t archiveSize)
        : bytes_(bytes), start_(archiveSize - bytes.size()) {}
    std::uint64_t start() const { return start_; }
    // Subtracts instead of adding at and count, since a sum of numbers read from the archive could
    // wrap. With the last 100 of 1000 bytes, start is 900: 50 bytes at 950 are held, 51 are not.
    bool holds(std::uint64_t at, std::uint64_t count) const {
        return at >= start_ && at - start_ <= bytes_.size() &&
               bytes_.size() - (at - start_) >= count;
    }
    std::span<const unsigned char> at(std::uint64_t position) const {
        return bytes_.subspan(static_cast<std::size_t>(position - start_));
    }

private:
    std::span<const unsigned char> bytes_;
    std::uint64_t start_;
};

// True when the end record at at with its comment leaves nothing after it that use does not
// take: a local archive may end in zeros (what a block-padding writer such as bsdtar on a
// pipe adds), a fetched one must end with the comment.
bool EndsTheArchive(const Tail& tail, std::uint64_t at, std::uint64_t archiveSize,
                    DirectoryUse use) {
    // The comment's length is the last field of the fixed 22 bytes. In an archive of 1000 bytes, a
    // record at 978 without a comment ends it; one at 968 leaves 10 bytes, which LocalArchive
    // takes if all are zero.
    const std::uint64_t end = at + kEndSize + Read16(tail.at(at), 20);
    if (end == archiveSize) {
        return true;
    }
    if (use == DirectoryUse::MemberRanges || end > archiveSize) {
        return false;
    }
    const auto rest = tail.at(end).first(static_cast<std::size_t>(archiveSize - end));
    return std::all_of(rest.begin(), rest.end(), [](unsigned char byte) { return byte == 0; });
}

// Where the end record starts: the last signature whose comment ends the archive.
std::optional<std::uint64_t> FindEnd(const Tail& tail, std::uint64_t archiveSize,
                                     DirectoryUse use) {
    if (archiveSize < kEndSize) {
        return std::nullopt;
    }
    // Comment and zero padding share this range, so the search stays short however large the
    // archive is.
    const std::uint64_t lowest =
        archiveSize - kEndSize - std::min<std::uint64_t>(kLargestComment, archiveSize - kEndSize);
    // Starts one too high because the test compares before it lowers at: the first position tried
    // is the last with room for an end record, the lowest is tried as well, and at is not used
    // after wrapping at 0.
    for (std::uint64_t at = archiveSize - kEndSize + 1; at-- > std::max(lowest, tail.start());) {
        const auto bytes = tail.at(at);
        if (Read32(bytes, 0) == kEndSignature && EndsTheArchive(tail, at, archiveSize, use)) {
            return at;
        }
    }
    return std::nullopt;
}

// The zip64 end record's view of the directory; Invalid, NeedMore or Read with place filled.
CentralDirectoryRead ReadEnd64(const Tail& tail, std::uint64_t locatorAt, DirectoryPlace& place) {
    const auto locator = tail.at(locatorAt);
    const std::uint64_t recordAt = Read64(locator, 8);
    if (Read32(locator, 4) != 0 || Read32(locator, 16) > 1) {
        return Invalid(QStringLiteral("the archive spans several disks"));
    }
    // Comparing the positions first keeps the subtractions from wrapping. The upper limit bounds
    // how much NeedMore can ask for below.
    if (recordAt > locatorAt || locatorAt - recordAt < kEnd64Size ||
        locatorAt - recordAt > kEnd64Size + 0x10000) {
        return Invalid(QStringLiteral("the zip64 end record is out of place"));
    }
    if (!tail.holds(recordAt, locatorAt - recordAt)) {
        return NeedMore(recordAt);
    }
    const auto record = tail.at(recordAt);
    // The record's size field leaves out the 12 bytes of the signature and itself, so a record of
    // 56 bytes states 44. The record must reach exactly to the locator, and its count for this
    // disk must equal the total.
    if (Read32(record, 0) != kEnd64Signature || Read64(record, 4) != locatorAt - recordAt - 12 ||
        Read32(record, 16) != 0 || Read32(record, 20) != 0 ||
        Read64(record, 24) != Read64(record, 32)) {
        return Invalid(QStringLiteral("the zip64 end record does not fit its locator"));
    }
    place = {.entries = Read64(record, 32),
             .offset = Read64(record, 48),
             .size = Read64(record, 40),
             .end = recordAt};
    return {.outcome = Outcome::Read};
}

// The end records' view of the directory.
CentralDirectoryRead ReadPlace(const Tail& tail, std::uint64_t archiveSize, DirectoryUse use,
                               DirectoryPlace& place) {
    const std::optional<std::uint64_t> endAt = FindEnd(tail, archiveSize, use);
    if (!endAt) {
        // The longest end record is 22 bytes and a comment of 65535, 65557 in all, one less than
        // the request. For an archive of 100000 bytes, a tail starting after 34443 may have missed
        // it; with an earlier start there is none to find.
        const std::uint64_t lowest = archiveSize - std::min(archiveSize, kZipTailRequest - 1);
        return tail.start() > lowest ? NeedMore(lowest)
                                     : Invalid(QStringLiteral("no end of central directory"));
    }
    const auto end = tail.at(*endAt);
    // A zip64 locator sits right before the end record. Until those bytes are at hand the end
    // record's own numbers cannot be used, because the zip64 record would replace them.
    if (*endAt >= kEnd64LocatorSize && !tail.holds(*endAt - kEnd64LocatorSize, kEnd64LocatorSize)) {
        // As much again: a small directory then comes with the zip64 records.
        return NeedMore(*endAt - std::min<std::uint64_t>(*endAt, kZipTailRequest));
    }
    if (*endAt >= kEnd64LocatorSize &&
        Read32(tail.at(*endAt - kEnd64LocatorSize), 0) == kEnd64LocatorSignature) {
        return ReadEnd64(tail, *endAt - kEnd64LocatorSize, place);
    }
    if (Read16(end, 4) != 0 || Read16(end, 6) != 0 || Read16(end, 8) != Read16(end, 10)) {
        return Invalid(QStringLiteral("the archive spans several disks"));
    }
    place = {.entries = Read16(end, 10),
             .offset = Read32(end, 16),
             .size = Read32(end, 12),
             .end = *endAt};
    return {.outcome = Outcome::Read};
}

// Names the installation would read otherwise (another code page, a path in an extra field)
// are refused rather than guessed.
std::optional<QString> DecodedName(const QByteArray& raw) {
    for (const char c : raw) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and names
        // outside ASCII would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;
        }
    }
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. The decoding runs on conversion to QString, so hasError has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(raw);
    if (decoder.hasError() || raw.isEmpty()) {
        return std::nullopt;
    }
    return name;
}

// Takes the extra fields of a central entry: the zip64 values in place of the fields that say
// 0xffffffff, and where the offset is kept.
bool ReadExtras(std::span<const unsigned char> extra, qsizetype extraAt, ZipDirectoryEntry& entry,
                DirectoryUse use) {
    bool zip64Seen = false;
    std::size_t at = 0;
    // Each field is a 2-byte id, a 2-byte size and that many bytes of data. A remainder too short
    // for this makes the entry malformed.
    while (at < extra.size()) {
        if (extra.size() - at < 4) {
            return false;
        }
        const std::uint16_t id = Read16(extra, at);
        const std::size_t size = Read16(extra, at + 2);
        if (extra.size() - at - 4 < size ||
            (id == kUnicodePathExtraId && use == DirectoryUse::MemberRanges)) {
            return false;
        }
        if (id == kZip64ExtraId) {
            if (zip64Seen) {
                return false;
            }
            zip64Seen = true;
            std::size_t field = at + 4;
            // The field holds 8-byte values just for the sizes and offset that say 0xffffffff, in
            // a fixed order, so a value that is not wide takes no room. The bound is the end of
            // this field, not of all extras; bytes left over in it are ignored.
            const auto take = [&](std::uint64_t& value) {
                if (value != kNo32) {
                    return true;
                }
                if (field + 8 > at + 4 + size) {
                    return false;
                }
                value = Read64(extra, field);
                field += 8;
                return true;
            };
            // Worked out before take overwrites the markers. With a 5-byte name, this field first
            // and all three values wide, the offset lies at 4 + 16 = 20 in the extras and at 46 +
            // 5 + 20 = 71 in the record.
            const bool offsetWide = entry.localHeaderOffset == kNo32;
            const std::size_t offsetField = field + (entry.uncompressedSize == kNo32 ? 8 : 0) +
                                            (entry.compressedSize == kNo32 ? 8 : 0);
            if (!take(entry.uncompressedSize) || !take(entry.compressedSize) ||
                !take(entry.localHeaderOffset)) {
                return false;
            }
            if (offsetWide) {
                entry.offsetAt = extraAt + static_cast<qsizetype>(offsetField);
                entry.offsetWidth = 8;
            }
        }
        at += 4 + size;
    }
    // 0xffffffff says "in the zip64 extra": without one, the value is unknown.
    return zip64Seen || (entry.uncompressedSize != kNo32 && entry.compressedSize != kNo32 &&
                         entry.localHeaderOffset != kNo32);
}

// One central entry at the start of bytes; its length, or 0 when it is malformed.
std::size_t ReadEntry(std::span<const unsigned char> bytes, ZipDirectoryEntry& entry,
                      DirectoryUse use) {
    if (bytes.size() < kCentralEntrySize || Read32(bytes, 0) != kCentralEntrySignature) {
        return 0;
    }
    const std::size_t nameLength = Read16(bytes, 28);
    const std::size_t extraLength = Read16(bytes, 30);
    // The fixed 46 bytes, then name, extras and comment. All must lie within bytes before any part
    // is read. A valid length is at least 46, so it cannot be mistaken for the 0 of a malformed
    // entry.
    const std::size_t length = kCentralEntrySize + nameLength + extraLength + Read16(bytes, 32);
    if (bytes.size() < length) {
        return 0;
    }
    entry.flags = Read16(bytes, 8);
    entry.method = Read16(bytes, 10);
    entry.crc = Read32(bytes, 16);
    // Any of these three may still be the 0xffffffff marker; ReadExtras replaces it here, while
    // record keeps the bytes as found.
    entry.compressedSize = Read32(bytes, 20);
    entry.uncompressedSize = Read32(bytes, 24);
    entry.localHeaderOffset = Read32(bytes, 42);
    entry.rawName = QByteArray(reinterpret_cast<const char*>(bytes.data()) + kCentralEntrySize,
                               static_cast<qsizetype>(nameLength));
    entry.record =
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(length));
    const std::uint16_t disk = Read16(bytes, 34);
    const qsizetype extraAt = static_cast<qsizetype>(kCentralEntrySize + nameLength);
    if (disk != 0 || !ReadExtras(bytes.subspan(static_cast<std::size_t>(extraAt), extraLength),
                                 extraAt, entry, use)) {
        return 0;
    }
    if (use == DirectoryUse::LocalArchive) {
        // Malformed bytes become replacement characters, so different names can look alike here;
        // rawName tells them apart.
        entry.name = QString::fromUtf8(entry.rawName);  // for messages only
        return length;
    }
    const std::optional<QString> name = DecodedName(entry.rawName);
    if (!name) {
        return 0;
    }
    entry.name = *name;
    return length;
}

// Every member's local header and data before the directory, none reaching into the next.
bool MembersAreApart(const ZipCentralDirectory& directory) {
    // Indexes are sorted and not the entries, which must stay in the directory's order; that order
    // need not follow the members' positions.
    std::vector<std::size_t> order(directory.entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return directory.entries[a].localHeaderOffset < directory.entries[b].localHeaderOffset;
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ZipDirectoryEntry& entry = directory.entries[order[i]];
        const std::uint64_t next = i + 1 < order.size()
                                       ? directory.entries[order[i + 1]].localHeaderOffset
                                       : directory.offset;
        // Both stated values are bounded before they are added. The sum is the least a member
        // takes, as the length of its local extra field is not known here. A member at 0 with a
        // 5-byte name and 100 bytes of data needs 30 + 5 + 100 = 135, so the next may start at 135
        // but not at 134. Two members at one offset fail, gaps pass.
        if (entry.localHeaderOffset > kLargestOffset || entry.compressedSize > kLargestOffset ||
            entry.localHeaderOffset + kLocalHeaderSize + entry.rawName.size() +
                    entry.compressedSize >
                next) {
            return false;
        }
    }
    return true;
}

}  // namespace

CentralDirectoryRead ReadCentralDirectory(std::span<const unsigned char> tail,
                                          std::uint64_t archiveSize, DirectoryUse use) {
    if (tail.size() > archiveSize || archiveSize > kLargestOffset) {
        return Invalid(QStringLiteral("the tail does not fit the archive's size"));
    }
    const Tail bytes(tail, archiveSize);
    DirectoryPlace place;
    if (CentralDirectoryRead read = ReadPlace(bytes, archiveSize, use, place);
        read.outcome != Outcome::Read) {
        return read;
    }
    const std::uint64_t largest = use == DirectoryUse::MemberRanges
                                      ? kMaxCentralDirectoryBytes
                                      : kMaxLocalCentralDirectoryBytes;
    // Checked before NeedMore, so that an oversized directory is not asked for. The directory must
    // end exactly where the end records start, which also refuses an archive with bytes put in
    // front and its offsets left unchanged. The count is bounded for the reserve below: 100 bytes
    // hold at most 100 / 46 = 2 entries.
    if (place.size > largest || place.offset > place.end ||
        place.end - place.offset != place.size || place.entries > place.size / kCentralEntrySize) {
        return Invalid(QStringLiteral("the central directory is out of place or too large"));
    }
    if (!bytes.holds(place.offset, place.size)) {
        return NeedMore(place.offset);
    }
    CentralDirectoryRead read{.outcome = Outcome::Read};
    ZipCentralDirectory& directory = read.directory;
    directory.archiveSize = archiveSize;
    directory.offset = place.offset;
    directory.size = place.size;
    directory.entries.reserve(static_cast<std::size_t>(place.entries));
    // Cut to the stated size, so that an entry cannot run on into the end records.
    auto rest = bytes.at(place.offset).first(static_cast<std::size_t>(place.size));
    for (std::uint64_t i = 0; i < place.entries; ++i) {
        ZipDirectoryEntry entry;
        const std::size_t length = ReadEntry(rest, entry, use);
        if (length == 0) {
            return Invalid(QStringLiteral("central entry %1 is malformed").arg(i));
        }
        // A local archive's extraction refuses such a member itself, the others still go in.
        if (use == DirectoryUse::MemberRanges && entry.method == kStoredMethod &&
            entry.compressedSize != entry.uncompressedSize) {
            return Invalid(QStringLiteral("stored member %1 has two sizes").arg(entry.name));
        }
        rest = rest.subspan(length);
        directory.entries.push_back(std::move(entry));
    }
    // A count that is too small leaves bytes here; one that is too large has already failed in
    // ReadEntry on an empty rest. An archive without members passes with a directory of size 0.
    if (!rest.empty()) {
        return Invalid(QStringLiteral("the central directory holds more than its entries"));
    }
    if (!MembersAreApart(directory)) {
        return Invalid(QStringLiteral("members overlap or leave the archive"));
    }
    return read;
}

}  // namespace corvana
