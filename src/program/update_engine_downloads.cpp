// Downloads of the marked archives: all at once, one connection each, each body into a part
// file beside its archive that replaces the archive only when the body is whole.
#include "archives/part_file_device.h"
#include "archives/part_files.h"
#include "catalogue_access/version_check_utils.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/dialogs.h"
#include "program/archive_download.h"
#include "program/tMyHttp.h"
#include "program/update_engine.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <memory>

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
    // Not synced to disk: an archive cut by a crash fails its checks at installation and is
    // fetched again, while a sync per archive would make Download several times slower.
    if (errCode == httpErrNone && part != nullptr && !part->Commit(false)) {
        qWarning("%s", qUtf8Printable(part->errorString()));
        outcome.errorNumber = httpErrAborted;
        outcome.cause = part->errorString();
    }
    return outcome;  // an uncommitted part goes with its object
}

// Ends a client for good: after this no handler of ours runs for it and its file is closed.
void EndDownload(tMyHttp& client) {
    // Detached before the abort, whose request-done event would otherwise warn on closing.
    client.OnDocData = nullptr;
    client.OnDocEnd = nullptr;
    client.OnRequestDone = nullptr;
    TakePart(client);
    client.Abort();
    client.deleteLater();  // we may be inside one of its events
}

}  // namespace

void UpdateEngine::startDownloads() {
    if (!QDir().mkpath(state_.download_folder)) {
        env_.dialogs.messageDlg(QStringLiteral("Failed to create") + u'\r' + state_.download_folder,
                                DialogType::Error, DialogButton::Ok);
        return;
    }
    emit downloadAllowedChanged(false);
    state_.successfully_downloaded = 0;
    emit busyChanged(true);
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
        client.OnDocData = [this](THttpCli* sender, const char*, qint64) {
            if (auto* archive = qobject_cast<tMyHttp*>(sender)) {
                guarded([&] { emit archiveData(archive->FileName); });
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
    }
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
    emit archiveFinished(outcome);
    if (!outcome.arrived()) {
        env_.dialogs.messageDlg(QStringLiteral("error no. ") +
                                    QString::number(outcome.errorNumber) +
                                    QStringLiteral(" reported"),
                                DialogType::Warning, DialogButton::Ok);
    }
    const int item = checkList_.findArchive(outcome.archiveName, outcome.tagRow);
    if (item >= 0) {
        checkList_.setCheck(item, outcome.arrived() ? ItemCheck::Ticked : ItemCheck::Grayed);
    }
    if (outcome.arrived() && outcome.tagRow >= 1 && outcome.tagRow < table_.gridRowCount()) {
        const qint64 position = qint64{progress_.position()} + outcome.sizeInBytes;
        setProgressValue(static_cast<int>(std::min<qint64>(position, progress_.maximum())));
        ++state_.successfully_downloaded;
        setStatus({EngineStatus::Kind::ToDownload,
                   state_.downloadlist.count() - state_.successfully_downloaded,
                   (progress_.maximum() - progress_.position()) / 1024});
    }
    checkAllDownloaded();
    // A Download started inside a box of this one counts for itself.
    if (run != 0 && run == downloadRun_ && runStarted_ > 0 &&
        runArrived_ + runFailed_ == runStarted_) {
        runStarted_ = 0;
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
}

}  // namespace corvana
