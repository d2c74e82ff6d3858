// Downloads of the marked archives: all at once, one connection each, each body into a part
// file beside its archive that replaces the archive only when the body is whole.
#include "archives/part_file_device.h"
#include "archives/part_files.h"
#include "catalogue_access/version_check_utils.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/dialogs.h"
#include "program/archive_download.h"
#include "program/download_messages.h"
#include "program/tMyHttp.h"
#include "program/update_engine.h"

#include <QDir>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>

namespace corvana {

namespace {

// The client's part file, now owned by the caller; nullptr when it has none.
std::unique_ptr<PartFileDevice> TakePart(THttpCli& client) {
    auto* part = qobject_cast<PartFileDevice*>(client.RcvdStream);
    client.RcvdStream = nullptr;
    if (part != nullptr) {
        part->setParent(nullptr);
    }
    return std::unique_ptr<PartFileDevice>(part);
}

// Puts a finished body in place; one that cannot be put there fails as the stream's refusal.
// A failure removes the part and leaves an earlier archive as it was.
ArchiveOutcome FinishArchive(tMyHttp& client, quint16 errCode) {
    ArchiveOutcome outcome{
        client.FileName,     client.Tag,
        client.size,         errCode,
        client.StatusCode(), errCode == httpErrNone ? QString() : client.ErrorString()};
    const std::unique_ptr<PartFileDevice> part = TakePart(client);
    const std::unique_ptr<ArchiveContentCheck> check = std::move(client.contentCheck);
    // A whole body that is not the signed release's archive never replaces the one there.
    if (const QString refusal =
            errCode == httpErrNone && check != nullptr ? check->verdict() : QString();
        !refusal.isEmpty()) {
        qWarning("%s: %s", qUtf8Printable(client.FileName), qUtf8Printable(refusal));
        outcome.errorNumber = httpErrReleaseMismatch;
        outcome.cause = refusal;
        return outcome;  // the part goes with its object, uncommitted
    }
    // Not synced to disk: an archive cut by a crash fails its checks at installation and is
    // fetched again, while a sync per archive would make Download several times slower.
    if (errCode == httpErrNone && part != nullptr && !part->Commit(false)) {
        qWarning("%s", qUtf8Printable(part->errorString()));
        outcome.errorNumber = httpErrAborted;
        outcome.cause = part->errorString();
        outcome.notWritten = true;
    } else if (errCode == httpErrAborted && part != nullptr) {
        // Our aborts detach the handlers first: an abort that gets here is the part refusing
        // what came.
        outcome.cause = part->errorString();
        outcome.notWritten = true;
    }
    return outcome;  // an uncommitted part goes with its object
}

// What the warning says of a failure its number alone does not explain.
QString CauseWords(const ArchiveOutcome& outcome) {
    if (outcome.notWritten) {
        return NotWrittenWords(outcome.cause);
    }
    return outcome.errorNumber == httpErrReleaseMismatch ? outcome.cause : QString();
}

// Ends a client for good: after this no handler of ours runs for it and its file is closed.
void EndDownload(tMyHttp& client) {
    // Detached before the abort, whose request-done event would otherwise warn on closing.
    client.OnDocData = nullptr;
    client.OnDocEnd = nullptr;
    client.OnRequestDone = nullptr;
    TakePart(client);
    client.contentCheck.reset();
    client.Abort();
    client.deleteLater();  // we may be inside one of its events
}

}  // namespace

void UpdateEngine::startDownloads() {
    warnOfProgramFolderOnce();
    if (!QDir().mkpath(state_.download_folder)) {
        env_.dialogs.messageDlg(QStringLiteral("Failed to create") + u'\r' + state_.download_folder,
                                DialogType::Error, DialogButton::Ok);
        return;
    }
    emit downloadAllowedChanged(false);
    state_.successfully_downloaded = 0;
    emit busyChanged(true);
    downloadProgress_.begin(progress_.maximum(), progress_.position());
    const QString folder = WithTrailingDelimiter(state_.download_folder);
    RemoveLeftoverPartFiles(folder);  // of a run that was killed; live parts are locked
    const QString base = DownloadBaseUrl(env_.settings.serverBaseUrl);
    ++downloadRun_;
    runStarted_ = runArrived_ = runFailed_ = 0;
    for (TDownloadEntry& entry : state_.downloadlist) {
        if (entry.client == nullptr) {
            continue;
        }
        tMyHttp& client = *entry.client;
        if (client.Busy()) {
            throw Exception(QStringLiteral("%1 is still being downloaded").arg(entry.name));
        }
        TakePart(client);
        // Throws EFCreateError when the folder takes no new file: the later entries stay idle.
        client.RcvdStream = new PartFileDevice(folder + entry.name, &client);
        client.URL = ArchiveUrl(base, entry.name);
        client.MaxBodySize = DownloadBodyCap(client.size);
        client.contentCheck = releaseCheckFor(entry.name);
        client.OnDocData = [this](THttpCli* sender, const char* buffer, qint64 len) {
            if (auto* archive = qobject_cast<tMyHttp*>(sender)) {
                // The client calls this with exactly the bytes the part file took.
                if (archive->contentCheck) {
                    archive->contentCheck->add(QByteArrayView(buffer, len));
                }
                guarded([&] { downloadData(*archive, len); });
            }
        };
        client.OnRequestDone = [this](THttpCli* sender, THttpRequest, quint16 errCode) {
            if (auto* archive = qobject_cast<tMyHttp*>(sender)) {
                guarded([&] { downloadRequestDone(*archive, errCode); });
            }
        };
        client.run = downloadRun_;
        ++runStarted_;
        client.GetASync();
        downloadProgress_.started(&client, client.size);
    }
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

void UpdateEngine::downloadRequestDone(tMyHttp& client, quint16 errCode) {
    // Only the current list's clients count towards the end of this Download.
    const int listed = state_.downloadlist.indexOf(client.FileName);
    const int run =
        listed >= 0 && state_.downloadlist[listed].client == &client && client.run == downloadRun_
            ? downloadRun_
            : 0;
    // The warning box below runs other events, which may release the client: nothing of it is
    // read after FinishArchive.
    const ArchiveOutcome outcome = FinishArchive(client, errCode);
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
        env_.dialogs.messageDlg(
            DownloadWarningText(outcome.archiveName, outcome.errorNumber, CauseWords(outcome)),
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
