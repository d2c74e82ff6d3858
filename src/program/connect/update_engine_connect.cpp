// Connect: reachability, the catalogue wait, the update table and the download list.
#include "catalogue_access/catalogue_fetch_outcome.h"
#include "catalogue_access/version_check_utils.h"
#include "core/url_display.h"
#include "platform/dialogs.h"
#include "platform/system_services.h"
#include "program/connect/archive_name_rule.h"
#include "program/connect/catalogue_table.h"
#include "program/connect/download_plan.h"
#include "program/connect/local_file_lookup.h"
#include "program/run_log.h"
#include "program/tMyHttp.h"
#include "program/update_engine.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>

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

bool AnyRowMarked(const UpdateTable& table) {
    for (int row = 1; row < table.gridRowCount(); ++row) {
        if (table.row(row).mark == RowMark::Update) {
            return true;
        }
    }
    return false;
}

int ProgressMaximumFor(std::int64_t bytes) {
    return static_cast<int>(std::clamp<std::int64_t>(bytes, 0, std::numeric_limits<int>::max()));
}

}  // namespace

ConnectOutcome UpdateEngine::connect(const ConnectRequest& request) {
    // One that runs, fails or raises proves nothing; the last one to end decides.
    lastConnectUpToDate_ = false;
    ++connects_;
    const auto ended = qScopeGuard([this] { --connects_; });
    const ConnectOutcome outcome = connectSteps(request);
    lastConnectUpToDate_ = outcome == ConnectOutcome::Compared && !AnyRowMarked(table_);
    return outcome;
}

ConnectOutcome UpdateEngine::connectSteps(const ConnectRequest& request) {
    // A mistyped address is said as such, not as a missing Internet.
    if (const QString problem = ServerUrlProblem(env_.settings.serverBaseUrl); !problem.isEmpty()) {
        state_.connected_to_internet = false;
        env_.dialogs.messageDlg(InvalidServerAddressText(env_.settings.serverBaseUrl,
                                                         env_.settings.serverBaseOrigin, problem),
                                DialogType::Error, DialogButton::Ok);
        return ConnectOutcome::Unreachable;
    }
    // A site in a folder needs no network.
    state_.connected_to_internet =
        IsLocalSiteUrl(env_.settings.serverBaseUrl) ||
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
    const std::uint64_t run = ++connectRuns_;
    // This Connect's own page: one run inside the wait fetches into a text of its own, so each
    // decides from the page it received and can hand it to the parser whole.
    CatalogueResult page = FetchCatalogue(
        {.clock = env_.clock,
         .serverBaseUrl = env_.settings.serverBaseUrl,
         .proxy = request.proxy,
         .proxyPort = request.proxyPort,
         .messagePump =
             request.messagePump ? request.messagePump : std::function<void()>(&WaitingMessagePump),
         .stopRequested = [this] { return stopWaiting_; },
         .publicKey = env_.settings.cataloguePublicKey,
         .programFolder = state_.corvan_folder,
         .readOnly = readOnly_},
        env_.dialogs);
    releaseRefusal_ = page.refusal.value_or(QString());
    const CatalogueFetch& fetch = page.fetch;
    lastFetch_ = fetch;
    if (!fetch) {
        // Still no box: the status bar says why, where "contacting" would stand for ever; a
        // Connect run inside the wait has said what it found meanwhile, which stands.
        if (fetch.failure != CatalogueFetchFailure::Stopped && run == connectRuns_) {
            EngineStatus failed{EngineStatus::Kind::FetchFailed};
            failed.words = CatalogueFetchFailureText(fetch, env_.settings.serverBaseUrl,
                                                     request.proxy, request.proxyPort);
            setStatus(failed);
        }
        return ConnectOutcome::FetchFailed;
    }
    return afterConnect(std::move(page.text), std::move(page.manifest), request);
}

ConnectOutcome UpdateEngine::afterConnect(QString catalogueText,
                                          std::optional<ReleaseManifest> release,
                                          const ConnectRequest& request) {
    ColumnSizer* const sizer = request.sizer;
    setConnectStage(ConnectStage::Connected);
    // With the table it describes; a Connect nested in this one's wait had its own.
    release_ = std::move(release);
    const RunLog runLog(state_.logging, RunLogPathFor(env_.system.programFilePath()));
    // Each local file is looked up once for the whole comparison.
    LocalFileLookup files;
    if (!LoadCatalogueTable(table_, std::move(catalogueText), state_.extract_folder_prog, QLocale(),
                            sizer, &files)) {
        // Said where "contacting" would otherwise stand for ever.
        EngineStatus noTables{EngineStatus::Kind::FetchFailed};
        noTables.words = NoCatalogueTablesText(env_.settings.serverBaseUrl);
        setStatus(noTables);
        return ConnectOutcome::NoCatalogueTables;
    }
    // Before the marking, so that a comparison that raises leaves no old total behind.
    setProgressMaximum(0);
    MarkUpdateRows(table_, state_.extract_folder_docs, state_.extract_folder_prog, runLog, sizer,
                   env_.system.programFilePath(), &files);
    // A Connect run inside this one's wait may have built a list from the table just replaced.
    dropDownloadList();
    checkList_.clear();
    const QList<RefusedArchive> refused = buildDownloadList(request);
    setStatus(
        {EngineStatus::Kind::ToDownload, state_.downloadlist.count(), progress_.maximum() / 1024});
    emit downloadAllowedChanged(!state_.downloadlist.isEmpty());
    if (!refused.isEmpty()) {
        env_.dialogs.messageDlg(RefusedArchivesText(refused), DialogType::Warning,
                                DialogButton::Ok);
    }
    return ConnectOutcome::Compared;
}

QList<RefusedArchive> UpdateEngine::buildDownloadList(const ConnectRequest& request) {
    // Saved under its own name, an archive could otherwise replace a file of the installation.
    const ArchiveNameRule rule(table_, env_.system.programFilePath());
    const QList<RefusedArchive> refused = RefusedArchives(table_, rule);
    QList<PlannedDownload> plan = PlanDownloads(table_);
    plan.removeIf([&](const PlannedDownload& planned) {
        return rule.refusal(planned.archiveName).has_value();
    });
    setProgressMaximum(ProgressMaximumFor(progress_.maximum() + PlannedBytes(plan)));
    QList<CheckItem> items;
    for (const PlannedDownload& planned : plan) {
        auto* client = new tMyHttp(this);  // created idle; Download starts it
        client->Tag = planned.tagRow;
        client->FileName = planned.archiveName;
        client->size = planned.sizeInBytes;
        // Where the catalogue came from, the archives come from: a network that only a proxy
        // reaches has no other way.
        client->Proxy = request.proxy;
        client->ProxyPort = request.proxyPort;
        state_.downloadlist.append(planned.archiveName, client);
        items.append(
            {CheckItem::Kind::Archive, client->FileName, planned.tagRow, ItemCheck::Grayed});
    }
    checkList_.addArchives(items);
    return refused;
}

void UpdateEngine::dropDownloadList() {
    for (TDownloadEntry& entry : state_.downloadlist) {
        if (entry.client != nullptr) {
            ReleaseWhenDone(*entry.client);
        }
    }
    state_.downloadlist.clear();
    runStarted_ = 0;  // the dropped clients no longer count, nor move the bar
    ++downloadRun_;   // nor does a dropped client that is still running
    downloadProgress_.begin(progress_.maximum(), progress_.position());
}

}  // namespace corvana
