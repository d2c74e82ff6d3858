#include "catalogue_page/catalogue_numbers.h"

#include <array>

namespace corvana {

namespace {

// The value of each ASCII code as a hexadecimal digit, -1 for none: a page holds a byte sum
// per row, so this runs for every character of tens of thousands of them.
constexpr std::array<std::int8_t, 128> HexDigitValues = [] {
    std::array<std::int8_t, 128> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) {
        values[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        values[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(10 + i);
        values[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(10 + i);
    }
    return values;
}();

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    return u < HexDigitValues.size() ? HexDigitValues[u] : -1;
}

enum class OtherCharacters { Refused, Skipped };

// The value of text's ASCII decimal digits, within 64 bits; nullopt for none. A character that
// is no digit is refused or skipped; a digit of another script is always refused.
std::optional<std::int64_t> DecimalValue(QStringView text, OtherCharacters others) {
    std::int64_t value = 0;
    bool any = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            if (__builtin_mul_overflow(value, 10, &value) ||
                __builtin_add_overflow(value, c.unicode() - u'0', &value)) {
                return std::nullopt;
            }
            any = true;
        } else if (others == OtherCharacters::Refused || (c.unicode() >= 0x80 && c.isDigit())) {
            return std::nullopt;
        }
    }
    return any ? std::optional<std::int64_t>(value) : std::nullopt;
}

}  // namespace

QString DigitsOnly(QStringView text) {
    QString digits;
    for (QChar c : text) {
        if (c.isDigit()) {
            digits += c;
        }
    }
    return digits;
}

std::optional<std::int64_t> CatalogueSizeValue(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    const std::optional<std::int64_t> value = DecimalValue(text, OtherCharacters::Refused);
    return value && negative ? std::optional<std::int64_t>(-*value) : value;
}

std::optional<std::int64_t> ListedSizeValue(QStringView listed) {
    return DecimalValue(listed, OtherCharacters::Skipped);
}

std::optional<std::uint64_t> CatalogueChecksumValue(QStringView checksum) {
    if (checksum.isEmpty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (QChar c : checksum) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || (value >> 60) != 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace corvana
