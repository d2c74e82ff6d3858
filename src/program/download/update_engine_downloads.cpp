// Downloads of the marked archives: all started at once, each resumed from a partial kept in the
// download folder or fetched as only its marked members' ranges, each put in place only whole.
#include "archives/part_files.h"
#include "archives/partial_download.h"
#include "catalogue_access/version_check_utils.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "program/download/archive_content_check.h"
#include "program/download/archive_download.h"
#include "program/download/archive_fetch.h"
#include "program/download/download_messages.h"
#include "program/download/fetched_members_check.h"
#include "program/free_space_check.h"
#include "program/program_folder_access.h"
#include "program/tMyHttp.h"
#include "program/update_engine.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace corvana {

namespace {

// What the warning says after the archive's name; empty: the number's own words.
QString CauseWords(const ArchiveOutcome& outcome) {
    return outcome.notWritten ? NotWrittenWords(outcome.cause) : outcome.cause;
}

// The bytes a kept partial of the archive holds in folder: they count toward the archive, or
// are freed when it cannot go on.
std::int64_t HeldBytes(const QString& folder, const QString& archiveName) {
    const fs::PathStatus held = fs::StatusOf(
        QFile::encodeName(QDir(folder).filePath(PartialDownloadFileName(archiveName))));
    return held.isRegularFile ? held.size : 0;
}

// What the archives of the list still take in the download folder: the catalogue's sizes, less
// what their partials hold.
QList<SpaceNeed> DownloadSpaceNeeded(const TDownloadList& list, const QString& folder) {
    QList<SpaceNeed> needs;
    for (const TDownloadEntry& entry : list) {
        if (entry.client != nullptr) {
            const std::int64_t size = std::max<qint64>(entry.client->size, 0);
            needs.append({folder, std::max<std::int64_t>(size - HeldBytes(folder, entry.name), 0)});
        }
    }
    return needs;
}

// Ends a client for good: after this no handler of ours runs for it and its file is closed (a
// partial kept for the next run).
void EndDownload(tMyHttp& client) {
    // Detached before the abort, whose request-done event would otherwise warn on closing.
    if (client.fetch) {
        client.fetch->stop();
    }
    client.OnHeaders = nullptr;
    client.OnDocData = nullptr;
    client.OnDocEnd = nullptr;
    client.OnRequestDone = nullptr;
    std::unique_ptr<QIODevice> stream(std::exchange(client.RcvdStream, nullptr));
    client.Abort();
    client.deleteLater();  // we may be inside one of its events
}

// Per archive (letter case ignored): the marked rows' file names when some but not all of its
// rows are marked; such an archive needs only those members.
QHash<QString, QStringList> MemberRowsByArchive(const UpdateTable& table) {
    struct Rows {
        QStringList marked;
        int all = 0;
    };
    QHash<QString, Rows> rows;
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const CatalogueRow& listed = table.row(row);
        Rows& archive = rows[listed.archive.toCaseFolded()];
        ++archive.all;
        if (listed.mark == RowMark::Update) {
            archive.marked.append(listed.fileName);
        }
    }
    QHash<QString, QStringList> some;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (!it->marked.isEmpty() && it->marked.size() < it->all) {
            some.insert(it.key(), it->marked);
        }
    }
    return some;
}

// Every archive the catalogue's rows name: partials of others are swept.
QStringList ListedArchives(const UpdateTable& table) {
    QSet<QString> seen;
    QStringList names;
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const QString& archive = table.row(row).archive;
        if (!archive.isEmpty() && !seen.contains(archive)) {
            seen.insert(archive);
            names.append(archive);
        }
    }
    return names;
}

// With a signed release, the check of an archive of only rowNames' members against the lines
// of their files, copied: a later Connect may replace the release while this one downloads.
std::function<QString(const QString&)> FetchedMembersCheck(
    bool releaseRequired, const std::optional<ReleaseManifest>& release,
    const QStringList& rowNames) {
    if (!releaseRequired || rowNames.isEmpty()) {
        return {};
    }
    QList<FetchedMemberLine> rows;
    for (const QString& name : rowNames) {
        const ReleaseItem* line = release ? release->file(name) : nullptr;
        rows.append({name, line != nullptr ? std::optional<ReleaseItem>(*line) : std::nullopt});
    }
    return [rows](const QString& bytesPath) { return FetchedMembersRefusal(bytesPath, rows); };
}

}  // namespace

