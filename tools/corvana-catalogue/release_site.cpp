/*
 * Builds a whole release in a staging folder inside the version folder, then moves it into place
 * with the page last. Stage measures the source files, packs them into archives, measures those
 * and derives the page and the manifest from the results; Commit replaces the site's files one by
 * one or rolls them back. The order inside Stage is fixed by what each piece holds: the manifest
 * carries the hashes of the archives and the page, and the signature covers the manifest's bytes.
 * MakeReleaseSite holds the site lock around it all and clears dropped archives only after the
 * commit.
 */
#include "release_site.h"

#include "command_line.h"
#include "file_measure.h"
#include "site_commit.h"
#include "site_folder.h"
#include "whole_file.h"

#include "archives/deflate_pool.h"
#include "archives/part_files.h"
#include "archives/zip_archive_writer.h"
#include "catalogue_page/catalogue_page_writer.h"
#include "catalogue_page/release_manifest_format.h"
#include "core/errors.h"
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"
#include "signatures/minisign_signature.h"
#include "signatures/sha256.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using corvana::Exception;

constexpr char kPageName[] = "corvana_versions.htm";
constexpr char kOldSignatureName[] = "corvana_versions.htm.sig";

// What a release file was when it was measured; compared again once it is archived.
struct Measured {
    corvana::PageFile page;
    QByteArray sha256;
    QDateTime modified;
    // Kept beside modified, which is cut to milliseconds: two writes within one millisecond can
    // differ only here.
    struct timespec modifiedExactly {};
    QString sourcePath;
};

QDateTime ModifiedTime(const struct stat& status) {
    // Seconds are widened before the multiplication so that it cannot overflow a 32-bit time_t.
    // 1700000000 s and 123456789 ns give 1700000000123 ms.
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
        Qt::UTC);
}

// The open file's measures, read once; throws saying why it cannot be read.
FileMeasure MeasureFile(const QString& path, struct stat& status) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has taken the file's place, and
    // O_NOFOLLOW refuses a link as the last part of the path. The type is then checked on the open
    // descriptor, so it is that of the very file being read.
    FileDescriptor file{::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)};
    QString problem;
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
        problem = SystemError(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = QStringLiteral("not a regular file");
    }
    std::optional<FileMeasure> measure;
    if (problem.isEmpty()) {
        measure = MeasureOpenFile(file.fd, problem);
    }
    if (!measure) {
        throw corvana::EInOutError(
            QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), problem));
    }
    return *measure;
}

Measured Measure(const ReleaseFile& file) {
    struct stat status {};
    const FileMeasure measure = MeasureFile(file.sourcePath, status);
    Measured measured{{}, measure.sha256, ModifiedTime(status), status.st_mtim, file.sourcePath};
    corvana::PageFile& page = measured.page;
    page.name = file.entry.fileName;
    page.archive = file.entry.archive;
    page.description = file.entry.description;
    // Files of other kinds keep the default version.
    if (corvana::IsVersionedKind(corvana::FileKindOf(corvana::ExtensionOf(page.name)))) {
        page.version = corvana::FileVersionString(file.sourcePath);
    }
    // This is the UTC day, since modified is in UTC: a file written at 23:30 on 4 January in a
    // zone five hours behind is dated 5 January.
    page.date = measured.modified.toString(QStringLiteral("yyyy-MM-dd"));
    page.size = measure.size;
    page.byteSum = measure.byteSum;
    return measured;
}

