/*
 * Compares a zip archive's central directory with the local records it points to and reports the
 * first disagreement as text. ZipArchiveInconsistency loads the directory, visits the members in
 * the order of their local headers, and gives CheckMember each one together with the offset where
 * the next begins, which bounds what the member may occupy. CheckMember reads the bytes from the
 * file, while CheckLocalHeader and DataDescriptorLength judge bytes already in memory. The helpers
 * signal a disagreement by throwing EZipError, and ZipArchiveInconsistency turns that into the
 * message it returns.
 */
#include "archives/zip_consistency.h"

#include "archives/zip_records.h"
#include "core/errors.h"

#include <QFile>

#include <algorithm>
#include <numeric>
#include <vector>

namespace corvana {

using namespace corvana::zip;

namespace {

// The local header's sizes, from its zip64 extra where it says 0xffffffff.
bool LocalSizes(std::span<const unsigned char> header, std::uint64_t& compressed,
                std::uint64_t& uncompressed) {
    compressed = Read32(header, 18);
    uncompressed = Read32(header, 22);
    if (compressed != kNo32 && uncompressed != kNo32) {
        return true;
    }
    const std::size_t nameLength = Read16(header, 26);
    // The walk runs to the end of the span, so header must end where the extra field ends; bytes
    // after it would be read as further blocks.
    auto extra = header.subspan(kLocalHeaderSize + nameLength);
    while (extra.size() >= 4) {
        const std::size_t size = Read16(extra, 2);
        if (extra.size() - 4 < size) {
            return false;
        }
        if (Read16(extra, 0) == kZip64ExtraId) {
            std::size_t at = 4;
            // The extra holds the uncompressed size first and the compressed one second, each only
            // where its 32-bit field is saturated. With just the compressed size saturated, its
            // value sits at 4 and 8 bytes suffice; with both, they sit at 4 and 12, and a block of
            // size 8 fails on the second (20 > 12).
            for (std::uint64_t* value : {&uncompressed, &compressed}) {
                if (*value == kNo32) {
                    if (at + 8 > 4 + size) {
                        return false;
                    }
                    *value = Read64(extra, at);
                    at += 8;
                }
            }
            return true;
        }
        extra = extra.subspan(4 + size);
    }
    // A saturated field without a zip64 extra leaves the real size unknown, which counts as a
    // disagreement.
    return false;
}

// bytes of file from at on, count of them or fewer where the file ends first.
QByteArray ReadAt(QFile& file, std::uint64_t at, std::uint64_t count) {
    if (!file.seek(static_cast<qint64>(at))) {
        throw EZipError(QStringLiteral("the archive cannot be read: %1").arg(file.errorString()));
    }
    const QByteArray bytes = file.read(static_cast<qint64>(count));
    // A null result can also mean the end of the file, so it is an error only when the file
    // reports one. A short result is returned as it is, and callers judge the length they got.
    if (bytes.isNull() && count > 0 && file.error() != QFileDevice::NoError) {
        throw EZipError(QStringLiteral("the archive cannot be read: %1").arg(file.errorString()));
    }
    return bytes;
}

// The directory, read from as much of the file's end as it needs.
ZipCentralDirectory ReadDirectory(QFile& file, std::uint64_t size) {
    // The min keeps the subtraction from wrapping: a file smaller than the request is read whole
    // from 0.
    std::uint64_t from = size - std::min(size, kZipTailRequest);
    QByteArray tail = ReadAt(file, from, size - from);
    for (;;) {
        // The tail must run from from to the size taken at the start. This is tested again after
        // each extension, because the offsets handed to the parser are worked out from that size.
        if (static_cast<std::uint64_t>(tail.size()) != size - from) {
            throw EZipError(QStringLiteral("the archive changed while it was read"));
        }
        CentralDirectoryRead read =
            ReadCentralDirectory(Bytes(tail), size, DirectoryUse::LocalArchive);
        if (read.outcome == CentralDirectoryRead::Outcome::Read) {
            return std::move(read.directory);
        }
        // Each retry must start before the present tail, so the loop reads strictly more every
        // time and ends; the size limit bounds the memory it takes.
        if (read.outcome == CentralDirectoryRead::Outcome::Invalid || read.needFrom >= from ||
            size - read.needFrom > kMaxLocalCentralDirectoryBytes + kMaxZipTailBytes) {
            throw EZipError(read.error.isEmpty() ? QStringLiteral("no readable central directory")
                                                 : read.error);
        }
        // Only the missing front part is read: with from at 9000 and needFrom at 7000, 2000 bytes
        // go before those already held.
        tail.prepend(ReadAt(file, read.needFrom, from - read.needFrom));
        from = read.needFrom;
    }
}

// Checks one member's local records, all of which lie before next.
void CheckMember(QFile& file, const ZipDirectoryEntry& entry, std::uint64_t next) {
    // The fixed part comes first because it holds the lengths of the name and extra field, without
    // which the whole header's length is unknown.
    const QByteArray fixed = ReadAt(file, entry.localHeaderOffset, kLocalHeaderSize);
    if (fixed.size() != static_cast<qsizetype>(kLocalHeaderSize)) {
        FailLocalRecords(entry, "no local header");
    }
    const std::uint64_t headerLength =
        kLocalHeaderSize + Read16(Bytes(fixed), 26) + Read16(Bytes(fixed), 28);
    // Two entries with the same offset leave a space of 0 for the first and fail here. Passing
    // this test also keeps next - dataEnd below from wrapping.
    if (next - entry.localHeaderOffset < headerLength + entry.compressedSize) {
        FailLocalRecords(entry, "longer than the space before the next member");
    }
    const QByteArray header = ReadAt(file, entry.localHeaderOffset, headerLength);
    if (static_cast<std::uint64_t>(header.size()) != headerLength) {
        FailLocalRecords(entry, "no local header");
    }
    CheckLocalHeader(entry, Bytes(header));
    if (!(entry.flags & kDataDescriptorFlag)) {
        return;
    }
    const std::uint64_t dataEnd = entry.localHeaderOffset + headerLength + entry.compressedSize;
    // Cut at next, so that bytes of the following member can't complete a descriptor.
    const QByteArray descriptor =
        ReadAt(file, dataEnd, std::min<std::uint64_t>(kLargestDataDescriptor, next - dataEnd));
    if (DataDescriptorLength(entry, Bytes(descriptor)) == 0) {
        FailLocalRecords(entry, "data descriptor");
    }
}

}  // namespace

void FailLocalRecords(const ZipDirectoryEntry& entry, const char* what) {
    throw EZipError(QStringLiteral("the local header of %1 disagrees with the directory (%2)")
                        .arg(entry.name, QLatin1String(what)));
}

void CheckLocalHeader(const ZipDirectoryEntry& entry, std::span<const unsigned char> header) {
    if (Read32(header, 0) != kLocalHeaderSignature) {
        FailLocalRecords(entry, "no local header");
    }
    if (Read16(header, 6) != entry.flags || Read16(header, 8) != entry.method) {
        FailLocalRecords(entry, "flags or method");
    }
    // The four-iterator comparison also fails on names of different length. Raw bytes are
    // compared, so the name's encoding plays no part.
    const auto name = header.subspan(kLocalHeaderSize, Read16(header, 26));
    if (!std::equal(name.begin(), name.end(), entry.rawName.begin(), entry.rawName.end(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
        FailLocalRecords(entry, "name");
    }
    // The flags were found equal above, so the directory's bit speaks for the local header too.
    if (entry.flags & kDataDescriptorFlag) {
        return;  // crc and sizes follow the data
    }
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    if (Read32(header, 14) != entry.crc || !LocalSizes(header, compressed, uncompressed) ||
        compressed != entry.compressedSize || uncompressed != entry.uncompressedSize) {
        FailLocalRecords(entry, "crc or sizes");
    }
}

std::size_t DataDescriptorLength(const ZipDirectoryEntry& entry,
                                 std::span<const unsigned char> bytes) {
    const std::size_t skip =
        bytes.size() >= 4 && Read32(bytes, 0) == kDataDescriptorSignature ? 4 : 0;
    // Without a signature the descriptor takes 12 bytes with 32-bit sizes or 20 with 64-bit ones;
    // a signature adds 4 to either. Too few bytes for a width just rule that width out.
    for (const int width : {4, 8}) {
        const std::size_t length = skip + 4 + 2 * static_cast<std::size_t>(width);
        if (bytes.size() >= length && Read32(bytes, skip) == entry.crc &&
            Read(bytes, skip + 4, width) == entry.compressedSize &&
            Read(bytes, skip + 4 + static_cast<std::size_t>(width), width) ==
                entry.uncompressedSize) {
            return length;
        }
    }
    return 0;
}

QString ZipArchiveInconsistency(QFile& file) {
    try {
        const qint64 size = file.size();
        if (size < 0) {
            return QStringLiteral("the archive cannot be read");
        }
        const ZipCentralDirectory directory = ReadDirectory(file, static_cast<std::uint64_t>(size));
        std::vector<std::size_t> order(directory.entries.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // The directory may list members in another order than the file holds them. Entries at
        // 500, 0 and 200 give the order 1, 2, 0, with 200, 500 and the directory's own offset as
        // their limits. Sorting indices leaves the entries in place.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return directory.entries[a].localHeaderOffset < directory.entries[b].localHeaderOffset;
        });
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint64_t next = i + 1 < order.size()
                                           ? directory.entries[order[i + 1]].localHeaderOffset
                                           : directory.offset;
            CheckMember(file, directory.entries[order[i]], next);
        }
    } catch (const EZipError& error) {
        return error.message();
    }
    return {};
}

}  // namespace corvana
