// Install: the engine lends one run of ArchiveInstallation its state and its side of each step,
// and shows what the run's result says.
#include "program/install/archive_installation.h"
#include "program/update_engine.h"

namespace corvana {

// The run lives for this one call. If it ends with an exception, showInstallResult is not reached
// and neither the list nor the done state changes.
InstallResult UpdateEngine::install() {
    ArchiveInstallation run(installContext());
    const InstallResult result = run.ButtonInstallClick();
    showInstallResult(result);
    return result;
}

// The context holds references to engine members and lambdas that capture this, so it must not
// outlive the engine. releaseRequired is worked out once here, while the release itself is read
// through its reference.
InstallContext UpdateEngine::installContext() {
    return {
        .state = state_,
        .table = table_,
        .checkList = checkList_,
        .progress = progress_,
        .release = release_,
        .releaseRequired = releaseRequired(),
        .dialogs = env_.dialogs,
        .system = env_.system,
        .programFolderRefused =
            [this] { return refusedForFolder(programFolderProblem(), state_.extract_folder_prog); },
        .setProgressMaximum = [this](int maximum) { setProgressMaximum(maximum); },
        .setProgressValue = [this](int value) { setProgressValue(value); },
        .sayNotInstalled =
            [this](int count) {
                setStatus({EngineStatus::Kind::NotInstalled, count});
            },
        .rowInstalled = [this](const RowInstallOutcome& outcome) { emit rowInstalled(outcome); },
        .extractionEnded =
            [this](const ExtractionReport& extraction) { recordExtraction(extraction); },
    };
}

// Both flags are overwritten for each extraction, so they describe the latest one and not the
// whole Install.
void UpdateEngine::recordExtraction(const ExtractionReport& extraction) {
    state_.ZipOperationOK = extraction.lastSucceeded();
    state_.skipping_file = extraction.anyRefused();
}

// The two tests are separate because an Incomplete run can still be consistent: its list is shown,
// but done is not reached.
void UpdateEngine::showInstallResult(const InstallResult& result) {
    if (result.consistent) {
        checkList_.showInstalled(result.installed);
        emit installAllowedChanged(false);
    }
    if (result.outcome == InstallResult::Outcome::Done) {
        // Set before the signal, so a directly connected slot already finds the engine done.
        done_ = true;
        emit doneReached();
    }
}

}  // namespace corvana
