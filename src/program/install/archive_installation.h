#pragma once

#include "archives/TZipForge.h"
#include "catalogue_page/release_manifest_format.h"
#include "program/connect/marked_rows_by_archive.h"
#include "program/free_space_check.h"
#include "program/install/install_result.h"
#include "program/install/member_content_check.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace corvana {

class CheckList;
class Dialogs;
class InstallTransaction;
class ProgressState;
class RowStaging;
class SystemServices;
class UpdateTable;
struct CheckerState;

// What one Install is lent by its engine. The state, the lists, the release and the bar are read
// at each use: a box may let another handler change them. The calls are the engine's side of
// the steps, made as each step happens.
struct InstallContext {
    const CheckerState& state;  // the folders
    UpdateTable& table;         // the rows marked "*" are taken up and marked
    CheckList& checkList;       // the ticked archives
    const ProgressState& progress;
    const std::optional<ReleaseManifest>& release;  // what the table came from, when signed
    bool releaseRequired;  // with the maker's key: only what the release lists goes in
    Dialogs& dialogs;
    const SystemServices& system;
    // When the program folder cannot take files: says so and returns true.
    std::function<bool()> programFolderRefused;
    // The main bar's maximum and value (one step per ticked archive).
    std::function<void(int)> setProgressMaximum;
    std::function<void(int)> setProgressValue;
    // The status: this many files of the Install did not go in.
    std::function<void(int)> sayNotInstalled;
    // A row's outcome, once the commit put its file in place or not.
    std::function<void(const RowInstallOutcome&)> rowInstalled;
    // An extraction ended; an empty report when it raised instead.
    std::function<void(const ExtractionReport&)> extractionEnded;
};

// One Install over what its context lends: the ticked archives of the check list, each one's
// rows marked "*", extracted with the ZIP component, then the consistency check. A run inside
// another one's box (a nested Install) has a component and a grouping of its own; the checker
// state and the table are shared, as the steps share them.
class ArchiveInstallation {
public:
    explicit ArchiveInstallation(InstallContext context);

    // Asks, extracts, checks; see UpdateEngine::install. The engine shows the installed list
    // and "Done!" from the result.
    InstallResult ButtonInstallClick();

private:
    // Extracts the archive's files of the rows marked "*"; true when the last one succeeded
    // (the last taken row is then its file's).
    bool ExtractArchive(const QString& archivePath);
    // Extracts the member of the row being taken up and tells the context how it ended.
    ExtractionReport ExtractFiles();
    // The destination folder of a row's file.
    QString destinationOf(const QString& fileName) const;
    // Warns that a marked row's file is not in the signed release, so it is not installed.
    void warnUnlisted(const QString& fileName);
    // Puts the staged files in place; the number that did not go in (with a warning each, or
    // one when none moved). The rows whose file did not go in turn "error".
    int CommitInstallation(InstallTransaction& transaction);
    // Nothing staged goes in (the transaction is dropped): each staged row gets mark ("error",
    // or "*" to be tried again).
    void DropStaged(RowMark mark);
    // Tells the face each row's outcome, now that its file is in place or not; the installed
    // list: the last file of each archive, when it is in place.
    QStringList PublishOutcomes();
    // True when the installed modules carry the main program's version; else says which not.
    bool CheckInstalledVersions(const QString& folder);
    // Keeps existing files that must not be replaced (".ini").
    void ZipForge1ConfirmOverwrite(TZipForge* sender, const QString& sourceFileName,
                                   QString& destFileName, bool& confirm);
    // The start of a member starts its content check.
    void ZipForge1FileProgress(TZipForge* sender, const QString& fileName, double progress,
                               TZFProcessOperation operation, TZFProgressPhase progressPhase,
                               bool& cancel);
    // Warns about a member that failed; extraction goes on with the next.
    void ZipForge1ProcessFileFailure(TZipForge* sender, const QString& fileName,
                                     TZFProcessOperation operation, int nativeError, int errorCode,
                                     const QString& errorMessage, TZFAction& action);
    // The files this Install is about to stage, each with its destination folder.
    QList<SpaceNeed> SpaceNeeded() const;
    // The box of an Install that puts nothing in place for want of room (or a failing device).
    void SayNothingInstalled(const QString& text);
    // Binds the component's events to this run.
    void bindEvents();

    InstallContext context_;
    const CheckerState& state_;
    UpdateTable& table_;
    TZipForge zip_;
    // Grouped on the first look-up, once for all archives unless a nested handler changes the
    // table: a scan of every row per archive would cost archives * rows.
    MarkedRowsByArchive markedRows_;
    std::optional<MemberContentCheck> memberCheck_;  // what the member being extracted must be
    // A row this Install took up, told to the face once its file went in or not.
    struct TakenRow {
        RowInstallOutcome outcome;
        QList<QByteArray> staged;  // the destinations its extraction staged (none: kept as is)
    };
    std::vector<TakenRow> takenRows_;
    std::vector<std::size_t> lastOfArchive_;  // the taken row of each archive that succeeded
    RowStaging* rowStaging_ = nullptr;        // records what the row being extracted stages
    int stagedRows_ = 0;  // rows of this Install whose file waits to go in ("new")
    int failedRows_ = 0;  // rows of this Install that ended otherwise
};

}  // namespace corvana
