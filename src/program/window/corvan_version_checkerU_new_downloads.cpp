// Downloads of the marked archives: all at once, one connection each, each body into a part
// file beside its archive that replaces the archive only when the body is whole.
#include "archives/part_file_device.h"
#include "archives/part_files.h"
#include "catalogue_access/version_check_utils.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/dialogs.h"
#include "program/archive_download.h"
#include "program/download_plan.h"
#include "program/update_table.h"
#include "program/window/check_list_items.h"
#include "program/window/corvan_version_checkerU_new.h"
#include "program/window/tMyHttp.h"
#include "ui_corvan_version_checkerU_new.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QProgressBar>
#include <QSet>

#include <algorithm>
#include <memory>

namespace corvana {

namespace {

constexpr int kActivityStep = 10;

// The screen cursor is one setting, not a stack: a second Download must not need two resets.
void ShowHourglass() {
    if (QApplication::overrideCursor() != nullptr) {
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void ShowDefaultCursor() {
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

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
quint16 FinishArchive(THttpCli& client, quint16 errCode) {
    const std::unique_ptr<PartFileDevice> part = TakePart(client);
    // Not synced to disk: an archive cut by a crash fails its checks at installation and is
    // fetched again, while a sync per archive would make Download several times slower.
    if (errCode == httpErrNone && part != nullptr && !part->Commit(false)) {
        qWarning("%s", qUtf8Printable(part->errorString()));
        errCode = httpErrAborted;
    }
    return errCode;  // an uncommitted part goes with its object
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

void TFormCVVersionChecker::ButtonDownloadClick(QObject*) {
    if (!QDir().mkpath(state_.download_folder)) {
        env_.dialogs.messageDlg(QStringLiteral("Failed to create") + u'\r' + state_.download_folder,
                                DialogType::Error, DialogButton::Ok);
        return;
    }
    ui->ButtonDownload->setEnabled(false);
    state_.successfully_downloaded = 0;
    ShowHourglass();
    const QString folder = WithTrailingDelimiter(state_.download_folder);
    RemoveLeftoverPartFiles(folder);  // of a run that was killed; live parts are locked
    const QString base = DownloadBaseUrl(env_.settings.serverBaseUrl);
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
        client.OnDocData = [this](THttpCli* sender, const char* buffer, qint64 len) {
            guarded([&] { DownloadDocData(sender, buffer, len); });
        };
        client.OnRequestDone = [this](THttpCli* sender, THttpRequest rqType, quint16 errCode) {
            guarded([&] { DownloadRequestDone(sender, rqType, errCode); });
        };
        client.GetASync();
    }
}

void TFormCVVersionChecker::DownloadDocData(THttpCli*, const char*, qint64) {
    QProgressBar& bar = *ui->ProgressBarVertical;
    int position = std::max(bar.value(), bar.minimum());
    if (position >= bar.maximum()) {
        position = bar.minimum();
    }
    // Painted with the next pass of the event loop rather than at once for every piece.
    bar.setUpdatesEnabled(false);
    bar.setValue(std::min(position + kActivityStep, bar.maximum()));
    bar.setUpdatesEnabled(true);
}

void TFormCVVersionChecker::DownloadRequestDone(THttpCli* sender, THttpRequest, quint16 errCode) {
    auto* client = qobject_cast<tMyHttp*>(sender);
    if (client == nullptr) {
        return;
    }
    // The warning box below runs other events, which may release the client.
    const int tag = client->Tag;
    const QString fileName = client->FileName;
    const qint64 size = client->size;
    errCode = FinishArchive(*client, errCode);
    if (errCode != httpErrNone) {
        env_.dialogs.messageDlg(
            QStringLiteral("error no. ") + QString::number(errCode) + QStringLiteral(" reported"),
            DialogType::Warning, DialogButton::Ok);
    }
    if (QListWidgetItem* item = FindCheckListItem(*ui->CheckListBox1, fileName, tag)) {
        item->setCheckState(errCode == httpErrNone ? Qt::Checked : Qt::PartiallyChecked);
    }
    if (errCode == httpErrNone && tag >= 1 && tag < updateTable_->gridRowCount()) {
        QProgressBar& bar = *ui->ProgressBarMain;
        const qint64 position = std::max(bar.value(), bar.minimum()) + size;
        bar.setValue(static_cast<int>(std::min<qint64>(position, bar.maximum())));
        ++state_.successfully_downloaded;
        ui->StatusBar1->showMessage(DownloadStatusText(
            state_.downloadlist.count() - state_.successfully_downloaded,
            (bar.maximum() - std::max(bar.value(), bar.minimum())) / 1024, QLocale()));
    }
    CheckAllDownloaded();
}

void TFormCVVersionChecker::CheckAllDownloaded() {
    if (state_.successfully_downloaded <= 0 ||
        state_.successfully_downloaded != state_.downloadlist.count()) {
        return;
    }
    ShowDefaultCursor();
    ui->ButtonInstall->setEnabled(true);
    env_.dialogs.messageDlg(QStringLiteral("(1) Make sure Corvana isn't running.") + u'\r' +
                                QStringLiteral("(2) Press Install to unzip the downloads"),
                            DialogType::Information, DialogButton::Ok);
}

void TFormCVVersionChecker::AbortDownloads() {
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
}

}  // namespace corvana
