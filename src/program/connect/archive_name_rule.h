#pragma once

#include "program/connect/update_table.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvana {

// Which archive names may be downloaded: the download folder is the program folder unless the
// user picks another, so an archive saved under its own name must not replace the
// installation's files nor the checker's own.
class ArchiveNameRule {
public:
    // The names of table's listed files and of the checker at programFile with its own files.
    ArchiveNameRule(const UpdateTable& table, const QString& programFile);

    // Why archiveName is refused, in words; none when it may be downloaded.
    std::optional<QString> refusal(const QString& archiveName) const;

private:
    QSet<QString> listedFiles_;  // file-name parts, case-folded
    QSet<QString> ownFiles_;     // case-folded
};

// An archive of the rows marked "*" that is not downloaded, and why.
struct RefusedArchive {
    QString name;    // as column 2 of its first marked row names it
    QString reason;  // ArchiveNameRule::refusal
};

// The distinct archives (letter case ignored) of the rows marked "*" that rule refuses, in
// row order.
QList<RefusedArchive> RefusedArchives(const UpdateTable& table, const ArchiveNameRule& rule);

// One line per refused archive: "NAME is not downloaded: REASON", joined by "\r".
QString RefusedArchivesText(const QList<RefusedArchive>& refused);

}  // namespace corvana
