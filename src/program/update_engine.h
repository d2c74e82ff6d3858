#pragma once

#include "catalogue_access/catalogue_fetch_outcome.h"
#include "catalogue_page/release_manifest_format.h"
#include "http/THttpCli.h"
#include "platform/build_settings.h"
#include "program/check_list.h"
#include "program/checker_state.h"
#include "program/connect/update_table.h"
#include "program/download/archive_fetch.h"
#include "program/download/download_progress.h"
#include "program/handler_guard.h"
#include "program/install/install_result.h"
#include "program/progress_state.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvana {

class Clock;
class ColumnSizer;
class Dialogs;
class SystemServices;
class ArchiveContentCheck;
class tMyHttp;
struct ExtractionReport;
struct InstallContext;
struct RefusedArchive;

// What the engine takes from outside; the referenced services outlive the engine.
struct EngineEnvironment {
    Dialogs& dialogs;
    SystemServices& system;
    const Clock& clock;
    BuildSettings settings;
};

// What Connect is given besides the engine's state.
struct ConnectRequest {
    QString proxy;      // proxy server text, empty for none
    QString proxyPort;  // its port text
    // Run repeatedly while the catalogue is awaited; empty: WaitingMessagePump.
    std::function<void()> messagePump;
    ColumnSizer* sizer = nullptr;  // how a view fits its columns; none without a view
};

// How far a Connect got.
enum class ConnectOutcome {
    Unreachable,        // no way to the Internet: its error box was shown, nothing changed
    FetchFailed,        // the table reset, no catalogue (failed, stopped or timed out)
    NoCatalogueTables,  // the page holds no catalogue tables: the table stays reset
    Compared,           // the table filled and marked, the downloads planned
};

// The Connect button's caption as the last Connect left it.
enum class ConnectStage { NotRun, Online, Connected };

// What the status bar says; its text is made by StatusText.
struct EngineStatus {
    enum class Kind : std::uint8_t {
        Empty,
        Contacting,
        ToDownload,
        FetchFailed,
        DownloadsFailed,
        NotInstalled,
        NotWritable
    };
    Kind kind = Kind::Empty;
    std::int64_t count = 0;      // ToDownload: archives still to download; DownloadsFailed: failed;
                                 // NotInstalled: files that did not go in
    std::int64_t kilobytes = 0;  // ToDownload: their size in K
    std::int64_t total = 0;      // DownloadsFailed: archives of the run
    // FetchFailed: the failure in words; NotWritable: the folder that cannot be written;
    // ToDownload: the live rate while archives run
    // ("   1.2 MB/s, 12 s left"), empty otherwise.
    QString words = {};

    bool operator==(const EngineStatus&) const = default;
};

// "", "contacting Corvana site", the download status text ("2 to download, = 2,048K") with the
// live rate after it, why the catalogue did not come, how many archives failed, or
// "2 files were not installed".
QString StatusText(const EngineStatus& status, const QLocale& locale);

// How one archive's download ended.
struct ArchiveOutcome {
    QString archiveName;
    int tagRow = 0;                // the update-table row that first named it
    std::int64_t sizeInBytes = 0;  // as the catalogue states it
    quint16 errorNumber = 0;       // THttpCli's error number, 0 when the archive is in place
    int statusCode = 0;            // the final HTTP status, 0 when none came
    QString cause;                 // why it failed, in words; empty when it arrived
    bool notWritten = false;       // cause is why its file could not be written
    bool alreadyHere = false;      // not fetched: the one in the download folder is the release's

    bool arrived() const { return errorNumber == httpErrNone; }
};

// What the end of the program does.
enum class ShutdownDecision { StartMainProgram, AdviseReinstall, EndQuietly };

// The update workflow without widgets: Connect's table work, the download run and the
// installation over the checker state, the update table and the check list. A face (the
// window, the unattended mode) turns its user's actions into these calls and draws the state
// from the getters and signals. Boxes go through the dialogs seam; a box may run other events
// (download completions, a nested Connect or Install) and every step is written to bear that.
class UpdateEngine : public QObject {
    Q_OBJECT

public:
    explicit UpdateEngine(EngineEnvironment environment, QObject* parent = nullptr);
    // Ends every download quietly.
    ~UpdateEngine() override;

