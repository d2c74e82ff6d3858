/*
 * Builds a smaller zip archive from byte ranges fetched out of a larger one, without holding the
 * members in memory. The constructor lays the planned members back to back in a part file; Feed
 * cuts arriving bytes into gaps and member pieces, and take writes each piece and checks the
 * member's local header and data descriptor as they pass. Ranges may be fed in turns, but the
 * bytes of one range must come in order. Finish, called once everything has arrived, adds the
 * directory and end records, reads the result back and only then commits it under the archive's
 * path.
 */
#include "archives/member_range_assembler.h"

#include "archives/part_files.h"
#include "archives/zip_consistency.h"
#include "archives/zip_records.h"
#include "core/errors.h"
#include "platform/file_system.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <numeric>

namespace corvana {

using namespace corvana::zip;

// One planned member: where it lies in the archive and in the new one, and what of it was
// checked.
struct MemberRangeAssembler::Member {
    // Points into directory_.entries, which must therefore stay unchanged; newDirectory also
    // derives the entry's index from this pointer.
    const ZipDirectoryEntry* entry = nullptr;
    ByteRange extent;
    std::uint64_t newOffset = 0;
    std::uint64_t seen = 0;          // bytes of the extent taken
    QByteArray header;               // the local header while it arrives
    std::uint64_t headerLength = 0;  // known once its fixed part is in
    bool headerChecked = false;
    QByteArray descriptor;  // the data descriptor while it arrives
    bool done = false;      // header and descriptor checked
};

// How far one range has come.
struct MemberRangeAssembler::Cursor {
    ByteRange range;
    std::uint64_t next = 0;        // position in the archive of its next byte
    std::vector<Member*> members;  // the members inside it, by offset
    std::size_t member = 0;        // the first one not yet complete
};

// Plans the new layout before any byte arrives. The part file is made in the archive's own folder,
// where Finish commits it.
MemberRangeAssembler::MemberRangeAssembler(const QString& archivePath,
                                           ZipCentralDirectory directory, MemberRangePlan plan)
    : archivePath_(archivePath),
      directory_(std::move(directory)),
      plan_(std::move(plan)),
      part_(std::make_unique<PartFile>(QFileInfo(archivePath).path(), 0666)) {
    // Indexes are sorted, not the extents, because plan_.entries and plan_.extents run in
    // parallel. Extents 500-700 and 100-250 give the order 1, 0, new offsets 0 and 150, and a
    // dataSize_ of 350.
    std::vector<std::size_t> order(plan_.extents.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return plan_.extents[a].first < plan_.extents[b].first;
    });
    // Sized once, before the cursors take pointers to its elements; growing it later would leave
    // them dangling.
    members_.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        Member& member = members_[i];
        member.entry = &directory_.entries.at(plan_.entries.at(order[i]));
        member.extent = plan_.extents[order[i]];
        member.newOffset = dataSize_;
        dataSize_ += member.extent.size();
    }
    for (const ByteRange& range : plan_.ranges) {
        Cursor cursor{.range = range, .next = range.first, .members = {}, .member = 0};
        for (Member& member : members_) {
            // A member that no range holds whole joins no cursor, gets no bytes and is refused by
            // Finish.
            if (member.extent.first >= range.first && member.extent.end <= range.end) {
                cursor.members.push_back(&member);
            }
        }
        cursors_.push_back(std::move(cursor));
    }
}

MemberRangeAssembler::~MemberRangeAssembler() = default;

void MemberRangeAssembler::Feed(std::size_t range, std::span<const unsigned char> bytes) {
    if (range >= cursors_.size()) {
        throw EZipError(QStringLiteral("No range %1 was planned").arg(range));
    }
    Cursor& cursor = cursors_[range];
    // Written as a subtraction so that it cannot overflow; next never passes the range's end,
    // since this check comes before any byte is taken.
    if (cursor.range.end - cursor.next < bytes.size()) {
        throw EZipError(QStringLiteral("More bytes came than range %1 asked for").arg(range));
    }
    // Each turn handles one gap or one member piece. For a range 100-400 with members at 100-200
    // and 260-400, a single call with 300 bytes takes 100, skips 60 and takes 140.
    while (!bytes.empty()) {
        Member* member =
            cursor.member < cursor.members.size() ? cursor.members[cursor.member] : nullptr;
        if (member == nullptr || cursor.next < member->extent.first) {
            // Between members (a gap joined into the range): not part of the new archive.
            const std::uint64_t skip = std::min<std::uint64_t>(
                bytes.size(), (member ? member->extent.first : cursor.range.end) - cursor.next);
            cursor.next += skip;
            bytes = bytes.subspan(static_cast<std::size_t>(skip));
            continue;
        }
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes.size(), member->extent.end - cursor.next));
        take(*member, bytes.first(count));
        cursor.next += count;
        bytes = bytes.subspan(count);
        if (cursor.next == member->extent.end) {
            ++cursor.member;
        }
    }
}

