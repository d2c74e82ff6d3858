#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// Throws EConvertError "'text' is not a valid integer value".
[[noreturn]] void ThrowNotAnInteger(const QString& text);

// Strict 32-bit conversion: an optional sign and ASCII decimal digits, in range; anything else
// throws EConvertError "'text' is not a valid integer value".
std::int32_t StrictToInt32(const QString& text);

// Lenient 32-bit conversion of the trimmed text as StrictToInt32 reads it; nullopt on failure.
std::optional<std::int32_t> LenientToInt32(const QString& text);

// The value of a text of decimal digits (any script's, as a digit filter leaves them), 0 for
// none; EConvertError as StrictToInt32's when it exceeds 2147483647 or holds a non-digit.
std::int32_t DigitsToInt32(const QString& digits);

}  // namespace corvana
