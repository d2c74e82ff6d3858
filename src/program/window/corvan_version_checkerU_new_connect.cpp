// Connect: reachability, the catalogue fetch, the update table and the download list.
#include "catalogue_access/version_check_utils.h"
#include "platform/system_services.h"
#include "program/catalogue_table.h"
#include "program/download_plan.h"
#include "program/run_log.h"
#include "program/update_table.h"
#include "program/window/check_list_items.h"
#include "program/window/corvan_version_checkerU_new.h"
#include "program/window/grid_column_sizer.h"
#include "program/window/tMyHttp.h"
#include "ui_corvan_version_checkerU_new.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace corvana {

namespace {

// A client dropped from the download list may still be transferring and reporting to the
// window; it goes once its request is done. Deferred, since it may be inside its own handler.
void ReleaseWhenDone(tMyHttp& client) {
    if (!client.Busy()) {
        client.deleteLater();
        return;
    }
    THttpCli::RequestDoneEvent done = client.OnRequestDone;
    // The chained handler may destroy the client.
    const QPointer<tMyHttp> guarded(&client);
    client.OnRequestDone = [done, guarded](THttpCli* sender, THttpRequest rqType, quint16 errCode) {
        if (done) {
            done(sender, rqType, errCode);
        }
        if (guarded) {
            guarded->deleteLater();
        }
    };
}

int ProgressMaximumFor(std::int64_t bytes) {
    return static_cast<int>(std::clamp<std::int64_t>(bytes, 0, std::numeric_limits<int>::max()));
}

}  // namespace

void TFormCVVersionChecker::ButtonConnectClick(QObject*) {
    state_.connected_to_internet =
        InternetReachable(env_.system, env_.dialogs, env_.settings.serverBaseUrl);
    if (!state_.connected_to_internet) {
        return;
    }
    ui->ButtonConnect->setText(QStringLiteral("Online"));
    QCoreApplication::processEvents();  // so that the caption shows
    DropDownloadList();
    ResetUpdateTable(*updateTable_);
    ui->StatusBar1->showMessage(QStringLiteral("contacting Corvana site"));
    ui->CheckListBox1->clear();
    ui->ButtonDownload->setEnabled(false);
    windowHidden_ = false;
    // This Connect's own page: one run inside the wait fetches into a text of its own, so each
    // decides from the page it received and can hand it to the parser whole.
    QString catalogueText;
    if (FetchCatalogue(ui->EditProxy->text(), ui->EditProxyPort->text(), &WaitingMessagePump,
                       catalogueText, env_.settings.serverBaseUrl, env_.dialogs, env_.clock,
                       &windowHidden_, env_.settings.cataloguePublicKey)) {
        AfterConnect(std::move(catalogueText));
    }
}

void TFormCVVersionChecker::AfterConnect(QString catalogueText) {
    ui->ButtonConnect->setText(QStringLiteral("Connected"));
    GridColumnSizer sizer(*ui->StringGrid1);
    const RunLog runLog(state_.logging, RunLogPathFor(env_.system.programFilePath()));
    if (!LoadCatalogueTable(*updateTable_, std::move(catalogueText), state_.extract_folder_prog,
                            QLocale(), &sizer)) {
        return;
    }
    // Before the marking, so that a comparison that raises leaves no old total behind.
    ui->ProgressBarMain->setMaximum(0);
    MarkUpdateRows(*updateTable_, state_.extract_folder_docs, state_.extract_folder_prog, runLog,
                   &sizer);
    // A Connect run inside this one's wait may have built a list from the table just replaced.
    DropDownloadList();
    ui->CheckListBox1->clear();
    BuildDownloadList();
    ui->StatusBar1->showMessage(DownloadStatusText(
        state_.downloadlist.count(), ui->ProgressBarMain->maximum() / 1024, QLocale()));
    ui->ButtonDownload->setEnabled(!state_.downloadlist.isEmpty());
}

void TFormCVVersionChecker::BuildDownloadList() {
    const QList<PlannedDownload> plan = PlanDownloads(*updateTable_);
    ui->ProgressBarMain->setMaximum(
        ProgressMaximumFor(ui->ProgressBarMain->maximum() + PlannedBytes(plan)));
    for (const PlannedDownload& planned : plan) {
        auto* client = new tMyHttp(this);  // created idle; Download starts it
        client->Tag = planned.tagRow;
        client->FileName = planned.archiveName;
        client->size = planned.sizeInBytes;
        state_.downloadlist.append(planned.archiveName, client);
        AddCheckListItem(*ui->CheckListBox1, client->FileName, planned.tagRow,
                         Qt::PartiallyChecked);
    }
}

void TFormCVVersionChecker::DropDownloadList() {
    for (TDownloadEntry& entry : state_.downloadlist) {
        if (entry.client != nullptr) {
            ReleaseWhenDone(*entry.client);
        }
    }
    state_.downloadlist.clear();
}

}  // namespace corvana
