/*
 * Guards and tidies the site's folder around a make. SiteLock comes first, since the clean-up of
 * staging folders relies on no other make being at work. ListedArchives reads the old page while
 * it is still there, and RemoveUnlistedArchives uses that list once the new page is in place.
 * Doubtful cases, such as an unreadable page or an odd name, lead to removing nothing.
 */
#include "site_folder.h"

#include "release_site.h"

#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_encoding.h"
#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by the template and the clean-up, which finds leftovers by this prefix alone.
constexpr char kStagingPrefix[] = ".corvana-make-";

// A name an earlier page listed that may be removed: a plain file name of a ZIP archive.
bool IsRemovableArchiveName(const QString& name) {
    // The names come from a page's text, so nothing that could lead out of the folder passes.
    // a.zip is accepted; .zip, .a.zip and x/a.zip are not.
    return name.size() > 4 && name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) &&
           !name.contains(u'/') && !name.contains(u'\\') && !name.startsWith(u'.');
}

}  // namespace

// Locks the folder itself, so no lock file is left in the site. The kernel drops the lock when the
// descriptor closes, also when the process is killed. LOCK_NB makes a second make fail at once
// instead of waiting.
SiteLock::SiteLock(const QString& folder)
    : file_{::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)} {
    if (file_.fd >= 0 && ::flock(file_.fd, LOCK_EX | LOCK_NB) == 0) {
        return;
    }
    // Saved first, because the calls below may change errno.
    const int error = errno;
    const QString shown = QDir::toNativeSeparators(folder);
    if (file_.fd >= 0 && error == EWOULDBLOCK) {
        throw corvana::Exception(QStringLiteral("Another make is writing %1").arg(shown));
    }
    throw corvana::Exception(QStringLiteral("Cannot lock %1: %2").arg(shown, SystemError(error)));
}

QString StagingTemplate() {
    return QLatin1StringView(kStagingPrefix) + QStringLiteral("XXXXXX");
}

// Call it only while holding SiteLock. QDir::Hidden is needed since the prefix starts with a dot.
void RemoveLeftoverStaging(const QDir& folder) {
    for (const QString& name : folder.entryList({QLatin1StringView(kStagingPrefix) + u'*'},
                                                QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        QDir(folder.filePath(name)).removeRecursively();
    }
}

void CheckReplaceable(const QDir& folder, const QStringList& names) {
    for (const QString& name : names) {
        const QFileInfo target(folder.filePath(name));
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
        // A link to a plain file passes isFile(), hence the second isSymLink().
        if ((target.exists() || target.isSymLink()) && (!target.isFile() || target.isSymLink())) {
            throw corvana::Exception(QStringLiteral("%1 is in the way: not a plain file")
                                         .arg(QDir::toNativeSeparators(target.filePath())));
        }
    }
}

QStringList ListedArchives(const QString& pagePath) {
    QString problem;
    const std::optional<QByteArray> bytes = ReadPageFile(QFile::encodeName(pagePath), problem);
    // No page yet, as in a first make, gives an empty list.
    if (!bytes) {
        return {};
    }
    corvana::ZipSizeList zipSizes;
    try {
        corvana::ParseCatalogue(corvana::DecodeCatalogueBody(*bytes, {}), zipSizes);
    } catch (const corvana::Exception&) {
        return {};  // a page the checker cannot read names nothing to remove
    }
    QStringList names;
    for (qsizetype i = 0; i < zipSizes.count(); ++i) {
        names.append(zipSizes.at(i).name);
    }
    return names;
}

// With a.zip current and A.zip, b.zip, B.ZIP earlier, A.zip stays, b.zip is removed and B.ZIP is
// skipped. Letter case is ignored because on some file systems A.zip and a.zip are the same file.
void RemoveUnlistedArchives(const QDir& folder, const QStringList& earlier,
                            const QStringList& current, SiteSummary& summary) {
    QSet<QString> kept;
    for (const QString& name : current) {
        kept.insert(name.toCaseFolded());
    }
    for (const QString& name : earlier) {
        if (kept.contains(name.toCaseFolded()) || !IsRemovableArchiveName(name)) {
            continue;
        }
        kept.insert(name.toCaseFolded());  // a name listed twice is removed once
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat status {};
        // lstat keeps links and folders from being removed. A file already gone enters neither
        // list.
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        (::unlink(path.constData()) == 0 ? summary.removedArchives : summary.unremovedArchives)
            .append(name);
    }
}
