#pragma once

#include "archives/TZipForge.h"
#include "program/marked_rows_by_archive.h"
#include "program/member_content_check.h"
#include "program/update_engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvana {

class InstallTransaction;

// One Install over the engine's state: the ticked archives of the check list, each one's rows
// marked "*", extracted with the ZIP component, then the consistency check. A run inside
// another one's box (a nested Install) has a component and a grouping of its own; the checker
// state and the table are shared, as the steps share them.
class ArchiveInstallation {
public:
    explicit ArchiveInstallation(UpdateEngine& engine);

    // Asks, extracts, checks; see UpdateEngine::install.
    InstallResult ButtonInstallClick();

private:
    // Extracts the archive's files of the rows marked "*"; true when the last one succeeded,
    // which leaves its name in lastExtractedFileName_.
    bool ExtractArchive(const QString& archivePath);
    // The destination folder of a row's file.
    QString destinationOf(const QString& fileName) const;
    // Warns that a marked row's file is not in the signed release, so it is not installed.
    void warnUnlisted(const QString& fileName);
    // Puts the staged files in place; false (with a warning per file) when any did not go in.
    bool CommitInstallation(InstallTransaction& transaction);
    // True when the installed modules carry the main program's version; else says which not.
    bool CheckInstalledVersions(const QString& folder);
    // Keeps existing files that must not be replaced (".ini").
    void ZipForge1ConfirmOverwrite(TZipForge* sender, const QString& sourceFileName,
                                   QString& destFileName, bool& confirm);
    // The end of an extracted member marks the extraction as succeeded.
    void ZipForge1FileProgress(TZipForge* sender, const QString& fileName, double progress,
                               TZFProcessOperation operation, TZFProgressPhase progressPhase,
                               bool& cancel);
    // Warns about a member that failed; extraction goes on with the next.
    void ZipForge1ProcessFileFailure(TZipForge* sender, const QString& fileName,
                                     TZFProcessOperation operation, int nativeError, int errorCode,
                                     const QString& errorMessage, TZFAction& action);
    // Binds the component's events to this run.
    void bindEvents();

    UpdateEngine& engine_;
    CheckerState& state_;
    UpdateTable& table_;
    TZipForge zip_;
    // Grouped on the first look-up, once for all archives unless a nested handler changes the
    // table: a scan of every row per archive would cost archives * rows.
    MarkedRowsByArchive markedRows_;
    std::optional<MemberContentCheck> memberCheck_;  // what the member being extracted must be
    QString lastExtractedFileName_;
};

}  // namespace corvana
