#pragma once

#include "archives/download_response.h"

#include <QString>

#include <cstdint>

namespace corvana {

// The most body bytes a download may bring: twice the catalogue's size plus 1 MiB when the
// catalogue gives one (size > 0), never more than 4 GiB.
std::int64_t DownloadBodyCap(std::int64_t catalogueSize);

// The download base (DownloadBaseUrl) followed by the archive name as one path segment, so that a
// "%", "?" or
// "#" in the name names the file rather than changing the request.
QString ArchiveUrl(const QString& downloadBase, const QString& archiveName);

class THttpCli;

// The head of the client's last response as resuming and ranges read it.
DownloadResponseHead ResponseHeadOf(const THttpCli& client);

}  // namespace corvana
