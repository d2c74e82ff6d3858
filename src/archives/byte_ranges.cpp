/*
 * Reads and writes the texts of HTTP byte ranges and merges lists of ranges. The header texts are
 * inclusive at both ends while ByteRange ends one past its last byte, so the conversion happens
 * where the text is built. Refused input comes back as an empty optional, and no state is kept
 * between calls.
 */
#include "archives/byte_ranges.h"

#include <algorithm>

namespace corvana {
namespace {

// Digits only, at most 16 of them (kLargestOffset has 16): no sign, space or overflow.
std::optional<std::uint64_t> Number(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 16) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(QByteArrayView value) {
    if (!value.startsWith("bytes ")) {
        return std::nullopt;
    }
    const QByteArrayView rest = value.sliced(6);
    const qsizetype dash = rest.indexOf('-');
    const qsizetype slash = rest.indexOf('/');
    // A missing slash gives -1, which is below the dash found, so it is refused here too. In
    // "bytes 0-99/200" the dash is at 1 and the slash at 4 of the rest, giving 0, 99 and 200.
    if (dash < 0 || slash < dash) {
        return std::nullopt;
    }
    const auto first = Number(rest.first(dash));
    const auto last = Number(rest.sliced(dash + 1, slash - dash - 1));
    const auto total = Number(rest.sliced(slash + 1));
    if (!first || !last || !total || *first > *last || *last >= *total || *total > kLargestOffset) {
        return std::nullopt;
    }
    return ContentRange{*first, *last, *total};
}

QByteArray RangeFromValue(std::uint64_t first) {
    return "bytes=" + QByteArray::number(first) + '-';
}

QByteArray RangeValue(const ByteRange& range) {
    return "bytes=" + QByteArray::number(range.first) + '-' + QByteArray::number(range.end - 1);
}

QByteArray SuffixRangeValue(std::uint64_t count) {
    return "bytes=-" + QByteArray::number(count);
}

std::optional<std::vector<ByteRange>> JoinRanges(std::vector<ByteRange> ranges, std::uint64_t limit,
                                                 std::uint64_t gap) {
    for (const ByteRange& range : ranges) {
        if (range.first >= range.end || range.end > limit) {
            return std::nullopt;
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges) {
        // The first test must come first: the subtraction is unsigned and would wrap on
        // overlapping ranges. With gap 10, 0..100 and 105..200 join into 0..200, since 105 - 100
        // is 5.
        if (!joined.empty() &&
            (range.first <= joined.back().end || range.first - joined.back().end <= gap)) {
            // A range inside the previous one must not shorten it: 0..100 followed by 20..50 stays
            // 0..100.
            joined.back().end = std::max(joined.back().end, range.end);
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

}  // namespace corvana
