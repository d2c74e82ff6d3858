#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvana {

// The charset named by a Content-Type header value ("text/html; charset=UTF-8" -> "utf-8"),
// lower case and unquoted; empty when none is named.
QByteArray DeclaredCharset(const QByteArray& contentTypeHeader);

// The catalogue body as text: in the declared charset when it is one we know (UTF-8, UTF-16
// with or without byte order, Latin-1/ASCII/Windows-1252, all read as Windows-1252 the way
// browsers do), else by its byte-order mark, else UTF-8 when the bytes are valid UTF-8, else
// Windows-1252. A leading byte-order mark is not part of the text.
QString DecodeCatalogueBody(QByteArrayView body, const QByteArray& contentTypeHeader);

}  // namespace corvana
