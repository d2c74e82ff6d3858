// Installation of the downloaded archives and the consistency check after it.
#include "program/install/archive_installation.h"

#include "archives/install_transaction.h"
#include "archives/part_files.h"
#include "catalogue_page/catalogue_numbers.h"
#include "core/errors.h"
#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/system_services.h"
#include "program/check_list.h"
#include "program/checker_state.h"
#include "program/connect/catalogue_table.h"
#include "program/connect/download_plan.h"
#include "program/connect/update_decision.h"
#include "program/connect/update_table.h"
#include "program/install/installed_versions.h"
#include "program/progress_state.h"
#include "program/self_update/self_update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <utility>

namespace corvana {

namespace {

// The release's line for a file, copied: a box may let a nested Connect replace the release.
std::optional<ReleaseItem> ReleaseLineOf(const std::optional<ReleaseManifest>& release,
                                         const QString& fileName) {
    const ReleaseItem* line = release ? release->file(fileName) : nullptr;
    return line != nullptr ? std::optional<ReleaseItem>(*line) : std::nullopt;
}

// A staging failure that is the device's, not the member's: it ends the whole Install.
struct DeviceFailure {
    QString folder;
    fs::SystemError error;
};

}  // namespace

ArchiveInstallation::ArchiveInstallation(InstallContext context)
    : context_(std::move(context)),
      state_(context_.state),
      table_(context_.table),
      markedRows_(context_.table) {
    bindEvents();
}

// Hands every part to the transaction and notes the destinations the current row staged.
class RowStaging final : public PartStaging {
public:
    explicit RowStaging(InstallTransaction& transaction) : transaction_(transaction) {}

