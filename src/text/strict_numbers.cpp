/*
 * Reads decimal text into 32-bit integers through one digit loop, DecimalValue, which adds up in
 * 64 bits and gives up once the limit is passed. ParseInt32 adds the sign and refuses an empty
 * text for the strict and lenient conversions, which differ in trimming and in how they report
 * failure. DigitsToInt32 calls the loop directly, so there a sign is a non-digit.
 */
#include "text/strict_numbers.h"

#include "core/errors.h"

#include <limits>

namespace corvana {

void ThrowNotAnInteger(const QString& text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

namespace {

enum class DigitSet { Ascii, AnyScript };

// The value of digits, nullopt at a non-digit or beyond limit; an empty text is 0.
std::optional<std::int64_t> DecimalValue(QStringView digits, std::int64_t limit, DigitSet set) {
    std::int64_t value = 0;
    for (QChar c : digits) {
        const int digit = set == DigitSet::Ascii
                              ? (c >= u'0' && c <= u'9' ? c.unicode() - u'0' : -1)
                              : c.digitValue();
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        // Checked after each digit, so value never exceeds limit before the next step; 2147483648
        // * 10 + 9 is far inside 64 bits, however long the text.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

// An optional sign followed by ASCII decimal digits, in 32-bit range.
std::optional<std::int32_t> ParseInt32(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. The
    // minimum is widened before it is negated because its opposite does not fit 32 bits.
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::int64_t{std::numeric_limits<std::int32_t>::max()};
    const std::optional<std::int64_t> value = DecimalValue(text, limit, DigitSet::Ascii);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -*value : *value);
}

}  // namespace

std::int32_t StrictToInt32(const QString& text) {
    if (const auto value = ParseInt32(text)) {
        return *value;
    }
    ThrowNotAnInteger(text);
}

std::optional<std::int32_t> LenientToInt32(const QString& text) {
    return ParseInt32(QStringView(text).trimmed());
}

std::int32_t DigitsToInt32(const QString& digits) {
    const auto value =
        DecimalValue(digits, std::numeric_limits<std::int32_t>::max(), DigitSet::AnyScript);
    if (!value) {
        ThrowNotAnInteger(digits);
    }
    return static_cast<std::int32_t>(*value);
}

}  // namespace corvana
