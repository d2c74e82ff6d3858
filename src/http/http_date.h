#pragma once

#include <QByteArrayView>
#include <QDateTime>

#include <optional>

namespace corvana {

// An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime), as UTC; nullopt when
// the text is none of them.
std::optional<QDateTime> ParseHttpDate(QByteArrayView text);

}  // namespace corvana