    // Start-up: the download and program folders := programFolder (with "/"), the documents
    // folder := documentsFolder (created when missing; a failure is ignored), the run log.
    void setUp(const QString& programFolder, const QString& documentsFolder, bool logging);
    // The documents folder the user picked (stored with "/").
    void setDocumentsFolder(const QString& folder);
    // The download folder the user picked (stored with "/"); files still go to the program folder.
    void setDownloadFolder(const QString& folder);
    // Read-only: Connect judges the signed release against its record but never raises it, for
    // a check while another checker holds the folder. Set before Connect.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // Connect: reachability, the catalogue wait, the table filled and marked, the downloads
    // planned. Throws the error that a comparison raised (the rows before keep their marks).
    // Named for the button: inside the engine, QObject's connect is called qualified.
    ConnectOutcome connect(const ConnectRequest& request);
    // Starts every planned download at once (see ArchiveFetch), after removing partials the
    // catalogue no longer lists or that are too old; with a signed release, an archive already
    // in the download folder as the release states it arrives without a request. None when the
    // folder cannot be written or lacks the room for the archives' stated sizes (a box says so).
    // Throws EFCreateError when a partial cannot be made (later archives stay idle).
    void startDownloads();
    // Checks each complete archive before it is put in place (none: every one is taken); an
    // archive it refuses fails its download and is dropped.
    void setArchiveCheck(CompleteArchiveCheck check) { archiveCheck_ = std::move(check); }
    // Stops and releases every client, the dropped ones too; no event of theirs follows.
    void abortDownloads();
    // The face goes away: a running catalogue wait ends as a failed fetch, downloads stop.
    void endWork();
    // Install: asks, extracts each ticked archive's marked files, checks the versions; nothing
    // goes in when a folder lacks the room or its disk fails (a box says so). Throws the ZIP
    // component's error for an archive that cannot be opened, after the earlier archives'
    // files went in.
    InstallResult install();
    // The shutdown action: starts the main program (an error box names it when it cannot be
    // started) or advises reinstalling (a plain box).
    void runShutdownAction();
    // Why updates cannot go into the program folder (this user cannot write there); none when
    // they can. Download warns of it once.
    std::optional<QString> programFolderProblem() const;

