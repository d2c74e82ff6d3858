#pragma once

#include <QByteArrayView>

#include <optional>

namespace corvana {

// A decimal of 1 to 18 ASCII digits, as HTTP writes lengths and delays (no sign, no blank, so
// no overflow); nullopt for anything else.
std::optional<qint64> ParseHttpDecimal(QByteArrayView text);

}  // namespace corvana
