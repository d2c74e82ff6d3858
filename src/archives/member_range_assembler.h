#pragma once

#include "archives/member_ranges.h"
#include "archives/zip_central_directory.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace corvana {

class PartFile;

// Writes a ZIP archive of just the planned members from the fetched ranges: their local
// headers, data and data descriptors as they came, then a new central directory (zip64 where
// needed) that points at them. Each local header and descriptor is checked against the
// directory as it arrives. The archive is written to a part file beside archivePath and
// replaces it only when complete and readable: until then, and after any failure, archivePath
// is as it was.
class MemberRangeAssembler {
public:
    // Starts the archive for archivePath; throws EFCreateError when its folder takes no file.
    MemberRangeAssembler(const QString& archivePath, ZipCentralDirectory directory,
                         MemberRangePlan plan);
    // Discards the archive unless Finish succeeded.
    ~MemberRangeAssembler();
    MemberRangeAssembler(const MemberRangeAssembler&) = delete;
    MemberRangeAssembler& operator=(const MemberRangeAssembler&) = delete;

    // Takes the next bytes of plan.ranges[range]: each range's bytes in order, the ranges in
    // any order, interleaved or not. Throws EZipError when they disagree with the directory or
    // run past the range (fetch the whole archive instead), EInOutError when the disk does not
    // take them.
    void Feed(std::size_t range, std::span<const unsigned char> bytes);
    // True once every range has all its bytes.
    bool complete() const;
    // Writes the directory and puts the archive in place; throws EZipError when a range is
    // short or the result does not read as an archive, EInOutError or EFCreateError when it
    // cannot be written or put in place. check, when given, is called with the written
    // archive's path once it read back, before it replaces anything: what it throws passes
    // through and the earlier archive stays. Callable once.
    void Finish(const std::function<void(const QString& bytesPath)>& check = {});

private:
    struct Member;
    struct Cursor;

    void take(Member& member, std::span<const unsigned char> bytes);
    void writeAt(std::uint64_t position, std::span<const unsigned char> bytes);
    QByteArray newDirectory(std::uint64_t& count) const;

    QString archivePath_;
    ZipCentralDirectory directory_;
    MemberRangePlan plan_;
    std::unique_ptr<PartFile> part_;
    std::vector<Member> members_;  // by offset in the archive
    std::vector<Cursor> cursors_;  // per range
    std::uint64_t dataSize_ = 0;   // of the members' bytes in the new archive
    std::uint64_t position_ = 0;   // of the part file
};

}  // namespace corvana
