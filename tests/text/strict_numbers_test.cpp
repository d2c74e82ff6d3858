/*
 * Tests three ways of turning text into a 32-bit integer, mainly at the edges of the range.
 * StrictToInt32 and DigitsToInt32 throw EConvertError on bad text, and LenientToInt32 returns an
 * empty optional instead.
 */
#include "text/strict_numbers.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace corvana {
namespace {

TEST(StrictToInt32, AcceptsSignedDecimalInRangeOnly) {
    EXPECT_EQ(StrictToInt32("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so negating it would not
    // give an int constant.
    EXPECT_EQ(StrictToInt32("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(StrictToInt32("+12"), 12);
    EXPECT_EQ(StrictToInt32("007"), 7);
    // The list has a number one past the maximum, a trailing blank and U+0661, an Arabic-Indic
    // digit that DigitsToInt32 accepts.
    for (const char* text : {"", "2147483648", "-", "12 ", "1e3", "$1F", "\u0661"}) {
        EXPECT_THROW(StrictToInt32(QString::fromUtf8(text)), EConvertError) << text;
    }
}

TEST(StrictToInt32, NamesTheTextInItsError) {
    try {
        StrictToInt32(QStringLiteral("12a"));
        // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'12a' is not a valid integer value"));
    }
}

TEST(LenientToInt32, TrimsAndReportsFailureInsteadOfThrowing) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {" 252 ", 252},         {"-7", -7},
        {"252a", std::nullopt}, {"", std::nullopt},
        {"beta", std::nullopt}, {"2147483648", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LenientToInt32(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(DigitsToInt32, ReadsDigitsOfAnyScriptWithinRange) {
    const struct {
        const char* digits;
        std::int32_t value;
    } cases[] = {
        {"", 0}, {"0", 0}, {"007", 7}, {"2147483647", 2147483647}, {"\u0661\u0662", 12},
    };
    // An empty text counts as 0 here, whereas StrictToInt32 rejects it.
    for (const auto& c : cases) {
        EXPECT_EQ(DigitsToInt32(QString::fromUtf8(c.digits)), c.value) << c.digits;
    }
}

TEST(DigitsToInt32, TooLargeOrNotDigitsIsTheConversionError) {
    // Even "-1" fails, since a sign is not a digit.
    for (const char* digits : {"2147483648", "99999999999999999999", "-1", "1 2"}) {
        try {
            DigitsToInt32(QString::fromUtf8(digits));
            FAIL() << "no error for " << digits;
        } catch (const EConvertError& e) {
            EXPECT_EQ(
                e.message(),
                QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(digits)));
        }
    }
}

}  // namespace
}  // namespace corvana
