/*
 * Helpers for fetching an archive: they collect the response headers, limit the body's size and
 * build the address.
 */
#include "program/download/archive_download.h"

#include "http/THttpCli.h"

#include <QUrl>

#include <algorithm>

namespace corvana {

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kLargestDownload = std::int64_t{4} << 30;

// A Content-Length of digits only that fits; -1 for anything else.
std::int64_t LengthOf(const QByteArray& value) {
    // At most 18 digits stay below the 64-bit limit of about 9.2e18, so the conversion cannot
    // overflow.
    if (value.isEmpty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return value.toLongLong();
}

}  // namespace

DownloadResponseHead ResponseHeadOf(const THttpCli& client) {
    return {.status = client.StatusCode(),
            .contentRange = client.ResponseHeader("Content-Range"),
            .contentLength = LengthOf(client.ResponseHeader("Content-Length")),
            .etag = client.ResponseHeader("ETag"),
            .lastModified = client.ResponseHeader("Last-Modified")};
}

std::int64_t DownloadBodyCap(std::int64_t catalogueSize) {
    // An unusable or huge size gets the full 4 GiB; otherwise 10 MiB allows 21 MiB, and 3 GiB is
    // cut to 4 GiB.
    if (catalogueSize <= 0 || catalogueSize >= kLargestDownload) {
        return kLargestDownload;
    }
    return std::min(2 * catalogueSize + kMiB, kLargestDownload);
}

QString ArchiveUrl(const QString& downloadBase, const QString& archiveName) {
    // No separator is added, so downloadBase must bring its own; "a b/c.zip" becomes
    // "a%20b%2Fc.zip", a single path segment.
    return downloadBase + QString::fromLatin1(QUrl::toPercentEncoding(archiveName));
}

}  // namespace corvana
