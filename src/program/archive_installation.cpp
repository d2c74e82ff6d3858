// Installation of the downloaded archives and the consistency check after it.
#include "program/archive_installation.h"

#include "archives/install_transaction.h"
#include "core/errors.h"
#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "platform/dialogs.h"
#include "platform/system_services.h"
#include "program/catalogue_table.h"
#include "program/download_plan.h"
#include "program/installed_versions.h"
#include "program/self_update.h"
#include "program/update_decision.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace corvana {

namespace {

// The release's line for a file, copied: a box may let a nested Connect replace the release.
std::optional<ReleaseItem> ReleaseLineOf(const std::optional<ReleaseManifest>& release,
                                         const QString& fileName) {
    const ReleaseItem* line = release ? release->file(fileName) : nullptr;
    return line != nullptr ? std::optional<ReleaseItem>(*line) : std::nullopt;
}

}  // namespace

ArchiveInstallation::ArchiveInstallation(UpdateEngine& engine)
    : engine_(engine), state_(engine.state_), table_(engine.table_), markedRows_(engine.table_) {
    bindEvents();
}

InstallResult ArchiveInstallation::ButtonInstallClick() {
    engine_.setProgressMaximum(0);
    engine_.setProgressValue(0);
    CheckList& checkList = engine_.checkList_;
    InstallResult result;
    result.ticked = checkList.tickedCount();
    // Said once, before asking, and nothing tried: no file could be staged there.
    if (engine_.refusedForFolder(engine_.programFolderProblem(), state_.extract_folder_prog)) {
        return result;
    }
    engine_.setProgressMaximum(result.ticked);
    if (engine_.env_.dialogs.messageDlg(
            QStringLiteral("Install the %1 checked files?").arg(result.ticked),
            DialogType::Confirmation,
            DialogButton::Yes | DialogButton::Cancel) != DialogButton::Yes) {
        return result;
    }
    // Every checked file waits beside its destination; all go in together after the last archive.
    InstallTransaction transaction(state_.corvan_folder);
    zip_.Staging = &transaction;

    // The list may change while a warning box is open; each item is read when its turn comes.
    for (int i = 0; i < checkList.count(); ++i) {
        const CheckItem item = checkList.item(i);
        if (item.check != ItemCheck::Ticked) {
            continue;
        }
        // Only an archive item names an archive, and only a plain name stays in the folder.
        const QString archivePath = state_.download_folder + item.name;
        if (item.kind == CheckItem::Kind::Archive && IsPlainArchiveName(item.name) &&
            QFileInfo(archivePath).isFile() && ExtractArchive(archivePath)) {
            result.installed.append(lastExtractedFileName_);
        }
        engine_.setProgressValue(engine_.progress_.value() + 1);
    }

    const int uncommitted = CommitInstallation(transaction);
    result.notInstalled = failedRows_ + uncommitted;
    if (result.notInstalled > 0) {
        engine_.setStatus({EngineStatus::Kind::NotInstalled, result.notInstalled});
    }
    if (uncommitted > 0) {
        result.outcome = InstallResult::Outcome::Incomplete;
        return result;
    }
    if (!CheckInstalledVersions(state_.extract_folder_prog)) {
        result.outcome = InstallResult::Outcome::VersionsDisagree;
        return result;
    }
    checkList.showInstalled(result.installed);
    emit engine_.installAllowedChanged(false);
    // "Done!" only when every file of this Install went in.
    if (result.notInstalled > 0) {
        result.outcome = InstallResult::Outcome::Incomplete;
        return result;
    }
    engine_.done_ = true;
    emit engine_.doneReached();
    result.outcome = InstallResult::Outcome::Done;
    return result;
}

