// The engine's state, its set-up and the shutdown action.
#include "program/update_engine.h"

#include "core/paths.h"
#include "program/archive_installation.h"
#include "program/download_plan.h"
#include "program/shutdown_action.h"

#include <QDir>
#include <QFileInfo>

namespace corvana {

QString StatusText(const EngineStatus& status, const QLocale& locale) {
    switch (status.kind) {
        case EngineStatus::Kind::Empty:
            return {};
        case EngineStatus::Kind::Contacting:
            return QStringLiteral("contacting Corvana site");
        case EngineStatus::Kind::ToDownload:
            return DownloadStatusText(status.count, status.kilobytes, locale);
    }
    return {};
}

UpdateEngine::UpdateEngine(EngineEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

UpdateEngine::~UpdateEngine() {
    // The destructor body runs before the members are destroyed, so the downloads stop while the
    // state their events use still exists.
    abortDownloads();
}

void UpdateEngine::setUp(const QString& programFolder, const QString& documentsFolder,
                         bool logging) {
    state_.connected_to_internet = false;
    state_.download_folder = WithTrailingDelimiter(programFolder);
    state_.corvan_folder = WithTrailingDelimiter(programFolder);
    state_.extract_folder_docs = documentsFolder;
    // An empty path creates nothing. Otherwise mkpath also makes any missing parent folders.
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
    // Set before the abort, so that a catalogue wait further up the call stack finds it once
    // control returns there. Nothing here clears it again.
    stopWaiting_ = true;
    abortDownloads();
}

InstallResult UpdateEngine::install() {
    // The run object lives for this one call and works on the engine itself; an exception it
    // throws passes on to the caller.
    ArchiveInstallation run(*this);
    return run.ButtonInstallClick();
}

ShutdownDecision UpdateEngine::shutdownDecision() const {
    return state_.ZipOperationOK ? ShutdownDecision::StartMainProgram
                                 : ShutdownDecision::AdviseReinstall;
}

void UpdateEngine::runShutdownAction() {
    // Emptied first because the action may show a box, and a box can run other events. The choice
    // itself does not depend on the list.
    state_.downloadlist.clear();
    ShutdownAction(state_, env_.dialogs, env_.system, env_.settings.downloadSite);
}

void UpdateEngine::setConnectStage(ConnectStage stage) {
    // Stored before the signal, so a directly connected slot that calls connectStage() reads the
    // new value. The signal goes out even when the stage is unchanged.
    connectStage_ = stage;
    emit connectStageChanged(stage);
}

void UpdateEngine::setStatus(const EngineStatus& status) {
    status_ = status;
    // Slots receive a reference to the stored status, so after a nested setStatus the slots called
    // later see the newer one.
    emit statusChanged(status_);
}

void UpdateEngine::setProgressMaximum(int maximum) {
    progress_.setMaximum(maximum);
    // The whole state is sent, so a listener gets maximum and value together.
    emit progressChanged(progress_);
}

void UpdateEngine::setProgressValue(int value) {
    progress_.setValue(value);
    emit progressChanged(progress_);
}

}  // namespace corvana
