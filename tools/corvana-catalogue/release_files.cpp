/*
 * Matches manifest entries with the files on disk that will be released, and compares the versions
 * of the program modules among them. FindReleaseFiles asks one Finder for each entry; an empty
 * path with a reason in problem means refusal, which becomes an error line while the search goes
 * on, so one run can report many faults. The resulting list leaves out refused entries, so its
 * indexes need not match those of the manifest.
 */
#include "release_files.h"

#include "local_installation/CV6_installable_files_types.h"
#include "program/connect/catalogue_row.h"
#include "program/connect/update_table.h"
#include "program/install/installed_versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <sys/stat.h>

namespace {

// Why a file of this type cannot be archived; empty for a regular file.
QString TypeProblem(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("is a FIFO (named pipe), not a regular file");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("is a device, not a regular file");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("is a socket, not a regular file");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("is a folder, not a regular file");
    }
    return QStringLiteral("is not a regular file");
}

// The added slash keeps /srv/program-old from counting as inside /srv/program. An empty folder,
// which canonicalFilePath gives for one that does not exist, has to be refused first: its prefix
// would be "/" and would match every absolute path.
bool IsInside(const QString& path, const QString& folder) {
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + u'/'));
}

class Finder {
public:
    // The roots are kept in canonical form because link targets are resolved the same way.
    // Otherwise a link would be refused whenever the given folder is itself reached through a
    // link.
    Finder(const QString& documentsFolder, const QString& programFolder)
        : documents_(documentsFolder),
          program_(programFolder),
          roots_{QFileInfo(documentsFolder).canonicalFilePath(),
                 QFileInfo(programFolder).canonicalFilePath()} {}

    // The file's path with links resolved; empty with the reason in problem when it cannot be
    // released.
    QString find(const ManifestEntry& entry, QString& problem) const {
        const QString folder = corvana::DestinationFolder(entry.fileName, documents_, program_);
        const QString path = QDir(folder).filePath(SlashedFileName(entry.fileName));
        struct stat status {};
        // lstat describes a link itself rather than its target, which is what lets the next step
        // recognise one.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            problem = QStringLiteral("is not in %1").arg(QDir::toNativeSeparators(folder));
            return {};
        }
        QString resolved = path;
        if (S_ISLNK(status.st_mode)) {
            // canonicalFilePath is empty for a dangling link. The stat then overwrites status with
            // the target's, so that TypeProblem below judges the target and not the link.
            resolved = QFileInfo(path).canonicalFilePath();
            if (resolved.isEmpty() ||
                ::stat(QFile::encodeName(resolved).constData(), &status) != 0) {
                problem = QStringLiteral("is a symbolic link to nothing");
                return {};
            }
            // Either root will do: a link in the program folder may lead into the documents
            // folder.
            if (!IsInside(resolved, roots_[0]) && !IsInside(resolved, roots_[1])) {
                problem =
                    QStringLiteral("is a symbolic link to %1, outside --program and --documents")
                        .arg(resolved);
                return {};
            }
        }
        problem = TypeProblem(status.st_mode);
        return problem.isEmpty() ? resolved : QString();
    }

private:
    QString documents_;
    QString program_;
    QString roots_[2];
};

}  // namespace

QList<ReleaseFile> FindReleaseFiles(const QList<ManifestEntry>& entries,
                                    const QString& documentsFolder, const QString& programFolder,
                                    const QString& shownManifest, QStringList& errors) {
    const Finder finder(documentsFolder, programFolder);
    QList<ReleaseFile> files;
    files.reserve(entries.size());
    qsizetype unshown = 0;
    for (const ManifestEntry& entry : entries) {
        QString problem;
        const QString path = finder.find(entry, problem);
        // The limit counts what errors already held on entry. With 98 lines there and 5 refused
        // entries, 2 are listed and one closing line reports 3 more problems.
        if (path.isEmpty() && errors.size() >= kShownProblems) {
            ++unshown;
        } else if (path.isEmpty()) {
            errors.append(QStringLiteral("%1:%2: file \"%3\" %4")
                              .arg(shownManifest)
                              .arg(entry.line)
                              .arg(entry.fileName, problem));
            continue;
        }
        if (!path.isEmpty()) {
            files.append({entry, path});
        }
    }
    if (unshown > 0) {
        errors.append(QStringLiteral("%1: %2 more problems").arg(shownManifest).arg(unshown));
    }
    return files;
}

QString ReleaseVersionsMismatch(const QList<ReleaseFile>& files, const QString& programFolder) {
    QList<corvana::CatalogueRow> rows;
    rows.reserve(files.size());
    for (const ReleaseFile& file : files) {
        // Only the name is filled in; the other columns of the row keep their defaults.
        rows.append({.fileName = file.entry.fileName});
    }
    corvana::UpdateTable table;
    table.setRows(std::move(rows));
    // The checker's own program file is no module of the suite.
    return corvana::InstalledVersionsMismatch(
        table, programFolder,
        QDir(programFolder).filePath(QStringLiteral("Corvana_version_check6")));
}
