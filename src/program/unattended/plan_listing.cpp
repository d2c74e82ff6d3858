/*
 * Prints a compared table as tab-separated rows with a closing total, and tells callers whether
 * the table holds anything to update; neither function flushes or changes the table.
 */
#include "program/unattended/plan_listing.h"

#include "program/connect/catalogue_row.h"
#include "program/connect/download_plan.h"

#include <QTextStream>

namespace corvana {

void WritePlanListing(QTextStream& out, const UpdateTable& table, const QLocale& locale) {
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const CatalogueRow& listed = table.row(row);
        if (!listed.fileName.isEmpty()) {
            out << MarkText(listed.mark) << '\t' << listed.fileName << '\t' << listed.archive
                << '\n';
        }
    }
    const QList<PlannedDownload> downloads = PlanDownloads(table);
    out << DownloadStatusText(downloads.size(), PlannedBytes(downloads) / 1024, locale) << '\n';
}

// Nameless rows count here although WritePlanListing leaves them out, so this can be true with no
// "*" line printed.
bool HasMarkedRows(const UpdateTable& table) {
    for (int row = 1; row < table.gridRowCount(); ++row) {
        if (table.row(row).mark == RowMark::Update) {
            return true;
        }
    }
    return false;
}

}  // namespace corvana
