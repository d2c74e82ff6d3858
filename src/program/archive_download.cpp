/*
 * Gives a download its size limit and its address.
 */
#include "program/archive_download.h"

#include <QUrl>

#include <algorithm>

namespace corvana {

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kLargestDownload = std::int64_t{4} << 30;

}  // namespace

std::int64_t DownloadBodyCap(std::int64_t catalogueSize) {
    if (catalogueSize <= 0 || catalogueSize >= kLargestDownload) {
        return kLargestDownload;
    }
    // 10 MiB in the catalogue allows 21 MiB, 3 GiB only 4 GiB; the test above keeps the doubling
    // from overflowing.
    return std::min(2 * catalogueSize + kMiB, kLargestDownload);
}

QString ArchiveUrl(const QString& downloadBase, const QString& archiveName) {
    return downloadBase + QString::fromLatin1(QUrl::toPercentEncoding(archiveName));
}

}  // namespace corvana