void UpdateEngine::startDownloads() {
    if (!QDir().mkpath(state_.download_folder)) {
        env_.dialogs.messageDlg(QStringLiteral("Failed to create") + u'\r' + state_.download_folder,
                                DialogType::Error, DialogButton::Ok);
        return;
    }
    // Said once, and nothing tried: no part file could be made there.
    if (refusedForFolder(DownloadFolderWriteProblem(env_.system, state_.download_folder,
                                                    state_.extract_folder_prog),
                         state_.download_folder)) {
        return;
    }
    warnOfProgramFolderOnce();  // the archives may still come into a download folder of its own
    // A Download that cannot fit would fail archive after archive: it does not start.
    if (const std::optional<SpaceShortfall> shortfall = FindSpaceShortfall(DownloadSpaceNeeded(
            state_.downloadlist, WithoutTrailingDelimiter(state_.download_folder)))) {
        env_.dialogs.messageDlg(DownloadShortfallText(*shortfall), DialogType::Error,
                                DialogButton::Ok);
        return;
    }
    emit downloadAllowedChanged(false);
    state_.successfully_downloaded = 0;
    emit busyChanged(true);
    downloadProgress_.begin(progress_.maximum(), progress_.position());
    const QString folder = WithTrailingDelimiter(state_.download_folder);
    RemoveLeftoverPartFiles(folder);  // of a run that was killed; live parts are locked
    SweepPartialDownloads(folder, ListedArchives(table_), env_.clock);
    const QHash<QString, QStringList> memberRows = MemberRowsByArchive(table_);
    const QString base = DownloadBaseUrl(env_.settings.serverBaseUrl);
    ++downloadRun_;
    runStarted_ = runArrived_ = runFailed_ = 0;
    for (TDownloadEntry& entry : state_.downloadlist) {
        if (entry.client == nullptr) {
            continue;
        }
        tMyHttp& client = *entry.client;
        if (client.Busy() || (client.fetch && client.fetch->busy())) {
            throw Exception(QStringLiteral("%1 is still being downloaded").arg(entry.name));
        }
        if (client.fetch) {
            client.fetch->stop();
            client.fetch->deleteLater();  // an earlier Download's, ended
            client.fetch = nullptr;
        }
        if (heldAsReleased(folder + entry.name, entry.name)) {
            tickHeldArchive(client);
            continue;
        }
        const QStringList rows = memberRows.value(entry.name.toCaseFolded());
        auto* fetch = new ArchiveFetch(
            client,
            {.folder = folder,
             .url = ArchiveUrl(base, entry.name),
             .bodyCap = DownloadBodyCap(client.size),
             .memberRows = rows,
             .check = archiveCheck_,
             .release = releaseCheckFor(entry.name),
             .membersCheck = FetchedMembersCheck(releaseRequired(), release_, rows)},
            env_.clock,
            // The fetch counts its bytes over all its requests; the bar takes them as they come.
            [this, archive = &client, seen = std::uint64_t{0}]() mutable {
                guarded([&] {
                    const std::uint64_t now = archive->fetch ? archive->fetch->received() : seen;
                    downloadData(*archive, static_cast<qint64>(now - std::min(now, seen)));
                    seen = now;
                });
            },
            [this, archive = &client](const FetchResult& result) {
                guarded([&] { downloadRequestDone(*archive, result); });
            });
        client.fetch = fetch;
        client.run = downloadRun_;
        // Throws EFCreateError when the folder takes no new file: the later entries stay idle.
        fetch->start();
        ++runStarted_;
        downloadProgress_.started(&client, client.size);
    }
}

bool UpdateEngine::heldAsReleased(const QString& path, const QString& archiveName) const {
    const ReleaseItem* line =
        releaseRequired() && release_ ? release_->archive(archiveName) : nullptr;
    return line != nullptr && IsReleasedArchive(path, *line);
}

void UpdateEngine::tickHeldArchive(tMyHttp& client) {
    client.run = downloadRun_;
    ++runStarted_;
    downloadProgress_.started(&client, client.size);
    // Ends as a download does, from the event loop: its box must not run inside this loop.
    QTimer::singleShot(0, this, [this, archive = QPointer<tMyHttp>(&client)] {
        if (archive) {
            guarded([&] {
                downloadRequestDone(*archive, {.errorNumber = httpErrNone,
                                               .statusCode = 0,
                                               .cause = {},
                                               .notWritten = false,
                                               .alreadyHere = true});
            });
        }
    });
}

void UpdateEngine::downloadData(tMyHttp& client, qint64 len) {
    downloadProgress_.received(&client, len);
    emit archiveData(client.FileName);
    if (downloadProgress_.tracks(&client) && downloadProgress_.updateDue()) {
        showDownloadProgress();
    }
}

void UpdateEngine::showDownloadProgress() {
    setProgressValue(static_cast<int>(downloadProgress_.position()));
    EngineStatus live{EngineStatus::Kind::ToDownload,
                      state_.downloadlist.count() - state_.successfully_downloaded,
                      downloadProgress_.remaining() / 1024};
    live.words = downloadProgress_.rateText(QLocale());
    setStatus(live);
}

std::unique_ptr<ArchiveContentCheck> UpdateEngine::releaseCheckFor(
    const QString& archiveName) const {
    if (!releaseRequired()) {
        return nullptr;
    }
    // The line is copied: a later Connect may replace the release while this one downloads.
    const ReleaseItem* line = release_ ? release_->archive(archiveName) : nullptr;
    return std::make_unique<ArchiveContentCheck>(
        archiveName, line != nullptr ? std::optional<ReleaseItem>(*line) : std::nullopt);
}

