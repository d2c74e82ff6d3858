/*
 * Checks, with tables of values, how Content-Range headers are read, how Range headers are written
 * and how byte ranges are joined. Two conventions meet here: header values count the last byte in,
 * while a ByteRange ends just before its second number.
 */
#include "archives/byte_ranges.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(ParseContentRange, TakesOnlyTheStrictFormWithAKnownTotal) {
    struct Case {
        QByteArray value;
        std::optional<ContentRange> expected;
    };
    // The largest total accepted is 2^50, so its last byte is 2^50 - 1; one more is refused. The
    // last byte must lie below the total, which rules out "0-10/10". The twenty-digit number does
    // not fit 64 bits and must be refused rather than wrap round.
    const Case cases[] = {
        {"bytes 0-9/10", ContentRange{0, 9, 10}},
        {"bytes 4-4/5", ContentRange{4, 4, 5}},
        {"bytes 1125899906842623-1125899906842623/1125899906842624",
         ContentRange{(std::uint64_t{1} << 50) - 1, (std::uint64_t{1} << 50) - 1,
                      std::uint64_t{1} << 50}},
        {"bytes 0-9/1125899906842625", std::nullopt},  // past kLargestOffset
        {"bytes 0-9/*", std::nullopt},
        {"bytes */10", std::nullopt},
        {"bytes 5-4/10", std::nullopt},
        {"bytes 0-10/10", std::nullopt},
        {"bytes -1-9/10", std::nullopt},
        {"bytes +1-9/10", std::nullopt},
        {"bytes 0-9/10 ", std::nullopt},
        {"bytes  0-9/10", std::nullopt},
        {"items 0-9/10", std::nullopt},
        {"bytes 0-99999999999999999999/10", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseContentRange(c.value), c.expected) << c.value.toStdString();
    }
}

TEST(RangeValues, AreTheHeaderForms) {
    EXPECT_EQ(RangeFromValue(4), "bytes=4-");
    // The end is exclusive, so 20 becomes 19 in the header.
    EXPECT_EQ(RangeValue({10, 20}), "bytes=10-19");
    EXPECT_EQ(SuffixRangeValue(65558), "bytes=-65558");
}

TEST(JoinRanges, JoinsTouchingOverlappingAndNearOnesAndRefusesOnesThatLeaveTheFile) {
    using Ranges = std::vector<ByteRange>;
    struct Case {
        const char* what;
        Ranges ranges;
        std::uint64_t gap;
        std::optional<Ranges> expected;
    };
    // The file has 100 bytes. With a gap of 5, the ranges ending at 10 and starting at 15 join,
    // but 20 and 40 stay apart. The huge gap guards against overflow: 10 plus the largest 64-bit
    // number wraps to 9, and comparing 90 with that would keep the ranges apart.
    const Case cases[] = {
        {"apart", {{50, 60}, {0, 10}}, 0, Ranges{{0, 10}, {50, 60}}},
        {"touching", {{10, 20}, {0, 10}, {20, 30}}, 0, Ranges{{0, 30}}},
        {"overlapping", {{0, 15}, {10, 20}}, 0, Ranges{{0, 20}}},
        {"inside", {{0, 50}, {10, 20}, {30, 60}}, 0, Ranges{{0, 60}}},
        {"within the gap", {{0, 10}, {15, 20}, {40, 50}}, 5, Ranges{{0, 20}, {40, 50}}},
        {"to the end", {{90, 100}}, 0, Ranges{{90, 100}}},
        {"past the end", {{0, 10}, {95, 101}}, 0, std::nullopt},
        {"empty", {{0, 10}, {20, 20}}, 0, std::nullopt},
        {"reversed", {{20, 10}}, 0, std::nullopt},
        {"a huge gap", {{0, 10}, {90, 100}}, ~std::uint64_t{0}, Ranges{{0, 100}}},
        {"none", {}, 0, Ranges{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinRanges(c.ranges, 100, c.gap), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace corvana
