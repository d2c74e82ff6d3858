#pragma once

#include "archives/byte_ranges.h"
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

}  // namespace corvana
