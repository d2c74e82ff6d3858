// Connect: reachability, the catalogue wait, the update table and the download list.
#include "catalogue_access/version_check_utils.h"
#include "platform/system_services.h"
#include "program/catalogue_table.h"
#include "program/download_plan.h"
#include "program/run_log.h"
#include "program/tMyHttp.h"
#include "program/update_engine.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace corvana {

namespace {

// A client dropped from the download list may still be transferring and reporting to the
// engine; it goes once its request is done. Deferred, since it may be inside its own handler.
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

ConnectOutcome UpdateEngine::connect(const ConnectRequest& request) {
    state_.connected_to_internet =
        InternetReachable(env_.system, env_.dialogs, env_.settings.serverBaseUrl);
    if (!state_.connected_to_internet) {
        return ConnectOutcome::Unreachable;
    }
    setConnectStage(ConnectStage::Online);
    QCoreApplication::processEvents();  // so that the caption shows
    dropDownloadList();
    table_.reset();
    release_.reset();
    setStatus({EngineStatus::Kind::Contacting});
    checkList_.clear();
    emit downloadAllowedChanged(false);
    stopWaiting_ = false;
    // This Connect's own page: one run inside the wait fetches into a text of its own, so each
    // decides from the page it received and can hand it to the parser whole.
    QString catalogueText;
    const std::function<void()> pump =
        request.messagePump ? request.messagePump : std::function<void()>(&WaitingMessagePump);
    SignedCatalogue signedRelease{state_.corvan_folder, std::nullopt, {}, {}};
    const bool fetched = FetchCatalogue(
        request.proxy, request.proxyPort, pump, catalogueText, env_.settings.serverBaseUrl,
        env_.dialogs, env_.clock, &stopWaiting_, env_.settings.cataloguePublicKey, &signedRelease);
    releaseRefusal_ = signedRelease.refusal;
    if (!fetched) {
        return ConnectOutcome::FetchFailed;
    }
    return afterConnect(std::move(catalogueText), std::move(signedRelease.manifest), request.sizer);
}

ConnectOutcome UpdateEngine::afterConnect(QString catalogueText,
                                          std::optional<ReleaseManifest> release,
                                          ColumnSizer* sizer) {
    setConnectStage(ConnectStage::Connected);
    // With the table it describes; a Connect nested in this one's wait had its own.
    release_ = std::move(release);
    const RunLog runLog(state_.logging, RunLogPathFor(env_.system.programFilePath()));
    if (!LoadCatalogueTable(table_, std::move(catalogueText), state_.extract_folder_prog, QLocale(),
                            sizer)) {
        return ConnectOutcome::NoCatalogueTables;
    }
    // Before the marking, so that a comparison that raises leaves no old total behind.
    setProgressMaximum(0);
    MarkUpdateRows(table_, state_.extract_folder_docs, state_.extract_folder_prog, runLog, sizer);
    // A Connect run inside this one's wait may have built a list from the table just replaced.
    dropDownloadList();
    checkList_.clear();
    buildDownloadList();
    setStatus(
        {EngineStatus::Kind::ToDownload, state_.downloadlist.count(), progress_.maximum() / 1024});
    emit downloadAllowedChanged(!state_.downloadlist.isEmpty());
    return ConnectOutcome::Compared;
}

void UpdateEngine::buildDownloadList() {
    const QList<PlannedDownload> plan = PlanDownloads(table_);
    setProgressMaximum(ProgressMaximumFor(progress_.maximum() + PlannedBytes(plan)));
    QList<CheckItem> items;
    for (const PlannedDownload& planned : plan) {
        auto* client = new tMyHttp(this);  // created idle; Download starts it
        client->Tag = planned.tagRow;
        client->FileName = planned.archiveName;
        client->size = planned.sizeInBytes;
        state_.downloadlist.append(planned.archiveName, client);
        items.append(
            {CheckItem::Kind::Archive, client->FileName, planned.tagRow, ItemCheck::Grayed});
    }
    checkList_.addArchives(items);
}

void UpdateEngine::dropDownloadList() {
    for (TDownloadEntry& entry : state_.downloadlist) {
        if (entry.client != nullptr) {
            ReleaseWhenDone(*entry.client);
        }
    }
    state_.downloadlist.clear();
    runStarted_ = 0;  // the dropped clients no longer count
}

}  // namespace corvana
