/*
 * Reads HTTP's decimal numbers strictly, refusing whatever is not purely digits.
 */
#include "http/http_numbers.h"

namespace corvana {

std::optional<qint64> ParseHttpDecimal(QByteArrayView text) {
    // Eighteen nines stay below qint64's maximum of about 9.22e18; nineteen could overflow.
    if (text.isEmpty() || text.size() > 18) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace corvana