// Calls work(i) for every i below count on up to threads threads; a throw of the lowest i that
// threw is rethrown after all are done, so the failure said is the one a loop in order meets.
template <typename Work>
void ForEachAtOnce(qsizetype count, int threads, const Work& work) {
    // One slot for each index, so threads record failures without a lock, and a failure does not
    // stop the remaining work.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    std::atomic<qsizetype> next{0};
    const auto drain = [&] {
        for (qsizetype i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                failures[static_cast<std::size_t>(i)] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread drains too: 4 threads for 10 items start 3
    // more, and a single item starts none.
    for (int t = 1; t < std::min<qsizetype>(threads, count); ++t) {
        pool.emplace_back(drain);
    }
    drain();
    // The threads use next, failures and work by reference, so all must have ended before the
    // failures are read or this function is left.
    for (std::thread& thread : pool) {
        thread.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// A file that changed between its measuring and its archiving would not match its row.
void CheckUnchanged(const Measured& measured) {
    // Looks the path up afresh instead of using a kept descriptor, so a different file renamed
    // over the source is noticed too when its size or time differs.
    struct stat status {};
    if (::stat(QFile::encodeName(measured.sourcePath).constData(), &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) != measured.page.size ||
        status.st_mtim.tv_sec != measured.modifiedExactly.tv_sec ||
        status.st_mtim.tv_nsec != measured.modifiedExactly.tv_nsec) {
        throw Exception(QStringLiteral("%1 changed while it was archived; make again")
                            .arg(QDir::toNativeSeparators(measured.sourcePath)));
    }
}

// The staged release: its archives (in the manifest's order), page, manifest and signature.
struct StagedRelease {
    QStringList archiveNames;
    QStringList stagedNames;  // what goes in place, the page last
    SiteSummary summary;
};

StagedRelease Stage(const QList<ReleaseFile>& files, const QString& staging,
                    const ReleaseSettings& settings) {
    // Each file is read on its own thread; the deflate below then finds it in the page cache.
    const int threads = corvana::DeflateThreads(settings.threads);
    QList<Measured> measured(files.size());
    Measured* const measures = measured.data();  // detached once, before the threads
    ForEachAtOnce(files.size(), threads, [&](qsizetype i) { measures[i] = Measure(files.at(i)); });
    StagedRelease staged;
    QHash<QString, QList<qsizetype>> members;
    // Groups the files by archive. For entries in a.zip, b.zip, a.zip, archiveNames becomes a.zip,
    // b.zip and members holds 0, 2 and 1. The separate name list is needed because the hash does
    // not keep the manifest's order.
    for (qsizetype i = 0; i < measured.size(); ++i) {
        const QString& archive = measured[i].page.archive;
        if (!members.contains(archive)) {
            staged.archiveNames.append(archive);
        }
        members[archive].append(i);
    }
    const QDir folder(staging);
    corvana::ReleaseManifest manifest;
    manifest.serial = settings.serial;
    manifest.expires = settings.expires;
    manifest.rollout = settings.rollout;
    for (const QString& archive : staged.archiveNames) {
        // Archives are written one after another, each given the full thread setting. Each is
        // committed before the measuring below opens it by its name.
        corvana::ZipArchiveWriter writer(folder.filePath(archive), settings.threads);
        for (const qsizetype i : members[archive]) {
            writer.AddFile(measured[i].sourcePath, SlashedFileName(measured[i].page.name));
        }
        writer.Commit();
    }
    QList<FileMeasure> zips(staged.archiveNames.size());
    FileMeasure* const zipMeasures = zips.data();
    ForEachAtOnce(zips.size(), threads, [&](qsizetype i) {
        struct stat status {};
        zipMeasures[i] = MeasureFile(folder.filePath(staged.archiveNames.at(i)), status);
    });
    QList<corvana::PageArchive> archives;
    for (qsizetype i = 0; i < zips.size(); ++i) {
        const QString& archive = staged.archiveNames[i];
        archives.append({archive, zips[i].size});
        manifest.archives.append({archive, zips[i].size, zips[i].sha256});
        staged.summary.archiveBytes += zips[i].size;
    }
    // Checked once all archives are written, so that the whole time since the measuring is
    // covered. A throw here leaves the release in place untouched, as Commit has not begun.
    for (const Measured& file : measured) {
        CheckUnchanged(file);
    }
    // Puts the newest files first; files with equal times keep the manifest's order. This must
    // come after the archiving, because members holds indexes into the unsorted list.
    std::stable_sort(measured.begin(), measured.end(),
                     [](const Measured& a, const Measured& b) { return a.modified > b.modified; });
    QList<corvana::PageFile> rows;
    rows.reserve(measured.size());
    for (const Measured& file : measured) {
        rows.append(file.page);
        manifest.files.append({file.page.name, file.page.size, file.sha256});
        staged.summary.fileBytes += file.page.size;
    }
    // The page is made in memory first so that the manifest can carry its size and hash; the same
    // bytes are written to disk further down.
    const QByteArray page = corvana::WriteCataloguePage(archives, rows);
    manifest.page = {QLatin1StringView(kPageName), static_cast<std::uint64_t>(page.size()),
                     corvana::Sha256::Of(page)};
    const QByteArray manifestBytes = corvana::WriteReleaseManifest(manifest);

    // The order of stagedNames is the order in which Commit puts files in place: archives,
    // manifest, signature if there is a key, page. A new kind of file belongs before the page.
    staged.stagedNames = staged.archiveNames;
    WriteWholeFile(folder.filePath(QLatin1StringView(corvana::kReleaseManifestName)),
                   manifestBytes);
    staged.stagedNames.append(QLatin1StringView(corvana::kReleaseManifestName));
    if (settings.key != nullptr) {
        WriteWholeFile(folder.filePath(QLatin1StringView(corvana::kReleaseSignatureName)),
                       corvana::SignMinisign(manifestBytes, *settings.key,
                                             ReleaseTrustedComment(settings.serial)));
        staged.stagedNames.append(QLatin1StringView(corvana::kReleaseSignatureName));
    }
    WriteWholeFile(folder.filePath(QLatin1StringView(kPageName)), page);
    staged.stagedNames.append(QLatin1StringView(kPageName));
    staged.summary.archives = staged.archiveNames.size();
    staged.summary.files = rows.size();
    staged.summary.pageBytes = static_cast<std::uint64_t>(page.size());
    return staged;
}

// Puts the staged release in place, the page last, or puts everything back.
void Commit(const StagedRelease& staged, const QString& versionFolder, QTemporaryDir& staging,
            bool signedRelease) {
    SiteCommit commit(versionFolder, staging.filePath(QStringLiteral(".earlier")));
    try {
        for (const QString& name : staged.stagedNames) {
            // The page is the last name, so these removals wait until the new archives and
            // manifest are in place. In a signed release the signature has by then been replaced
            // in its own turn.
            if (name == QLatin1StringView(kPageName)) {
                // A signature of an earlier manifest would fail every checker that has the key;
                // the page's own signature of older releases is read by no checker now.
                if (!signedRelease) {
                    commit.remove(QLatin1StringView(corvana::kReleaseSignatureName));
                }
                commit.remove(QLatin1StringView(kOldSignatureName));
            }
            commit.replace(staging.filePath(name), name);
        }
        commit.finish();
    } catch (const Exception& e) {
        if (!commit.rollBack()) {
            // The earlier files lie inside the staging folder, which would otherwise be deleted on
            // destruction together with the only copies that could not be put back. After a
            // complete rollback the folder may go, and the first exception is passed on unchanged.
            staging.setAutoRemove(false);
            throw Exception(e.message() + QStringLiteral("; some earlier files could not be put "
                                                         "back: they are in %1")
                                              .arg(QDir::toNativeSeparators(
                                                  staging.filePath(QStringLiteral(".earlier")))));
        }
        throw;
    }
}

}  // namespace

SiteSummary MakeReleaseSite(const QList<ReleaseFile>& files, const QString& versionFolder,
                            const ReleaseSettings& settings) {
    if (!QDir().mkpath(versionFolder)) {
        throw corvana::EFCreateError(QStringLiteral("Cannot make the folder %1")
                                         .arg(QDir::toNativeSeparators(versionFolder)));
    }
    const QDir folder(versionFolder);
    // Declared before staging and so destroyed after it: the staging folder is removed while the
    // lock is still held.
    const SiteLock lock(versionFolder);
    RemoveLeftoverStaging(folder);
    corvana::RemoveLeftoverPartFiles(versionFolder);  // a killed make's, or they are published
    QStringList replaced;
    for (const ReleaseFile& file : files) {
        if (!replaced.contains(file.entry.archive)) {
            replaced.append(file.entry.archive);
        }
    }
    // Covers each name that Commit may replace or remove, the old page signature included. It
    // comes before the measuring and deflating, so a refusal costs none of that work.
    CheckReplaceable(
        folder,
        replaced + QStringList{QLatin1StringView(kPageName), QLatin1StringView(kOldSignatureName),
                               QLatin1StringView(corvana::kReleaseManifestName),
                               QLatin1StringView(corvana::kReleaseSignatureName)});
    // Has to be read before Commit replaces the page; afterwards the page lists the new archives,
    // and those dropped since the last release could no longer be told.
    const QStringList earlierArchives =
        ListedArchives(folder.filePath(QLatin1StringView(kPageName)));
    // Beside the site's files, so that putting them in place is a rename.
    QTemporaryDir staging(folder.filePath(StagingTemplate()));
    if (!staging.isValid()) {
        throw corvana::EFCreateError(
            QStringLiteral("Cannot make a staging folder in %1: %2")
                .arg(QDir::toNativeSeparators(versionFolder), staging.errorString()));
    }
    StagedRelease staged = Stage(files, staging.path(), settings);
    Commit(staged, versionFolder, staging, settings.key != nullptr);
    // Runs after the commit, so archives that the earlier page lists stay until the new page has
    // replaced it.
    RemoveUnlistedArchives(folder, earlierArchives, staged.archiveNames, staged.summary);
    return staged.summary;
}

// The fields are separated by tabs, and the timestamp is the time of this call in seconds since
// 1970, so signing the same manifest again later gives a different comment.
QString ReleaseTrustedComment(std::int64_t serial) {
    return QStringLiteral("timestamp:%1\tserial:%2\tfile:%3\thashed")
        .arg(QDateTime::currentSecsSinceEpoch())
        .arg(serial)
        .arg(QLatin1StringView(corvana::kReleaseManifestName));
}
