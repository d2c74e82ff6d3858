/*
 * Decides which bytes of a remote archive to request and whether a response really brings them.
 * Planning takes the directory, picks the entries the rows match, bounds each one's extent by the
 * next local header, and joins nearby extents into ranges. The response checks work around it:
 * TailOfResponse accepts the archive's end and keeps its size and validator, against which
 * IsRangeOfSameArchive later holds each range response.
 */
#include "archives/member_ranges.h"

#include "archives/zip_member_names.h"
#include "archives/zip_records.h"
#include "core/paths.h"

#include <QSet>

#include <algorithm>
#include <numeric>

namespace corvana {
namespace {

// Where each entry's bytes end at the latest: the next local header by offset, else the
// directory.
std::vector<std::uint64_t> NextStarts(const ZipCentralDirectory& directory) {
    const std::size_t count = directory.entries.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return directory.entries[a].localHeaderOffset < directory.entries[b].localHeaderOffset;
    });
    // The entry with the highest offset keeps the directory's start. Offsets 0, 900 and 400 with
    // the directory at 1500 give 400, 1500 and 900.
    std::vector<std::uint64_t> next(count, directory.offset);
    // Written as i + 1 < count because count - 1 would wrap for an empty directory.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        next[order[i]] = directory.entries[order[i + 1]].localHeaderOffset;
    }
    return next;
}

// Which entries the rows take, as installation matches its masks. A plain name can only match
// members of that file name: looked up, so that many rows over many members stay linear.
std::vector<bool> Wanted(const ZipCentralDirectory& directory, const QStringList& rowNames) {
    const std::size_t count = directory.entries.size();
    std::vector<bool> wanted(count, false);
    QStringList patterns;
    QSet<QString> plain;
    for (const QString& row : rowNames) {
        // A row with a folder part is no plain name either, so it goes to the full match.
        const bool literal =
            !row.contains(u'*') && !row.contains(u'?') && FileNamePart(row).size() == row.size();
        if (literal) {
            plain.insert(row.toCaseFolded());
        } else {
            patterns.append(row);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const QString& name = directory.entries[i].name;
        if (IsFolderMember(name)) {
            continue;
        }
        // The look-up only narrows; the match itself is installation's own.
        const bool candidate =
            !patterns.isEmpty() || plain.contains(FileNamePart(name).toCaseFolded());
        // A single pattern row makes every member a candidate, as the look-up knows plain names
        // only.
        wanted[i] = candidate && MemberMatchesMasks(rowNames, name);
    }
    return wanted;
}

}  // namespace

std::uint64_t MemberRangePlan::bytes() const {
    std::uint64_t total = 0;
    for (const ByteRange& range : ranges) {
        total += range.size();
    }
    return total;
}

std::optional<MemberRangePlan> PlanMemberRanges(const ZipCentralDirectory& directory,
                                                const QStringList& rowNames,
                                                std::uint64_t joinGap) {
    MemberRangePlan plan;
    const std::vector<std::uint64_t> next = NextStarts(directory);
    const std::vector<bool> wanted = Wanted(directory, rowNames);
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const ZipDirectoryEntry& entry = directory.entries[i];
        if (!wanted[i]) {
            continue;
        }
        // The local extra field's length is unknown until the header arrives, so its maximum is
        // assumed; the next start then usually cuts this down. Stopping at longest keeps unrelated
        // bytes before a distant next member out of the request.
        const std::uint64_t longest =
            entry.localHeaderOffset + zip::kLocalHeaderSize +
            static_cast<std::uint64_t>(entry.rawName.size()) + zip::kLargestExtra +
            entry.compressedSize +
            ((entry.flags & zip::kDataDescriptorFlag) ? zip::kLargestDataDescriptor : 0);
        plan.entries.push_back(i);
        plan.extents.push_back({entry.localHeaderOffset, std::min(longest, next[i])});
    }
    std::optional<std::vector<ByteRange>> ranges =
        JoinRanges(plan.extents, directory.offset, joinGap);
    if (!ranges) {
        return std::nullopt;
    }
    // Two members sharing bytes (a directory not read strictly) would be written twice.
    std::vector<ByteRange> sorted = plan.extents;
    // Sorts a copy, since plan.extents must stay in step with plan.entries. After sorting,
    // comparing neighbours is enough to find an overlap.
    std::sort(sorted.begin(), sorted.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].first < sorted[i - 1].end) {
            return std::nullopt;
        }
    }
    plan.ranges = std::move(*ranges);
    return plan;
}

std::optional<ArchiveTail> TailOfResponse(const DownloadResponseHead& head) {
    const std::optional<ContentRange> range = ParseContentRange(head.contentRange);
    const QByteArray validator = ResumeValidator(head.etag, head.lastModified);
    // The range must reach the archive's last byte: 900 to 999 of 1000 passes, 900 to 998 does
    // not. Without a validator, later ranges could not be tied to the same archive.
    if (head.status != 206 || !range || range->last + 1 != range->total || validator.isEmpty()) {
        return std::nullopt;
    }
    return ArchiveTail{range->first, range->total, validator};
}

bool IsRangeOfSameArchive(const DownloadResponseHead& head, const ByteRange& asked,
                          const ArchiveTail& tail) {
    const std::optional<ContentRange> range = ParseContentRange(head.contentRange);
    // Content-Range names its last byte while ByteRange ends one past it, so asking for [100, 200)
    // must bring 100 to 199.
    return head.status == 206 && range && range->first == asked.first &&
           range->last + 1 == asked.end && range->total == tail.archiveSize &&
           ResumeValidator(head.etag, head.lastModified) == tail.validator;
}

}  // namespace corvana
