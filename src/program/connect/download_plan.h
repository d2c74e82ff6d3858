#pragma once

#include "program/connect/update_table.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// One archive to download, as the download list's builder plans it.
struct PlannedDownload {
    QString archiveName;           // as column 2 of the first marked row names it
    int tagRow = 0;                // that row: the client's Tag and the check-list item's value
    std::int64_t sizeInBytes = 0;  // ZipSizeInBytes of that row's column 6
};

// A zip size entry in K times 1024, in 64 bits: the digits of its cell ("-12K" gives 12 K);
// 0 without an entry. Throws EConvertError when they exceed 2147483647.
std::int64_t ZipSizeInBytes(std::optional<std::int64_t> zipSizeK);

// False for a name that would leave the download folder: empty, ".", "..", or with "/" or "\".
bool IsPlainArchiveName(const QString& archiveName);

// One entry per distinct archive (letter case ignored) of the rows marked "*", in row order;
// archives whose names are not plain file names are left out.
QList<PlannedDownload> PlanDownloads(const UpdateTable& table);

// The sum of the planned sizes, without wrapping.
std::int64_t PlannedBytes(const QList<PlannedDownload>& downloads);

// n + " to download, = " + k with thousands groups of three + "K", e.g. "2 to download, = 2,048K".
QString DownloadStatusText(std::int64_t count, std::int64_t kilobytes, const QLocale& locale);

}  // namespace corvana