// Pieces may split a member anywhere, even inside its header, so progress is kept in the member.
// Bytes are written before they are checked, which is harmless because the part file gets the
// archive's name only at the end of Finish.
void MemberRangeAssembler::take(Member& member, std::span<const unsigned char> bytes) {
    const ZipDirectoryEntry& entry = *member.entry;
    writeAt(member.newOffset + member.seen, bytes);
    const std::uint64_t start = member.seen;
    member.seen += bytes.size();
    // Appends what of bytes lies at [from, to) of the member.
    const auto collect = [&](QByteArray& into, std::uint64_t from, std::uint64_t to) {
        // With 20 bytes seen before and a piece of 30, asking for [0, 30) appends only the first
        // 10 bytes of the piece.
        const std::uint64_t first = std::max(from, start);
        const std::uint64_t last = std::min(to, member.seen);
        if (last > first) {
            into.append(reinterpret_cast<const char*>(bytes.data()) + (first - start),
                        static_cast<qsizetype>(last - first));
        }
    };
    if (!member.headerChecked) {
        collect(member.header, 0, kLocalHeaderSize);
        // The header's full length is known only from its fixed part, which holds the name and
        // extra field lengths at 26 and 28. A name of 8 and an extra field of 4 after the 30 fixed
        // bytes make 42.
        if (member.headerLength == 0 && member.header.size() == kLocalHeaderSize) {
            const auto fixed = Bytes(member.header);
            member.headerLength = kLocalHeaderSize + Read16(fixed, 26) + Read16(fixed, 28);
            // The descriptor's window below is found by subtracting the data's end from the
            // extent, which relies on this check.
            if (member.headerLength + entry.compressedSize > member.extent.size()) {
                FailLocalRecords(entry, "longer than the space before the next member");
            }
        }
        // The piece that completed the fixed part may also hold the bytes after it, so they are
        // collected in the same call.
        if (member.headerLength > 0) {
            collect(member.header, kLocalHeaderSize, member.headerLength);
        }
        if (member.headerLength == 0 ||
            static_cast<std::uint64_t>(member.header.size()) < member.headerLength) {
            return;
        }
        CheckLocalHeader(entry, Bytes(member.header));
        member.headerChecked = true;
        // Frees the header's bytes; headerLength stays, as the descriptor's position depends on
        // it.
        member.header = {};
    }
    // Without a descriptor nothing is left to check, though data may still be on its way; Finish
    // therefore compares seen as well as done.
    if (!(entry.flags & kDataDescriptorFlag)) {
        member.done = true;
        return;
    }
    // A header of 42 and data of 100 put the descriptor at 142; in an extent of 158 that leaves at
    // most 16 bytes for it.
    const std::uint64_t dataEnd = member.headerLength + entry.compressedSize;
    const std::uint64_t want =
        std::min<std::uint64_t>(kLargestDataDescriptor, member.extent.size() - dataEnd);
    collect(member.descriptor, dataEnd, dataEnd + want);
    // Waits for the whole window because a descriptor's length varies. The done test keeps later
    // bytes of the extent from repeating the check.
    if (!member.done && static_cast<std::uint64_t>(member.descriptor.size()) == want) {
        if (DataDescriptorLength(entry, Bytes(member.descriptor)) == 0) {
            FailLocalRecords(entry, "data descriptor");
        }
        member.done = true;
    }
}

void MemberRangeAssembler::writeAt(std::uint64_t position, std::span<const unsigned char> bytes) {
    if (bytes.empty()) {
        return;
    }
    // Seeks only when the write does not follow the last one, as when ranges are fed in turns.
    if (position != position_ &&
        fs::Seek(part_->descriptor(), static_cast<std::int64_t>(position), fs::kFromStart) < 0) {
        throw EInOutError(QStringLiteral("Cannot write %1").arg(part_->path()));
    }
    part_->Write(bytes);
    position_ = position + bytes.size();
}

// Counts bytes only; whether the members passed their checks is for Finish to say.
bool MemberRangeAssembler::complete() const {
    return std::all_of(cursors_.begin(), cursors_.end(),
                       [](const Cursor& cursor) { return cursor.next == cursor.range.end; });
}