void ArchiveInstallation::bindEvents() {
    zip_.Options.OverwriteMode = omPrompt;
    zip_.Options.CreateDirs = false;
    zip_.Options.OneMemberPerName = true;  // one member per row, under the row's own name
    zip_.OnConfirmOverwrite = [this](TZipForge* sender, const QString& source, QString& dest,
                                     bool& confirm) {
        ZipForge1ConfirmOverwrite(sender, source, dest, confirm);
    };
    zip_.OnFileProgress = [this](TZipForge* sender, const QString& fileName, double progress,
                                 TZFProcessOperation operation, TZFProgressPhase phase,
                                 bool& cancel) {
        if (phase == ppStart && memberCheck_) {
            memberCheck_->start();
        }
        ZipForge1FileProgress(sender, fileName, progress, operation, phase, cancel);
    };
    zip_.OnMemberData = [this](TZipForge*, std::span<const unsigned char> bytes) {
        if (memberCheck_) {
            memberCheck_->add(bytes);
        }
    };
    // A member of another size than its row states is refused before a byte of it is written,
    // so an archive that claims gigabytes cannot fill the disk.
    zip_.OnCheckStatedSize = [this](TZipForge*, const QString&, const QString&, quint64 size) {
        return memberCheck_ ? memberCheck_->sizeVerdict(size) : QString();
    };
    // A new file goes in only with the size and byte sum its row states: nothing unchecked runs.
    zip_.OnVerifyMember = [this](TZipForge*, const QString&, const QString&, quint64 size) {
        return memberCheck_ ? memberCheck_->verdict(size) : QString();
    };
    zip_.OnProcessFileFailure =
        [this](TZipForge* sender, const QString& fileName, TZFProcessOperation operation,
               int nativeError, int errorCode, const QString& errorMessage, TZFAction& action) {
            ZipForge1ProcessFileFailure(sender, fileName, operation, nativeError, errorCode,
                                        errorMessage, action);
        };
}

