#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvana {

// Bytes [first, end) of a file.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;

    std::uint64_t size() const { return end - first; }
    bool operator==(const ByteRange&) const = default;
};

// Larger offsets than this are refused wherever they come from outside: no archive reaches them,
// and sums of two stay far from overflowing.
inline constexpr std::uint64_t kLargestOffset = std::uint64_t{1} << 50;

// A Content-Range of a 206 response: bytes first..last (inclusive) of total.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;

    bool operator==(const ContentRange&) const = default;
};

// Parses "bytes FIRST-LAST/TOTAL" strictly (digits only, FIRST <= LAST < TOTAL <=
// kLargestOffset); nothing for any other form, an unknown total ("*") included.
std::optional<ContentRange> ParseContentRange(QByteArrayView value);

// The Range header's value for bytes from first to the end: "bytes=FIRST-".
QByteArray RangeFromValue(std::uint64_t first);
// The Range header's value for one range: "bytes=FIRST-LAST" with LAST = end - 1.
QByteArray RangeValue(const ByteRange& range);
// The Range header's value for the last count bytes: "bytes=-COUNT".
QByteArray SuffixRangeValue(std::uint64_t count);

// The ranges sorted, with those that overlap, touch or lie at most gap bytes apart joined into
// one; nothing when a range is empty or reaches past limit (leaves the file).
std::optional<std::vector<ByteRange>> JoinRanges(std::vector<ByteRange> ranges, std::uint64_t limit,
                                                 std::uint64_t gap = 0);

}  // namespace corvana
