#include "release_site.h"

#include "command_line.h"
#include "whole_file.h"

#include "archives/part_files.h"
#include "archives/zip_archive_writer.h"
#include "catalogue_page/catalogue_page_writer.h"
#include "core/errors.h"
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"
#include "signatures/ed25519_signature.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using corvana::Exception;

// What a release file was when it was measured; compared again once it is archived.
struct Measured {
    corvana::PageFile page;
    QDateTime modified;
    QString sourcePath;
};

Measured Measure(const ReleaseFile& file) {
    const QFileInfo info(file.sourcePath);
    Measured measured{{}, info.lastModified().toUTC(), file.sourcePath};
    corvana::PageFile& page = measured.page;
    page.name = file.entry.fileName;
    page.archive = file.entry.archive;
    page.description = file.entry.description;
    if (corvana::IsVersionedKind(corvana::FileKindOf(corvana::ExtensionOf(page.name)))) {
        page.version = corvana::FileVersionString(file.sourcePath);
    }
    page.date = measured.modified.toString(QStringLiteral("yyyy-MM-dd"));
    page.size = static_cast<std::uint64_t>(info.size());
    page.byteSum = corvana::FileByteSum(file.sourcePath);
    return measured;
}

// A file that changed between its measuring and its archiving would not match its row.
void CheckUnchanged(const Measured& measured) {
    const QFileInfo info(measured.sourcePath);
    if (static_cast<std::uint64_t>(info.size()) != measured.page.size ||
        info.lastModified().toUTC() != measured.modified) {
        throw Exception(QStringLiteral("%1 changed while it was archived; make again")
                            .arg(QDir::toNativeSeparators(measured.sourcePath)));
    }
}

void RenameOver(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        throw Exception(QStringLiteral("Cannot put %1 in place: %2")
                            .arg(QDir::toNativeSeparators(to), SystemError(errno)));
    }
}

// A name the site holds as something else than a file would stop the renames half way.
void CheckReplaceable(const QDir& folder, const QStringList& names) {
    for (const QString& name : names) {
        const QFileInfo target(folder.filePath(name));
        if ((target.exists() || target.isSymLink()) && (!target.isFile() || target.isSymLink())) {
            throw Exception(QStringLiteral("%1 is in the way: not a plain file")
                                .arg(QDir::toNativeSeparators(target.filePath())));
        }
    }
}

// Holds an exclusive lock on the site's folder while a make writes it, so that two makes never
// interleave and a staging folder found without a live make is a killed run's leftover.
class SiteLock {
public:
    explicit SiteLock(const QString& folder)
        : file_{::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)} {
        if (file_.fd >= 0 && ::flock(file_.fd, LOCK_EX | LOCK_NB) == 0) {
            return;
        }
        const int error = errno;
        const QString shown = QDir::toNativeSeparators(folder);
        if (file_.fd >= 0 && error == EWOULDBLOCK) {
            throw Exception(QStringLiteral("Another make is writing %1").arg(shown));
        }
        throw Exception(QStringLiteral("Cannot lock %1: %2").arg(shown, SystemError(error)));
    }
    SiteLock(const SiteLock&) = delete;
    SiteLock& operator=(const SiteLock&) = delete;

private:
    FileDescriptor file_;
};

constexpr char kStagingPrefix[] = ".corvana-make-";

// Staging folders of makes that were killed would otherwise be published with the site.
void RemoveLeftoverStaging(const QDir& folder) {
    for (const QString& name : folder.entryList({QLatin1StringView(kStagingPrefix) + u'*'},
                                                QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        QDir(folder.filePath(name)).removeRecursively();
    }
}

}  // namespace

void MakeReleaseSite(const QList<ReleaseFile>& files, const QString& versionFolder,
                     const corvana::Ed25519SecretKey* key) {
    if (!QDir().mkpath(versionFolder)) {
        throw corvana::EFCreateError(QStringLiteral("Cannot make the folder %1")
                                         .arg(QDir::toNativeSeparators(versionFolder)));
    }
    const QDir folder(versionFolder);
    const SiteLock lock(versionFolder);
    RemoveLeftoverStaging(folder);
    corvana::RemoveLeftoverPartFiles(versionFolder);  // a killed make's, or they are published
    QList<Measured> measured;
    measured.reserve(files.size());
    for (const ReleaseFile& file : files) {
        measured.append(Measure(file));
    }

    // Archives in the order the manifest first names them, each member under its listed name.
    QStringList archiveNames;
    QHash<QString, QList<qsizetype>> members;
    for (qsizetype i = 0; i < measured.size(); ++i) {
        const QString& archive = measured[i].page.archive;
        if (!members.contains(archive)) {
            archiveNames.append(archive);
        }
        members[archive].append(i);
    }
    CheckReplaceable(folder,
                     archiveNames + QStringList{QStringLiteral("corvana_versions.htm"),
                                                QStringLiteral("corvana_versions.htm.sig")});
    // Beside the site's files, so that putting them in place is a rename.
    QTemporaryDir staging(
        folder.filePath(QLatin1StringView(kStagingPrefix) + QStringLiteral("XXXXXX")));
    if (!staging.isValid()) {
        throw corvana::EFCreateError(
            QStringLiteral("Cannot make a staging folder in %1: %2")
                .arg(QDir::toNativeSeparators(versionFolder), staging.errorString()));
    }
    QList<corvana::PageArchive> archives;
    for (const QString& archive : archiveNames) {
        corvana::ZipArchiveWriter writer(staging.filePath(archive));
        for (const qsizetype i : members[archive]) {
            writer.AddFile(measured[i].sourcePath, SlashedFileName(measured[i].page.name));
        }
        writer.Commit();
        archives.append(
            {archive, static_cast<std::uint64_t>(QFileInfo(staging.filePath(archive)).size())});
    }
    for (const Measured& file : measured) {
        CheckUnchanged(file);
    }

    std::stable_sort(measured.begin(), measured.end(),
                     [](const Measured& a, const Measured& b) { return a.modified > b.modified; });
    QList<corvana::PageFile> rows;
    rows.reserve(measured.size());
    for (const Measured& file : measured) {
        rows.append(file.page);
    }
    const QByteArray page = corvana::WriteCataloguePage(archives, rows);
    const QByteArray signature = key != nullptr ? key->sign(page) : QByteArray();

    for (const QString& archive : archiveNames) {
        RenameOver(staging.filePath(archive), folder.filePath(archive));
    }
    const QString signaturePath = folder.filePath(QStringLiteral("corvana_versions.htm.sig"));
    if (key != nullptr) {
        WriteWholeFile(signaturePath, signature);
    } else if (QFileInfo::exists(signaturePath) && !QFile::remove(signaturePath)) {
        // A signature of an earlier page would fail every checker that has the key.
        throw Exception(QStringLiteral("Cannot remove the earlier signature %1")
                            .arg(QDir::toNativeSeparators(signaturePath)));
    }
    WriteWholeFile(folder.filePath(QStringLiteral("corvana_versions.htm")), page);
}
