#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <optional>

namespace corvana {

// An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime), as UTC; nullopt when
// the text is none of them.
std::optional<QDateTime> ParseHttpDate(QByteArrayView text);

// time in the form servers send (IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT").
QByteArray FormatHttpDate(const QDateTime& time);

}  // namespace corvana
