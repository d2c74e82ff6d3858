#include "program/connect/archive_name_rule.h"

#include "archives/install_journal.h"
#include "catalogue_access/accepted_serial.h"
#include "core/name_index.h"
#include "core/paths.h"
#include "list_files/standard_stringlists.h"
#include "local_installation/user_and_system_utils.h"
#include "program/checker_lock.h"
#include "program/connect/download_plan.h"
#include "program/run_log.h"

#include <algorithm>

namespace corvana {

namespace {

// What the checker's part files, partial downloads and journal start with.
constexpr QLatin1StringView OwnWorkingFilePrefix{".corvana-"};

}  // namespace

ArchiveNameRule::ArchiveNameRule(const UpdateTable& table, const QString& programFile) {
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const QString& fileName = table.row(row).fileName;
        if (!fileName.isEmpty()) {
            listedFiles_.insert(FileNamePart(fileName).toCaseFolded());
        }
    }
    const QStringList own{FileNamePart(programFile),
                          QString(SettingsFileName),
                          QString(DownloadRecordFileName),
                          FileNamePart(RunLogPathFor(programFile)),
                          QString::fromLatin1(kInstallJournalName),
                          QString::fromUtf16(CheckerLockFileName),
                          QString::fromUtf16(AcceptedSerialFileName)};
    for (const QString& name : own) {
        ownFiles_.insert(name.toCaseFolded());
    }
}

std::optional<QString> ArchiveNameRule::refusal(const QString& archiveName) const {
    // A control character (a NUL above all, where the system's path would end) is no file name.
    const bool control = std::any_of(archiveName.begin(), archiveName.end(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    if (!IsPlainArchiveName(archiveName) || control) {
        return QStringLiteral("an archive name must be a plain file name");
    }
    if (!archiveName.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) {
        return QStringLiteral("an archive name must end in \".zip\"");
    }
    const QString folded = archiveName.toCaseFolded();
    if (listedFiles_.contains(folded)) {
        return QStringLiteral("it would overwrite the listed file of that name");
    }
    if (ownFiles_.contains(folded) ||
        archiveName.startsWith(OwnWorkingFilePrefix, Qt::CaseInsensitive)) {
        return QStringLiteral("it would overwrite a file of the update checker");
    }
    return std::nullopt;
}

QList<RefusedArchive> RefusedArchives(const UpdateTable& table, const ArchiveNameRule& rule) {
    QList<RefusedArchive> refused;
    CaseInsensitiveNameIndex seen;
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const CatalogueRow& listed = table.row(row);
        if (listed.mark != RowMark::Update || listed.archive.isEmpty() ||
            seen.find(listed.archive) >= 0) {
            continue;
        }
        seen.add(listed.archive, row);
        if (std::optional<QString> reason = rule.refusal(listed.archive)) {
            refused.append({listed.archive, std::move(*reason)});
        }
    }
    return refused;
}

QString RefusedArchivesText(const QList<RefusedArchive>& refused) {
    QStringList lines;
    for (const RefusedArchive& archive : refused) {
        lines.append(QStringLiteral("%1 is not downloaded: %2").arg(archive.name, archive.reason));
    }
    return lines.join(u'\r');
}

}  // namespace corvana
