#include "program/pending_updates.h"

#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"
#include "program/catalogue_table.h"
#include "program/installed_versions.h"
#include "program/run_log.h"
#include "program/update_decision.h"

namespace corvana {

namespace {

// The waiting copy is judged as Connect judges an installed file, without a run-log line.
bool UpdaterCopyWaits(const UpdateTable& table, int row, const QString& documentsFolder,
                      const QString& programFolder) {
    const QString fileName = table.cell(ColFileName, row);
    const QString copy = UpdaterCopyPath(fileName, documentsFolder, programFolder);
    const QString yours =
        IsVersionedKind(FileKindOf(ExtensionOf(fileName))) ? FileVersionString(copy) : QString();
    return !FileNeedsUpdate(copy, table.cell(ColCurrent, row), yours,
                            table.cell(ColUncompressedSize, row), table.cell(ColChecksum, row),
                            RunLog());
}

}  // namespace

QString UpdaterCopyPath(const QString& fileName, const QString& documentsFolder,
                        const QString& programFolder) {
    return WithoutTrailingDelimiter(DestinationFolder(fileName, documentsFolder, programFolder)) +
           QStringLiteral("/temp/") + FileNamePart(fileName);
}

QStringList PendingUpdates(const UpdateTable& table, const QString& documentsFolder,
                           const QString& programFolder, const QString& programFilePath) {
    QStringList pending;
    const QString marked = QString::fromUtf16(MarkUpdate);
    for (int row = 1; row < table.gridRowCount(); ++row) {
        if (table.cell(ColMark, row) != marked) {
            continue;
        }
        const QString fileName = table.cell(ColFileName, row);
        if (IsUpdaterFileName(fileName, programFilePath) &&
            UpdaterCopyWaits(table, row, documentsFolder, programFolder)) {
            continue;
        }
        pending.append(fileName);
    }
    return pending;
}

}  // namespace corvana