bool ArchiveInstallation::ExtractArchive(const QString& archivePath) {
    bool result = false;
    bool open = false;
    zip_.FileName = archivePath;
    zip_.BaseDir = WithoutTrailingDelimiter(state_.extract_folder_prog);

    const QString archiveName = QFileInfo(archivePath).fileName();
    const QString programFile = engine_.env_.system.programFilePath();
    MarkedRowsByArchive& rows = markedRows_;
    const auto markRow = [&](const QString& fileName, RowMarkFlags flags) {
        const bool unchangedMeanwhile = rows.isCurrent();
        SetRowMark(table_, fileName, flags);
        // This mark takes a row out of "*" at most, which each row's second reading sees.
        if (unchangedMeanwhile) {
            rows.acceptOwnChanges();
        }
    };
    // Every row this Install took up ends here: counted for "Done!", then told to the face.
    const auto report = [&](const RowInstallOutcome& outcome) {
        ++(outcome.mark == RowMark::New ? stagedRows_ : failedRows_);
        emit engine_.rowInstalled(outcome);
    };
    // The rows in table order, each read again at its turn: a box shown for an earlier one may
    // have let another handler change it.
    for (int row = rows.nextRow(archiveName, 0); row > 0; row = rows.nextRow(archiveName, row)) {
        const CatalogueRow& listed = table_.row(row);
        if (listed.mark != RowMark::Update ||
            listed.archive.compare(archiveName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString fileName = listed.fileName;
        const QString archive = listed.archive;
        // Connect never marks such a name; a mask that leaves its folder is refused all the same.
        if (!IsContainedFileName(fileName)) {
            continue;
        }
        // With the maker's key, only what the signed release lists goes in.
        std::optional<ReleaseItem> releaseLine;
        if (engine_.releaseRequired()) {
            releaseLine = ReleaseLineOf(engine_.release_, fileName);
            if (!releaseLine) {
                warnUnlisted(fileName);
                markRow(fileName, {.failed = true});
                result = false;
                report({fileName, archive, WithoutTrailingDelimiter(destinationOf(fileName)),
                        RowMark::Error});
                continue;
            }
        }
        // Opened once for all its rows: each opening reads every member's header again, which
        // would make an archive of n marked files cost n * n.
        if (!open) {
            zip_.OpenArchive();
            open = true;
        }
        state_.skipping_file = false;
        QString dest = destinationOf(fileName);
        // The running checker is replaced at its next start; its new copy waits in "temp",
        // under the running file's own name, where that start looks for it.
        QString writtenAs = fileName;
        if (IsUpdaterFileName(fileName, programFile)) {
            const UpdaterTempFolder temp = PrepareUpdaterTempFolder(dest);
            if (!temp.error.isEmpty()) {
                engine_.env_.dialogs.messageDlg(temp.error, DialogType::Warning, DialogButton::Ok);
                markRow(fileName, {.failed = true});
                result = false;
                report({fileName, archive, WithoutTrailingDelimiter(dest), RowMark::Error});
                continue;
            }
            dest = temp.path;
            writtenAs = FileNamePart(programFile);
        }
        zip_.BaseDir = WithoutTrailingDelimiter(dest);
        zip_.FileMasks = QStringList{writtenAs};
        lastExtractedFileName_ = fileName;

        // Read again: a box of an earlier row may have let a handler change the table.
        const CatalogueRow& current = table_.row(row);
        memberCheck_.emplace(current.uncompressedSize, current.checksum, std::move(releaseLine));
        state_.ZipOperationOK = false;
        zip_.ExtractFiles();
        memberCheck_.reset();
        result = state_.ZipOperationOK;
        markRow(fileName,
                {.installed = result, .failed = !result, .skipped = state_.skipping_file});
        const int marked = table_.firstRowNamed(fileName);
        report({fileName, archive, WithoutTrailingDelimiter(dest), table_.row(marked).mark});
    }
    zip_.CloseArchive();
    return result;
}

QString ArchiveInstallation::destinationOf(const QString& fileName) const {
    return DestinationFolder(fileName, state_.extract_folder_docs, state_.extract_folder_prog);
}

void ArchiveInstallation::warnUnlisted(const QString& fileName) {
    const QString name = FileNamePart(fileName);
    engine_.env_.dialogs.messageDlg(
        QStringLiteral("Skipping %1, error message = %2")
            .arg(name, QStringLiteral("%1 is not in the release manifest").arg(name)),
        DialogType::Warning, DialogButton::Ok);
}

int ArchiveInstallation::CommitInstallation(InstallTransaction& transaction) {
    QList<CommitFailure> failures;
    try {
        failures = transaction.commit();
    } catch (const Exception& error) {
        // Nothing moved: the journal could not be written, and every file stays as it was.
        engine_.env_.dialogs.messageDlg(
            QStringLiteral("Nothing was installed: %1").arg(error.message()), DialogType::Warning,
            DialogButton::Ok);
        return stagedRows_;
    }
    for (const CommitFailure& failure : failures) {
        engine_.env_.dialogs.messageDlg(
            QStringLiteral("Cannot put %1 in place: %2\rIt goes in at the "
                           "next start of the checker.")
                .arg(QDir::toNativeSeparators(failure.destination), failure.reason),
            DialogType::Warning, DialogButton::Ok);
    }
    return static_cast<int>(failures.size());
}

void ArchiveInstallation::ZipForge1ConfirmOverwrite(TZipForge*, const QString&,
                                                    QString& destFileName, bool& confirm) {
    confirm = IsReplaceable(destFileName);
}

void ArchiveInstallation::ZipForge1FileProgress(TZipForge*, const QString&, double,
                                                TZFProcessOperation operation,
                                                TZFProgressPhase progressPhase, bool&) {
    if (operation == poExtract && progressPhase == ppEnd) {
        state_.ZipOperationOK = true;
    }
}

void ArchiveInstallation::ZipForge1ProcessFileFailure(TZipForge*, const QString& fileName,
                                                      TZFProcessOperation, int nativeError, int,
                                                      const QString& errorMessage,
                                                      TZFAction& action) {
    state_.skipping_file = true;
    action = fxaIgnore;
    state_.ZipOperationOK = false;
    const QString name = FileNamePart(fileName);
    const QString text =
        nativeError == zfeCannotCreate
            ? QStringLiteral(
                  "Cannot extract %1. Either you need Adminstrator rights or there is "
                  "a Corvana process still running.")
                  .arg(name)
            : QStringLiteral("Skipping %1, error message = %2").arg(name, errorMessage);
    engine_.env_.dialogs.messageDlg(text, DialogType::Warning, DialogButton::Ok);
}

bool ArchiveInstallation::CheckInstalledVersions(const QString& folder) {
    const QString mismatch =
        InstalledVersionsMismatch(table_, folder, engine_.env_.system.programFilePath());
    if (mismatch.isEmpty()) {
        return true;
    }
    engine_.env_.dialogs.showMessage(mismatch);
    return false;
}

}  // namespace corvana
