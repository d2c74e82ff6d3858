#pragma once

// The numbers of a file row: the one reading of a size and of a byte sum, for the parser, for
// Connect's comparison and for Install's check alike.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace corvana {

// The decimal digits of text (any script's), in order.
QString DigitsOnly(QStringView text);
inline QString DigitsOnly(const QString& text) {
    return DigitsOnly(QStringView(text));
}

// The value of a size text: an optional sign and ASCII decimal digits, within 64 bits; else
// nullopt (an empty text too).
std::optional<std::int64_t> CatalogueSizeValue(QStringView text);
// CatalogueSizeValue of a listed size's DigitsOnly ("9,876,543" -> 9876543), without the copy.
std::optional<std::int64_t> ListedSizeValue(QStringView listed);

// The value of a checksum text of hexadecimal digits only that fits in 64 bits; else nullopt.
std::optional<std::uint64_t> CatalogueChecksumValue(QStringView checksum);

}  // namespace corvana
