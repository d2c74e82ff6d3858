#pragma once

#include "archives/byte_ranges.h"
#include "archives/download_response.h"
#include "archives/zip_central_directory.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvana {

// The bytes to fetch for some members of an archive, and where each member lies in them.
struct MemberRangePlan {
    // The chosen entries of the directory, in directory order (the order installation takes
    // them in, which decides between two members of one file name).
    std::vector<std::size_t> entries;
    // Per chosen entry, in the same order: from its local header to the next member's (or the
    // directory's) start, at most header, name, the longest extra field, data and the longest
    // data descriptor. Holds the local header, whose extra field only it tells, and all after.
    std::vector<ByteRange> extents;
    // What to request: the extents joined, one request each, in archive order.
    std::vector<ByteRange> ranges;

    // The bytes that ranges ask for.
    std::uint64_t bytes() const;
};

// The members that installing rowNames takes from the archive (each name matched as the
// installation matches its mask: a plain name against every member's file-name part, letter
// case ignored; folders never), with the ranges that hold them. Extents lying at most joinGap
// bytes apart are fetched in one range. Nothing when a range would leave the archive's members
// or two members would share bytes (a directory not read by ReadCentralDirectory).
std::optional<MemberRangePlan> PlanMemberRanges(const ZipCentralDirectory& directory,
                                                const QStringList& rowNames,
                                                std::uint64_t joinGap = 0);

// An archive's last bytes as the response to the tail request (Range: SuffixRangeValue(
// kZipTailRequest)) brought them.
struct ArchiveTail {
    std::uint64_t first = 0;        // where the tail starts in the archive
    std::uint64_t archiveSize = 0;  // the whole archive's
    QByteArray validator;           // to send as If-Range with every later range request
};

// The tail a response brings: a 206 of the archive's last bytes with a validator
// (ResumeValidator). Nothing for anything else; a 200 then brings the whole archive, to be
// taken as a plain download.
std::optional<ArchiveTail> TailOfResponse(const DownloadResponseHead& head);

// True when a response to the request for asked (Range: RangeValue(asked), If-Range: the
// tail's validator) brings exactly those bytes of the archive the tail came from: 206, that
// range, the same size and validator. Anything else: fetch the whole archive instead.
bool IsRangeOfSameArchive(const DownloadResponseHead& head, const ByteRange& asked,
                          const ArchiveTail& tail);

}  // namespace corvana
