#include "program/connect/download_plan.h"

#include "core/errors.h"
#include "core/name_index.h"
#include "program/connect/catalogue_table.h"

#include <limits>

namespace corvana {

namespace {

// "1234567" -> "1,234,567" with the locale's separator: always groups of three ASCII digits.
QString GroupedThousands(std::int64_t value, const QLocale& locale) {
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                             : static_cast<std::uint64_t>(value);
    const QString digits = QString::number(magnitude);
    const QString separator = locale.groupSeparator();
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += separator;
        }
        grouped += digits[i];
    }
    return negative ? u'-' + grouped : grouped;
}

}  // namespace

std::int64_t ZipSizeInBytes(std::optional<std::int64_t> zipSizeK) {
    if (!zipSizeK) {
        return 0;
    }
    // Archives of 2 GiB and more: the bytes need 64 bits.
    const std::uint64_t magnitude = *zipSizeK < 0
                                        ? std::uint64_t{0} - static_cast<std::uint64_t>(*zipSizeK)
                                        : static_cast<std::uint64_t>(*zipSizeK);
    if (magnitude > std::uint64_t{std::numeric_limits<std::int32_t>::max()}) {
        throw EConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(QString::number(magnitude)));
    }
    return static_cast<std::int64_t>(magnitude) * 1024;
}

bool IsPlainArchiveName(const QString& archiveName) {
    return !archiveName.isEmpty() && archiveName != u"." && archiveName != u".." &&
           !archiveName.contains(u'/') && !archiveName.contains(u'\\');
}

QList<PlannedDownload> PlanDownloads(const UpdateTable& table) {
    QList<PlannedDownload> downloads;
    CaseInsensitiveNameIndex planned;
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const CatalogueRow& listed = table.row(row);
        const QString& name = listed.archive;
        if (name.isEmpty() || planned.find(name) >= 0 || listed.mark != RowMark::Update) {
            continue;
        }
        // Downloads are saved under their own names: keep them inside the download folder.
        if (!IsPlainArchiveName(name)) {
            continue;
        }
        planned.add(name, downloads.size());
        downloads.append({name, row, ZipSizeInBytes(listed.zipSizeK)});
    }
    return downloads;
}

std::int64_t PlannedBytes(const QList<PlannedDownload>& downloads) {
    std::int64_t total = 0;
    for (const PlannedDownload& d : downloads) {
        total += d.sizeInBytes;
    }
    return total;
}

QString DownloadStatusText(std::int64_t count, std::int64_t kilobytes, const QLocale& locale) {
    return QString::number(count) + QStringLiteral(" to download, = ") +
           GroupedThousands(kilobytes, locale) + u'K';
}

}  // namespace corvana