    std::unique_ptr<PartFile> createPart(const QString& folder, unsigned mode) override {
        return transaction_.createPart(folder, mode);
    }
    void stage(std::unique_ptr<PartFile> part, const QString& destination) override {
        transaction_.stage(std::move(part), destination);
        staged_.append(QFile::encodeName(QFileInfo(destination).absoluteFilePath()));
    }
    // What the row staged since the last call.
    QList<QByteArray> takeStaged() { return std::exchange(staged_, {}); }

private:
    InstallTransaction& transaction_;
    QList<QByteArray> staged_;
};

InstallResult ArchiveInstallation::ButtonInstallClick() {
    context_.setProgressMaximum(0);
    context_.setProgressValue(0);
    CheckList& checkList = context_.checkList;
    InstallResult result;
    result.ticked = checkList.tickedCount();
    // Said once, before asking, and nothing tried: no file could be staged there.
    if (context_.programFolderRefused()) {
        return result;
    }
    context_.setProgressMaximum(result.ticked);
    if (context_.dialogs.messageDlg(
            QStringLiteral("Install the %1 checked files?").arg(result.ticked),
            DialogType::Confirmation,
            DialogButton::Yes | DialogButton::Cancel) != DialogButton::Yes) {
        return result;
    }
    // An Install that cannot fit ends before it stages a byte.
    const QList<SpaceNeed> needs = SpaceNeeded();
    if (const std::optional<SpaceShortfall> shortfall = FindSpaceShortfall(needs)) {
        SayNothingInstalled(InstallShortfallText(*shortfall));
        result.outcome = InstallResult::Outcome::NothingInstalled;
        return result;
    }
    // Every checked file waits beside its destination; all go in together after the last archive.
    InstallTransaction transaction(state_.corvan_folder, {state_.extract_folder_docs});
    transaction.keepReplacedFiles(
        context_.release ? std::optional<std::int64_t>(context_.release->serial) : std::nullopt);
    RowStaging staging(transaction);
    rowStaging_ = &staging;
    zip_.Staging = &staging;

    // The list may change while a warning box is open; each item is read when its turn comes.
    try {
        for (int i = 0; i < checkList.count(); ++i) {
            const CheckItem item = checkList.item(i);
            if (item.check != ItemCheck::Ticked) {
                continue;
            }
            // Only an archive item names an archive, and only a plain name stays in the folder.
            const QString archivePath = state_.download_folder + item.name;
            if (item.kind == CheckItem::Kind::Archive && IsPlainArchiveName(item.name) &&
                QFileInfo(archivePath).isFile() && ExtractArchive(archivePath)) {
                lastOfArchive_.push_back(takenRows_.size() - 1);
            }
            context_.setProgressValue(context_.progress.value() + 1);
        }
    } catch (const DeviceFailure& failure) {
        // A full or failing disk would leave a mixed installation: nothing goes in.
        // The rows wait for the next Install, once there is room.
        transaction.abandon();
        DropStaged(RowMark::Update);
        PublishOutcomes();
        // Measured with the staged parts gone: what the whole Install needs against what is free.
        const std::optional<SpaceShortfall> shortfall = FindSpaceShortfall(needs);
        SayNothingInstalled(
            shortfall
                ? InstallShortfallText(*shortfall)
                : QStringLiteral("Nothing was installed: %1 cannot take the files: %2.")
                      .arg(QDir::toNativeSeparators(failure.folder), failure.error.message()));
        result.outcome = InstallResult::Outcome::NothingInstalled;
        return result;
    } catch (const EZipError&) {
        // An archive that cannot be opened ends Install there: the earlier ones' files go in.
        CommitInstallation(transaction);
        PublishOutcomes();
        throw;
    } catch (...) {
        DropStaged(RowMark::Error);
        PublishOutcomes();
        throw;
    }

    const int uncommitted = CommitInstallation(transaction);
    result.installed = PublishOutcomes();
    result.notInstalled = failedRows_ + uncommitted;
    if (result.notInstalled > 0) {
        context_.sayNotInstalled(result.notInstalled);
    }
    if (uncommitted > 0) {
        result.outcome = InstallResult::Outcome::Incomplete;
        return result;
    }
    if (!CheckInstalledVersions(state_.extract_folder_prog)) {
        result.outcome = InstallResult::Outcome::VersionsDisagree;
        return result;
    }
    result.consistent = true;
    // "Done!" only when every file of this Install went in.
    result.outcome =
        result.notInstalled > 0 ? InstallResult::Outcome::Incomplete : InstallResult::Outcome::Done;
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
        return memberCheck_ ? memberCheck_->sizeVerdict(size) : std::nullopt;
    };
    // A new file goes in only with the size and byte sum its row states: nothing unchecked runs.
    zip_.OnVerifyMember = [this](TZipForge*, const QString&, const QString&, quint64 size) {
        return memberCheck_ ? memberCheck_->verdict(size) : std::nullopt;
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
    const QString programFile = context_.system.programFilePath();
    MarkedRowsByArchive& rows = markedRows_;
    const auto markRow = [&](const QString& fileName, RowMarkFlags flags) {
        const bool unchangedMeanwhile = rows.isCurrent();
        SetRowMark(table_, fileName, flags);
        // This mark takes a row out of "*" at most, which each row's second reading sees.
        if (unchangedMeanwhile) {
            rows.acceptOwnChanges();
        }
    };
    // Every row this Install took up ends here: counted for "Done!", told to the face once
    // the commit has put its file in place or not.
    const auto report = [&](const RowInstallOutcome& outcome) {
        ++(outcome.mark == RowMark::New ? stagedRows_ : failedRows_);
        takenRows_.push_back(
            {outcome, rowStaging_ != nullptr ? rowStaging_->takeStaged() : QList<QByteArray>()});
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
        if (context_.releaseRequired) {
            releaseLine = ReleaseLineOf(context_.release, fileName);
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
        QString dest = destinationOf(fileName);
        // The running checker is replaced at its next start; its new copy waits in "temp",
        // under the running file's own name, where that start looks for it.
        QString writtenAs = fileName;
        if (IsUpdaterFileName(fileName, programFile)) {
            const UpdaterTempFolder temp = PrepareUpdaterTempFolder(dest);
            if (!temp.error.isEmpty()) {
                context_.dialogs.messageDlg(temp.error, DialogType::Warning, DialogButton::Ok);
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

        // Read again: a box of an earlier row may have let a handler change the table.
        const CatalogueRow& current = table_.row(row);
        memberCheck_.emplace(current.uncompressedSize, current.checksum, std::move(releaseLine));
        if (rowStaging_ != nullptr) {
            rowStaging_->takeStaged();  // what an earlier row left is that row's
        }
        const ExtractionReport extraction = ExtractFiles();
        memberCheck_.reset();
        result = extraction.lastSucceeded();
        markRow(fileName,
                {.installed = result, .failed = !result, .skipped = extraction.anyRefused()});
        const int marked = table_.firstRowNamed(fileName);
        report({fileName, archive, WithoutTrailingDelimiter(dest), table_.row(marked).mark});
    }
    zip_.CloseArchive();
    return result;
}

ExtractionReport ArchiveInstallation::ExtractFiles() {
    ExtractionReport extraction;
    try {
        extraction = zip_.ExtractFiles();
    } catch (...) {
        context_.extractionEnded({});  // one that did not end counts as failed
        throw;
    }
    context_.extractionEnded(extraction);
    return extraction;
}

QString ArchiveInstallation::destinationOf(const QString& fileName) const {
    return DestinationFolder(fileName, state_.extract_folder_docs, state_.extract_folder_prog);
}

void ArchiveInstallation::warnUnlisted(const QString& fileName) {
    const QString name = FileNamePart(fileName);
    context_.dialogs.messageDlg(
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
        context_.dialogs.messageDlg(
            QStringLiteral("Nothing was installed: %1").arg(error.message()), DialogType::Warning,
            DialogButton::Ok);
        const int staged = stagedRows_;
        DropStaged(RowMark::Error);
        return staged;
    }
    QSet<QByteArray> notInPlace;
    for (const CommitFailure& failure : failures) {
        context_.dialogs.messageDlg(
            QStringLiteral("Cannot put %1 in place: %2\rIt goes in at the "
                           "next start of the checker.")
                .arg(QDir::toNativeSeparators(failure.destination), failure.reason),
            DialogType::Warning, DialogButton::Ok);
        notInPlace.insert(QFile::encodeName(failure.destination));
    }
    for (TakenRow& row : takenRows_) {
        const bool missing =
            std::any_of(row.staged.begin(), row.staged.end(),
                        [&](const QByteArray& path) { return notInPlace.contains(path); });
        if (row.outcome.mark == RowMark::New && missing) {
            row.outcome.mark = RowMark::Error;
            SetRowMark(table_, row.outcome.fileName, {.failed = true});
        }
    }
    return static_cast<int>(failures.size());
}

void ArchiveInstallation::DropStaged(RowMark mark) {
    for (TakenRow& row : takenRows_) {
        if (row.outcome.mark == RowMark::New && !row.staged.isEmpty()) {
            row.outcome.mark = mark;
            SetRowMark(table_, row.outcome.fileName,
                       {.needsUpdate = mark == RowMark::Update, .failed = mark == RowMark::Error});
        }
    }
}

QStringList ArchiveInstallation::PublishOutcomes() {
    for (const TakenRow& row : takenRows_) {
        context_.rowInstalled(row.outcome);
    }
    QStringList installed;
    for (const std::size_t last : lastOfArchive_) {
        if (takenRows_[last].outcome.mark != RowMark::Error) {
            installed.append(takenRows_[last].outcome.fileName);
        }
    }
    takenRows_.clear();
    lastOfArchive_.clear();
    return installed;
}

QList<SpaceNeed> ArchiveInstallation::SpaceNeeded() const {
    QList<SpaceNeed> needs;
    const CheckList& checkList = context_.checkList;
    const QString programFile = context_.system.programFilePath();
    QSet<QString> archives;
    for (int i = 0; i < checkList.count(); ++i) {
        const CheckItem& item = checkList.item(i);
        if (item.check == ItemCheck::Ticked && item.kind == CheckItem::Kind::Archive &&
            IsPlainArchiveName(item.name) &&
            QFileInfo(state_.download_folder + item.name).isFile()) {
            archives.insert(item.name.toCaseFolded());
        }
    }
    for (int row = 1; row < table_.gridRowCount(); ++row) {
        const CatalogueRow& listed = table_.row(row);
        if (listed.mark != RowMark::Update || !archives.contains(listed.archive.toCaseFolded()) ||
            !IsContainedFileName(listed.fileName)) {
            continue;
        }
        QString folder = WithoutTrailingDelimiter(destinationOf(listed.fileName));
        if (IsUpdaterFileName(listed.fileName, programFile)) {
            folder += QStringLiteral("/temp");
        }
        const std::int64_t size = CatalogueSizeValue(listed.uncompressedSize).value_or(0);
        needs.append({folder, std::max<std::int64_t>(size, 0)});
    }
    return needs;
}

void ArchiveInstallation::SayNothingInstalled(const QString& text) {
    context_.dialogs.messageDlg(text, DialogType::Error, DialogButton::Ok);
}

void ArchiveInstallation::ZipForge1ConfirmOverwrite(TZipForge*, const QString&,
                                                    QString& destFileName, bool& confirm) {
    confirm = IsReplaceable(destFileName);
}

void ArchiveInstallation::ZipForge1FileProgress(TZipForge*, const QString&, double,
                                                TZFProcessOperation operation,
                                                TZFProgressPhase progressPhase, bool&) {
    if (operation == poExtract && progressPhase == ppStart && memberCheck_) {
        memberCheck_->start();
    }
}

void ArchiveInstallation::ZipForge1ProcessFileFailure(TZipForge*, const QString& fileName,
                                                      TZFProcessOperation, int nativeError,
                                                      int errorCode, const QString& errorMessage,
                                                      TZFAction& action) {
    const fs::SystemError cause{errorCode};
    if ((nativeError == zfeWriteError || nativeError == zfeCannotCreate) && cause.deviceFailed()) {
        throw DeviceFailure{WithoutTrailingDelimiter(zip_.BaseDir), cause};
    }
    action = fxaIgnore;
    const QString name = FileNamePart(fileName);
    const QString text =
        nativeError == zfeCannotCreate
            ? QStringLiteral(
                  "Cannot extract %1. Either you need Adminstrator rights or there is "
                  "a Corvana process still running.")
                  .arg(name)
            : QStringLiteral("Skipping %1, error message = %2").arg(name, errorMessage);
    context_.dialogs.messageDlg(text, DialogType::Warning, DialogButton::Ok);
}

bool ArchiveInstallation::CheckInstalledVersions(const QString& folder) {
    const QString mismatch =
        InstalledVersionsMismatch(table_, folder, context_.system.programFilePath());
    if (mismatch.isEmpty()) {
        return true;
    }
    context_.dialogs.showMessage(mismatch);
    return false;
}

}  // namespace corvana