void UpdateEngine::downloadRequestDone(tMyHttp& client, const FetchResult& result) {
    // Only the current list's clients count towards the end of this Download.
    const int listed = state_.downloadlist.indexOf(client.FileName);
    const int run =
        listed >= 0 && state_.downloadlist[listed].client == &client && client.run == downloadRun_
            ? downloadRun_
            : 0;
    // The warning box below runs other events, which may release the client: nothing of it is
    // read after this.
    ArchiveOutcome outcome{client.FileName,    client.Tag,        client.size,
                           result.errorNumber, result.statusCode, result.cause};
    outcome.notWritten = result.notWritten;
    outcome.alreadyHere = result.alreadyHere;
    if (run != 0) {
        ++(outcome.arrived() ? runArrived_ : runFailed_);
    }
    if (outcome.arrived()) {
        archiveArrived_ = true;  // whatever list it was of: an installation is under way
    }
    const bool counts =
        outcome.arrived() && outcome.tagRow >= 1 && outcome.tagRow < table_.gridRowCount();
    // This Download's archives moved the bar by their bytes; any other moves it by the completion
    // rule.
    const bool tracked = downloadProgress_.tracks(&client);
    if (tracked) {
        downloadProgress_.finished(&client, counts, outcome.sizeInBytes);
        // Before the box: a failed archive's bytes leave the bar at once.
        setProgressValue(static_cast<int>(downloadProgress_.position()));
    }
    emit archiveFinished(outcome);
    if (!outcome.arrived()) {
        const QString cause = outcome.errorNumber == 407 && !client.Proxy.isEmpty()
                                  ? QStringLiteral("the proxy %1:%2 asks for a login")
                                        .arg(client.Proxy, client.ProxyPort)
                                  : CauseWords(outcome);
        env_.dialogs.messageDlg(
            DownloadWarningText(outcome.archiveName, outcome.errorNumber, cause),
            DialogType::Warning, DialogButton::Ok);
    }
    // A client of an earlier list (or run: the box may have let a Connect or a Download run) is
    // neither this list's item nor its progress: counted, it would bring the all-done step
    // while an archive of this list is still missing.
    const bool current = run != 0 && run == downloadRun_;
    const int item = current ? checkList_.findArchive(outcome.archiveName, outcome.tagRow) : -1;
    if (item >= 0) {
        checkList_.setCheck(item, outcome.arrived() ? ItemCheck::Ticked : ItemCheck::Grayed);
    }
    if (current && counts && tracked) {
        ++state_.successfully_downloaded;
        showDownloadProgress();
        downloadProgress_.updateShown();
    } else if (current && counts) {
        const qint64 position = qint64{progress_.position()} + outcome.sizeInBytes;
        setProgressValue(static_cast<int>(std::min<qint64>(position, progress_.maximum())));
        ++state_.successfully_downloaded;
        setStatus({EngineStatus::Kind::ToDownload,
                   state_.downloadlist.count() - state_.successfully_downloaded,
                   (progress_.maximum() - progress_.position()) / 1024});
    }
    checkAllDownloaded();
    // A Download started inside a box of this one counts for itself.
    if (current && runStarted_ > 0 && runArrived_ + runFailed_ == runStarted_) {
        runStarted_ = 0;
        // Nothing more will come: the cursor back, and the way on said. Archives that never
        // started (their part file could not be made) did not arrive either.
        const int missing = state_.downloadlist.count() - runArrived_;
        if (missing > 0) {
            emit busyChanged(false);
            EngineStatus failed{EngineStatus::Kind::DownloadsFailed, missing};
            failed.total = state_.downloadlist.count();
            setStatus(failed);
        }
        emit downloadsEnded(runArrived_, runFailed_);
    }
}

void UpdateEngine::checkAllDownloaded() {
    if (state_.successfully_downloaded <= 0 ||
        state_.successfully_downloaded != state_.downloadlist.count()) {
        return;
    }
    emit busyChanged(false);
    emit installAllowedChanged(true);
    env_.dialogs.messageDlg(QStringLiteral("(1) Make sure Corvana isn't running.") + u'\r' +
                                QStringLiteral("(2) Press Install to unzip the downloads"),
                            DialogType::Information, DialogButton::Ok);
}

void UpdateEngine::abortDownloads() {
    QList<tMyHttp*> clients;
    QSet<tMyHttp*> listed;
    for (TDownloadEntry& entry : state_.downloadlist) {
        if (entry.client != nullptr) {
            clients.append(entry.client);
            listed.insert(entry.client);
            entry.client = nullptr;
        }
    }
    // Clients that a later Connect dropped from the list are ours too and may still run.
    for (tMyHttp* client : findChildren<tMyHttp*>(Qt::FindDirectChildrenOnly)) {
        if (!listed.contains(client)) {
            clients.append(client);
        }
    }
    for (tMyHttp* client : clients) {
        EndDownload(*client);
    }
    state_.downloadlist.clear();
    runStarted_ = 0;
    downloadProgress_.begin(progress_.maximum(), progress_.position());
}

}  // namespace corvana
