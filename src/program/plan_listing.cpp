/*
 * Writes the table's named rows as tab-separated lines, followed by a summary of the planned
 * downloads, and tells whether some row is marked for update.
 */
#include "program/plan_listing.h"

#include "program/catalogue_table.h"
#include "program/download_plan.h"

#include <QTextStream>

namespace corvana {

void WritePlanListing(QTextStream& out, const UpdateTable& table, const QLocale& locale) {
    // Row 0 is the header, so both loops start at 1; a table with only that row lists no files.
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const QString fileName = table.cell(ColFileName, row);
        if (!fileName.isEmpty()) {
            out << table.cell(ColMark, row) << '\t' << fileName << '\t'
                << table.cell(ColArchive, row) << '\n';
        }
    }
    const QList<PlannedDownload> downloads = PlanDownloads(table);
    // The byte total is divided by 1024 before it is handed over for the text.
    out << DownloadStatusText(downloads.size(), PlannedBytes(downloads) / 1024, locale) << '\n';
}

bool HasMarkedRows(const UpdateTable& table) {
    const QString marked = QString::fromUtf16(MarkUpdate);
    for (int row = 1; row < table.gridRowCount(); ++row) {
        if (table.cell(ColMark, row) == marked) {
            return true;
        }
    }
    return false;
}

}  // namespace corvana
