// The engine's state, its set-up and the shutdown action.
#include "program/update_engine.h"

#include "core/paths.h"
#include "platform/dialogs.h"
#include "program/connect/download_plan.h"
#include "program/download/download_messages.h"
#include "program/program_folder_access.h"
#include "program/shutdown_action.h"

#include <QDir>
#include <QFileInfo>

namespace corvana {

// The meaning of count, total and words depends on the kind, so a new kind needs its own case
// here; without one it would fall through to the empty text at the end.
QString StatusText(const EngineStatus& status, const QLocale& locale) {
    switch (status.kind) {
        case EngineStatus::Kind::Empty:
            return {};
        case EngineStatus::Kind::Contacting:
            return QStringLiteral("contacting Corvana site");
        case EngineStatus::Kind::ToDownload:
            return DownloadStatusText(status.count, status.kilobytes, locale) + status.words;
        case EngineStatus::Kind::FetchFailed:
            return status.words;
        case EngineStatus::Kind::DownloadsFailed:
            return DownloadsFailedText(static_cast<int>(status.count),
                                       static_cast<int>(status.total));
        case EngineStatus::Kind::NotWritable:
            return FolderNotWritableStatusText(status.words);
        case EngineStatus::Kind::NotInstalled:
            return status.count == 1
                       ? QStringLiteral("1 file was not installed")
                       : QStringLiteral("%1 files were not installed").arg(status.count);
    }
    return {};
}

// downloadProgress_ takes its clock from env_, not from the moved-from parameter, so env_ must
// stay declared before it in the class.
UpdateEngine::UpdateEngine(EngineEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), downloadProgress_(env_.clock) {}

// Runs while the members still exist, so the clients are released before the state they report to
// is destroyed.
UpdateEngine::~UpdateEngine() {
    abortDownloads();
}

void UpdateEngine::setUp(const QString& programFolder, const QString& documentsFolder,
                         bool logging) {
    state_.connected_to_internet = false;
    state_.download_folder = WithTrailingDelimiter(programFolder);
    state_.corvan_folder = WithTrailingDelimiter(programFolder);
    // Kept exactly as given, without the delimiter that the other folders get here and that
    // setDocumentsFolder adds.
    state_.extract_folder_docs = documentsFolder;
    if (!documentsFolder.isEmpty() && !QFileInfo(documentsFolder).isDir()) {
        QDir().mkpath(documentsFolder);  // a failure leaves the path as it was given
    }
    state_.extract_folder_prog = WithTrailingDelimiter(programFolder);
    state_.downloadlist.clear();
    state_.logging = logging;
}

void UpdateEngine::setDocumentsFolder(const QString& folder) {
    state_.extract_folder_docs = WithTrailingDelimiter(folder);
}

void UpdateEngine::setDownloadFolder(const QString& folder) {
    state_.download_folder = WithTrailingDelimiter(folder);
}

void UpdateEngine::endWork() {
    // The flag ends a catalogue wait that is still running further up the call stack; the archive
    // clients are stopped directly by the call after it.
    stopWaiting_ = true;
    abortDownloads();
}

ShutdownDecision UpdateEngine::shutdownDecision() const {
    // A successful extraction is asked about first, so it starts the main program even when the
    // installation also counts as up to date.
    if (lastExtractionSucceeded()) {
        return ShutdownDecision::StartMainProgram;
    }
    return upToDate() ? ShutdownDecision::EndQuietly : ShutdownDecision::AdviseReinstall;
}

void UpdateEngine::runShutdownAction() {
    // Clearing the list does not sway the decision below, which rests on the last extraction and
    // the up-to-date flags.
    state_.downloadlist.clear();
    if (shutdownDecision() == ShutdownDecision::EndQuietly) {
        return;  // nothing was to be installed: no advice to reinstall
    }
    // Both remaining decisions, starting the main program and advising to reinstall, are carried
    // out by this one call.
    ShutdownAction(state_, env_.dialogs, env_.system, env_.settings.downloadSite);
}

std::optional<QString> UpdateEngine::programFolderProblem() const {
    return ProgramFolderWriteProblem(env_.system, state_.extract_folder_prog);
}

void UpdateEngine::warnOfProgramFolderOnce() {
    if (programFolderWarned_) {
        return;
    }
    // Set before the box opens, because a box may run other events and a nested call would
    // otherwise show a second one. It is also set when there is no problem, so the folder is
    // looked at here only once.
    programFolderWarned_ = true;
    if (const std::optional<QString> problem = programFolderProblem()) {
        env_.dialogs.messageDlg(*problem, DialogType::Warning, DialogButton::Ok);
    }
}

bool UpdateEngine::refusedForFolder(const std::optional<QString>& problem, const QString& folder) {
    if (!problem) {
        return false;
    }
    env_.dialogs.messageDlg(*problem, DialogType::Warning, DialogButton::Ok);
    // The status changes only after the box is closed. The folder is shown in the platform's form
    // without its last delimiter: on Windows "C:/Apps/" reads "C:\Apps".
    setStatus({.kind = EngineStatus::Kind::NotWritable,
               .words = QDir::toNativeSeparators(WithoutTrailingDelimiter(folder))});
    return true;
}

void UpdateEngine::setConnectStage(ConnectStage stage) {
    // Stored before the signal, so that a listener asking connectStage() already gets the new
    // stage.
    connectStage_ = stage;
    emit connectStageChanged(stage);
}

void UpdateEngine::setStatus(const EngineStatus& status) {
    status_ = status;
    // Passes the member, so if a directly connected listener sets another status, the listeners
    // after it read the newer one.
    emit statusChanged(status_);
}

void UpdateEngine::setProgressMaximum(int maximum) {
    progress_.setMaximum(maximum);
    emit progressChanged(progress_);
}

void UpdateEngine::setProgressValue(int value) {
    progress_.setValue(value);
    // Sent on each call without comparing with the old value, so a listener must bear being told
    // the same state twice.
    emit progressChanged(progress_);
}

}  // namespace corvana