    // The checker state as the steps left it.
    const CheckerState& state() const { return state_; }
    // The update table; Connect fills and marks it, Install marks it.
    UpdateTable& table() { return table_; }
    const UpdateTable& table() const { return table_; }
    // The check list; a face forwards its user's ticks through setCheck.
    CheckList& checkList() { return checkList_; }
    const CheckList& checkList() const { return checkList_; }
    // The main bar: Connect's planned bytes, then what arrived; Install's ticked archives.
    const ProgressState& progress() const { return progress_; }
    // How the last catalogue fetch ended.
    const CatalogueFetch& lastFetch() const { return lastFetch_; }
    // The signed release that the table came from: set with the table when the build holds
    // the maker's key and Connect accepted the release, else none.
    const std::optional<ReleaseManifest>& release() const { return release_; }
    // Sets the release that the table came from, for a driver that fills the table itself
    // (a benchmark); Connect sets it with the table, from a verified manifest only.
    void setRelease(std::optional<ReleaseManifest> release) { release_ = std::move(release); }
    // Why the last Connect refused the signed release (its box text); empty when it did not.
    const QString& releaseRefusal() const { return releaseRefusal_; }
    // True when the build holds the maker's key: archives and files must match the release.
    bool releaseRequired() const { return !env_.settings.cataloguePublicKey.isEmpty(); }
    // The Connect button's caption as the last Connect left it.
    ConnectStage connectStage() const { return connectStage_; }
    // What the status bar says.
    const EngineStatus& status() const { return status_; }
    // True once an Install put every file in and ended consistent ("Done!").
    bool done() const { return done_; }
    // True when the last Connect compared the catalogue and marked nothing, no Connect runs and
    // no archive has arrived: the installation is up to date.
    bool upToDate() const { return lastConnectUpToDate_ && !archiveArrived_ && connects_ == 0; }
    // Close asks before closing unless "Done!" or up to date.
    bool closeAsks() const { return !done_ && !upToDate(); }
    // True when the last extraction of any Install succeeded (false before the first).
    bool lastExtractionSucceeded() const { return state_.ZipOperationOK; }
    // What runShutdownAction will do: start after a successful last extraction, else nothing
    // when up to date, else advise.
    ShutdownDecision shutdownDecision() const;

signals:
    // Each state's change, at the moment the step makes it (a face draws it then).
    void connectStageChanged(ConnectStage stage);
    void statusChanged(const EngineStatus& status);
    void progressChanged(const ProgressState& progress);
    // Download offered or not (the button's enabled state).
    void downloadAllowedChanged(bool allowed);
    // Install offered or not (the button's enabled state).
    void installAllowedChanged(bool allowed);
    // Downloads run (true) or every planned archive arrived (false): the busy cursor.
    void busyChanged(bool busy);
    // A piece of an archive's body arrived.
    void archiveData(const QString& archiveName);
    // An archive's download ended (before its warning box, if any).
    void archiveFinished(const ArchiveOutcome& outcome);
    // Every archive that this Download started has ended (after the last one's boxes); a
    // Connect or an abort in between ends the run without it.
    void downloadsEnded(int arrived, int failed);
    // An Install took up a row, told once the commit ended: "new" only when its file is in place.
    void rowInstalled(const RowInstallOutcome& outcome);
    // An Install ended consistent: Close reads "Done!".
    void doneReached();

private:
    // Each sets its piece of state and tells the face.
    void setConnectStage(ConnectStage stage);
    void setStatus(const EngineStatus& status);
    void setProgressMaximum(int maximum);
    void setProgressValue(int value);
    // Keeps how the latest extraction ended, for the shutdown (see lastExtractionSucceeded).
    void recordExtraction(const ExtractionReport& extraction);
    // What an Install is lent: the engine's state and its side of each step.
    InstallContext installContext();
    // The installed list and "Done!" as the ended Install's result says.
    void showInstallResult(const InstallResult& result);
    // Connect's steps; see connect.
    ConnectOutcome connectSteps(const ConnectRequest& request);
    // The steps after a fetched catalogue, whose text it parses in place: fill and mark the
    // table, build the download list.
    ConnectOutcome afterConnect(QString catalogueText, std::optional<ReleaseManifest> release,
                                const ConnectRequest& request);
    // One idle client (through the catalogue's proxy, if any) and one grayed check-list item per
    // archive of the rows marked "*" whose name ArchiveNameRule accepts; returns the refused ones.
    QList<RefusedArchive> buildDownloadList(const ConnectRequest& request);
    // Empties the download list; idle clients are released now, running ones once done.
    void dropDownloadList();
    // With the maker's key, what the archive's body must be by the release; else none.
    std::unique_ptr<ArchiveContentCheck> releaseCheckFor(const QString& archiveName) const;
    // With the maker's key: the file at path is the release's archive of that name.
    bool heldAsReleased(const QString& path, const QString& archiveName) const;
    // Ends the client's part of this Download as arrived, without a request, from the loop.
    void tickHeldArchive(tMyHttp& client);
    // Counts a piece of an archive's body; shows the bar and the status at most 4 times a second.
    void downloadData(tMyHttp& client, qint64 len);
    // Counts an archive in place or warns of its failure; ticks or grays its item; says how many
    // failed once the last of this Download has ended.
    void downloadRequestDone(tMyHttp& client, const FetchResult& result);
    // The bar and the status as this Download stands, with the rate while archives run.
    void showDownloadProgress();
    // Once every archive of this Download arrived: not busy, Install allowed, the advice.
    void checkAllDownloaded();
    // The box of programFolderProblem, the first time only.
    void warnOfProgramFolderOnce();
    // When there is a problem (folder cannot be written): its box, the status naming folder,
    // and true, so that the step is not tried.
    bool refusedForFolder(const std::optional<QString>& problem, const QString& folder);
    // Runs handler behind RunGuarded: no exception leaves a client's event.
    template <typename Handler>
    void guarded(Handler&& handler);

    EngineEnvironment env_;
    CheckerState state_;
    UpdateTable table_;
    std::optional<ReleaseManifest> release_;  // what table_ was made from, when signed
    QString releaseRefusal_;
    CheckList checkList_;
    ProgressState progress_;
    DownloadProgress downloadProgress_;
    CatalogueFetch lastFetch_;
    std::uint64_t connectRuns_ = 0;  // Connects begun: tells a Connect whether one ran inside it
    bool programFolderWarned_ = false;
    ConnectStage connectStage_ = ConnectStage::NotRun;
    EngineStatus status_;
    bool done_ = false;
    CompleteArchiveCheck archiveCheck_;
    bool stopWaiting_ = false;  // ends a running catalogue wait: no work outlives the face
    bool readOnly_ = false;     // no record is written (see setReadOnly)
    int downloadRun_ = 0;       // numbers each Download, so that a client knows its own
    int runStarted_ = 0;        // archives that this Download started
    int runArrived_ = 0;
    int runFailed_ = 0;

    // Whether the installation was found up to date (see upToDate).
    bool lastConnectUpToDate_ = false;  // it compared and marked nothing
    bool archiveArrived_ = false;       // an archive of any Download arrived
    int connects_ = 0;                  // Connects under way (one may run inside another's wait)
};

template <typename Handler>
void UpdateEngine::guarded(Handler&& handler) {
    RunGuarded(env_.dialogs, std::forward<Handler>(handler));
}

}  // namespace corvana
