#pragma once

#include "http/http_transfer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corvana {

// A copy of a catalogue file as last accepted: its bytes and the validators the server sent
// with them, so that the next fetch can ask whether it changed.
struct KeptCopy {
    QByteArray url;  // where it came from: another site's copy is never asked for
    QByteArray body;
    QByteArray etag;          // as sent, quotes and "W/" included; empty when none came
    QByteArray lastModified;  // as sent; empty when none came
    QByteArray contentType;   // as sent; the page's charset may be named there
};

// The kept copies of the page, the manifest and the signature are named after them.
inline constexpr char kKeptCopyPrefix[] = ".corvana-kept-";

// Where programFolder's kept copies and back-off record live: the program folder when this
// process may write there, else this user's state folder for it (made when missing); empty when
// neither can be had.
QString KeptCopiesFolder(const QString& programFolder);

// The copy of fileName kept in folder from url; nullopt when there is none, it came from
// elsewhere, it is damaged (its digest or length does not match, its form is not ours), larger
// than limit, or not a regular file.
std::optional<KeptCopy> ReadKeptCopy(const QString& folder, const QString& fileName,
                                     const QString& url, qint64 limit);

// Keeps copy as fileName's in folder, written beside it and renamed over it; a copy without
// validators is not kept (nothing could ask for it); throws EFCreateError or EInOutError when
// it cannot.
void WriteKeptCopy(const QString& folder, const QString& fileName, const KeptCopy& copy);

// If-None-Match and If-Modified-Since from copy's validators; empty when it has none.
QList<HttpHeader> ConditionalHeaders(const KeptCopy& copy);

// body from url with the validators its response came with; none when its Last-Modified is
// not before the response's Date (or either is missing while Last-Modified is sent), since the
// file may then change again within the same second under the same validators.
KeptCopy WithValidators(const QString& url, QByteArray body, const HttpResponse& response);

}  // namespace corvana
