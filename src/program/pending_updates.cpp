/*
 * Walks the update table and collects the file names of rows marked Update. A row for the running
 * program gets a second test: the copy waiting in its temp folder is compared with the row, and
 * the row is left out when that copy needs no update. Both steps rely on UpdaterCopyPath for the
 * location.
 */
#include "program/pending_updates.h"

#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"
#include "program/catalogue_row.h"
#include "program/installed_versions.h"
#include "program/run_log.h"
#include "program/update_decision.h"

namespace corvana {

namespace {

// The waiting copy is judged as Connect judges an installed file, without a run-log line.
bool UpdaterCopyWaits(const CatalogueRow& row, const QString& documentsFolder,
                      const QString& programFolder) {
    const QString copy = UpdaterCopyPath(row.fileName, documentsFolder, programFolder);
    // Only versioned kinds have their version read from the copy; others are compared with an
    // empty one.
    const QString yours = IsVersionedKind(FileKindOf(ExtensionOf(row.fileName)))
                              ? FileVersionString(copy)
                              : QString();
    return !FileNeedsUpdate(copy, row.currentVersion, yours, row.uncompressedSize, row.checksum,
                            RunLog());
}

}  // namespace

QString UpdaterCopyPath(const QString& fileName, const QString& documentsFolder,
                        const QString& programFolder) {
    // The trailing delimiter goes first, so "/opt/x/" gives "/opt/x/temp/" without a doubled
    // slash.
    return WithoutTrailingDelimiter(DestinationFolder(fileName, documentsFolder, programFolder)) +
           QStringLiteral("/temp/") + FileNamePart(fileName);
}

QStringList PendingUpdates(const UpdateTable& table, const QString& documentsFolder,
                           const QString& programFolder, const QString& programFilePath) {
    QStringList pending;
    for (int gridRow = 1; gridRow < table.gridRowCount(); ++gridRow) {
        const CatalogueRow& row = table.row(gridRow);
        if (row.mark != RowMark::Update) {
            continue;
        }
        // The name test comes first, so the waiting copy is examined only for the checker's own
        // row.
        if (IsUpdaterFileName(row.fileName, programFilePath) &&
            UpdaterCopyWaits(row, documentsFolder, programFolder)) {
            continue;
        }
        pending.append(row.fileName);
    }
    return pending;
}

}  // namespace corvana