QByteArray MemberRangeAssembler::newDirectory(std::uint64_t& count) const {
    std::vector<const Member*> byEntry(directory_.entries.size(), nullptr);
    for (const Member& member : members_) {
        // Pointer distance gives the entry's place in the old directory, which turns offset order
        // back into directory order.
        byEntry[static_cast<std::size_t>(member.entry - directory_.entries.data())] = &member;
    }
    QByteArray out;
    count = 0;
    for (const Member* member : byEntry) {  // directory order, as installation reads it
        if (member == nullptr) {
            continue;
        }
        // A copy of the old directory record in which only the member's offset changes.
        QByteArray record = member->entry->record;
        // Never larger than the old offset, so it fits wherever that did.
        Overwrite(record, member->entry->offsetAt, member->newOffset, member->entry->offsetWidth);
        out += record;
        ++count;
    }
    return out;
}

// Any failed check throws before CommitAs, so the file at archivePath is not replaced by an
// archive that does not read back.
void MemberRangeAssembler::Finish(const std::function<void(const QString& bytesPath)>& check) {
    for (const Member& member : members_) {
        if (member.seen != member.extent.size() || !member.done) {
            throw EZipError(QStringLiteral("%1 did not arrive whole").arg(member.entry->name));
        }
    }
    std::uint64_t count = 0;
    QByteArray tail = newDirectory(count);
    const std::uint64_t size = static_cast<std::uint64_t>(tail.size());
    // The largest value of each field is itself the sign to look in the zip64 record, hence >=:
    // 65534 members still fit the plain end record, 65535 do not.
    const bool zip64 = count >= kNo16 || size >= kNo32 || dataSize_ >= kNo32;
    if (zip64) {
        // The zip64 record follows the directory directly: 350 bytes of members and a directory of
        // 120 put it at 470.
        const std::uint64_t recordAt = dataSize_ + size;
        Put(tail, kEnd64Signature, 4);
        // The size field leaves out the 4 bytes of the signature and its own 8.
        Put(tail, kEnd64Size - 12, 8);
        Put(tail, 45, 2);  // made by: 4.5, the version that knows zip64
        Put(tail, 45, 2);
        Put(tail, 0, 4);
        Put(tail, 0, 4);
        Put(tail, count, 8);
        Put(tail, count, 8);
        Put(tail, size, 8);
        Put(tail, dataSize_, 8);
        Put(tail, kEnd64LocatorSignature, 4);
        Put(tail, 0, 4);
        Put(tail, recordAt, 8);
        Put(tail, 1, 4);
    }
    Put(tail, kEndSignature, 4);
    Put(tail, 0, 2);
    Put(tail, 0, 2);
    // Values too large are capped to the marker: 70000 members are written as 65535 here and in
    // full in the zip64 record.
    Put(tail, std::min<std::uint64_t>(count, kNo16), 2);
    Put(tail, std::min<std::uint64_t>(count, kNo16), 2);
    Put(tail, std::min<std::uint64_t>(size, kNo32), 4);
    Put(tail, std::min<std::uint64_t>(dataSize_, kNo32), 4);
    Put(tail, 0, 2);
    writeAt(dataSize_, Bytes(tail));

    // Read back as installation will read it, before it replaces anything.
    QFile written(part_->path());
    if (!written.open(QIODevice::ReadOnly)) {
        throw EInOutError(QStringLiteral("Cannot read %1").arg(part_->path()));
    }
    if (const QString inconsistency = ZipArchiveInconsistency(written); !inconsistency.isEmpty()) {
        throw EZipError(QStringLiteral("The archive of the fetched members does not read back (%1)")
                            .arg(inconsistency));
    }
    int error = 0;
    // A second reading by libzip, which must also find as many entries as were written. When it
    // opens the archive but counts differently, the message below shows error 0.
    zip_t* zip = zip_open(QFile::encodeName(part_->path()).constData(), ZIP_RDONLY, &error);
    const bool readable =
        zip != nullptr && zip_get_num_entries(zip, 0) == static_cast<zip_int64_t>(count);
    if (zip != nullptr) {
        zip_discard(zip);
    }
    if (!readable) {
        throw EZipError(QStringLiteral("The archive of the fetched members does not read back "
                                       "(libzip error %1)")
                            .arg(error));
    }
    // The caller's own check sees the finished bytes under the part's path and can stop the commit
    // by throwing.
    if (check) {
        check(part_->path());
    }
    part_->CommitAs(archivePath_, false);
}

}  // namespace corvana
