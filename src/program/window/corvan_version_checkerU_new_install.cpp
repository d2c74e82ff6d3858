// Installation of the downloaded archives and the consistency check after it.
#include "archives/TZipForge.h"
#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "platform/dialogs.h"
#include "platform/system_services.h"
#include "program/catalogue_table.h"
#include "program/download_plan.h"
#include "program/installed_versions.h"
#include "program/marked_rows_by_archive.h"
#include "program/member_content_check.h"
#include "program/update_decision.h"
#include "program/update_table.h"
#include "program/window/check_list_items.h"
#include "program/window/corvan_version_checkerU_new.h"
#include "ui_corvan_version_checkerU_new.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QListWidget>

#include <utility>

namespace corvana {

namespace {

// Points slot at value while it lives and gives it back its earlier value: an Install run
// inside another one's dialog keeps its own component.
template <typename T>
class Lend {
public:
    Lend(T*& slot, T* value) : slot_(slot), saved_(std::exchange(slot, value)) {}
    ~Lend() { slot_ = saved_; }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

private:
    T*& slot_;
    T* saved_;
};

}  // namespace

void TFormCVVersionChecker::ButtonInstallClick(QObject*) {
    ui->ProgressBarMain->setMaximum(0);
    ui->ProgressBarMain->setValue(0);
    QStringList installed;
    TZipForge zipForge;
    const Lend<TZipForge> lent(zipForge_, &zipForge);
    // Grouped on the first look-up, once for all archives unless a nested handler changes the
    // table: a scan of every row per archive would cost archives * rows.
    MarkedRowsByArchive markedRows(*updateTable_);
    const Lend<MarkedRowsByArchive> lentRows(markedRows_, &markedRows);

    QListWidget& checkList = *ui->CheckListBox1;
    int ticked = 0;
    for (int i = 0; i < checkList.count(); ++i) {
        ticked += checkList.item(i)->checkState() == Qt::Checked ? 1 : 0;
    }
    ui->ProgressBarMain->setMaximum(ticked);
    if (env_.dialogs.messageDlg(QStringLiteral("Install the %1 checked files?").arg(ticked),
                                DialogType::Confirmation,
                                DialogButton::Yes | DialogButton::Cancel) != DialogButton::Yes) {
        return;
    }

    // The list may change while a warning box is open; each item is read when its turn comes.
    for (int i = 0; i < checkList.count(); ++i) {
        if (checkList.item(i)->checkState() != Qt::Checked) {
            continue;
        }
        // Only an archive name stays in the download folder; any other text names no archive.
        const QString archiveName = checkList.item(i)->text();
        const QString archivePath = state_.download_folder + archiveName;
        if (IsPlainArchiveName(archiveName) && QFileInfo(archivePath).isFile() &&
            ExtractArchive(archivePath)) {
            installed.append(lastExtractedFileName_);
        }
        ui->ProgressBarMain->setValue(ui->ProgressBarMain->value() + 1);
    }

    if (!CheckInstalledVersions(state_.extract_folder_prog)) {
        return;
    }
    checkList.clear();
    installed.sort(Qt::CaseInsensitive);
    for (const QString& name : installed) {
        AddCheckListItem(checkList, name + QStringLiteral(" installed"), 0, Qt::Unchecked);
    }
    ui->ButtonInstall->setEnabled(false);
    QFont bold = ui->ButtonClose->font();
    bold.setBold(true);
    ui->ButtonClose->setFont(bold);
    ui->ButtonClose->setText(QStringLiteral("Done!"));
}

bool TFormCVVersionChecker::ExtractArchive(const QString& archivePath) {
    bool result = false;
    bool open = false;
    TZipForge& zip = *zipForge_;
    zip.FileName = archivePath;
    zip.BaseDir = WithoutTrailingDelimiter(state_.extract_folder_prog);
    zip.Options.OverwriteMode = omPrompt;
    zip.Options.CreateDirs = false;
    zip.OnConfirmOverwrite = [this](TZipForge* sender, const QString& source, QString& dest,
                                    bool& confirm) {
        ZipForge1ConfirmOverwrite(sender, source, dest, confirm);
    };
    zip.OnFileProgress = [this](TZipForge* sender, const QString& fileName, double progress,
                                TZFProcessOperation operation, TZFProgressPhase phase,
                                bool& cancel) {
        if (phase == ppStart && memberCheck_ != nullptr) {
            memberCheck_->start();
        }
        ZipForge1FileProgress(sender, fileName, progress, operation, phase, cancel);
    };
    zip.OnMemberData = [this](TZipForge*, std::span<const unsigned char> bytes) {
        if (memberCheck_ != nullptr) {
            memberCheck_->add(bytes);
        }
    };
    // A member of another size than its row states is refused before a byte of it is written,
    // so an archive that claims gigabytes cannot fill the disk.
    zip.OnCheckStatedSize = [this](TZipForge*, const QString&, const QString&, quint64 size) {
        return memberCheck_ != nullptr ? memberCheck_->sizeVerdict(size) : QString();
    };
    // A new file goes in only with the size and byte sum its row states: nothing unchecked runs.
    zip.OnVerifyMember = [this](TZipForge*, const QString&, const QString&, quint64 size) {
        return memberCheck_ != nullptr ? memberCheck_->verdict(size) : QString();
    };
    zip.OnProcessFileFailure = [this](TZipForge* sender, const QString& fileName,
                                      TZFProcessOperation operation, int nativeError, int errorCode,
                                      const QString& errorMessage, TZFAction& action) {
        ZipForge1ProcessFileFailure(sender, fileName, operation, nativeError, errorCode,
                                    errorMessage, action);
    };

    const QString archiveName = QFileInfo(archivePath).fileName();
    const QString programFile = env_.system.programFilePath();
    MarkedRowsByArchive& rows = *markedRows_;  // lent by Install, as the component is
    // The rows in table order, each read again at its turn: a box shown for an earlier one may
    // have let another handler change it.
    for (int row = rows.nextRow(archiveName, 0); row > 0; row = rows.nextRow(archiveName, row)) {
        if (updateTable_->cell(ColMark, row) != QString::fromUtf16(MarkUpdate) ||
            updateTable_->cell(ColArchive, row).compare(archiveName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString fileName = updateTable_->cell(ColFileName, row);
        // Connect never marks such a name; a mask that leaves its folder is refused all the same.
        if (!IsContainedFileName(fileName)) {
            continue;
        }
        // Opened once for all its rows: each opening reads every member's header again, which
        // would make an archive of n marked files cost n * n.
        if (!open) {
            zip.OpenArchive();
            open = true;
        }
        state_.skipping_file = false;
        QString dest =
            DestinationFolder(fileName, state_.extract_folder_docs, state_.extract_folder_prog);
        // The running updater cannot be replaced; its new copy waits beside it.
        if (IsUpdaterFileName(fileName, programFile)) {
            dest = WithoutTrailingDelimiter(dest) + QStringLiteral("/temp");
            if (!QDir().mkpath(dest)) {
                env_.dialogs.messageDlg(QStringLiteral("Could not create\r") + dest,
                                        DialogType::Warning, DialogButton::Ok);
                continue;
            }
        }
        zip.BaseDir = WithoutTrailingDelimiter(dest);
        zip.FileMasks = QStringList{fileName};
        lastExtractedFileName_ = fileName;

        MemberContentCheck check(updateTable_->cell(ColUncompressedSize, row),
                                 updateTable_->cell(ColChecksum, row));
        const Lend<MemberContentCheck> checking(memberCheck_, &check);
        state_.ZipOperationOK = false;
        zip.ExtractFiles();
        result = state_.ZipOperationOK;
        const bool unchangedMeanwhile = rows.isCurrent();
        SetRowMark(*updateTable_, fileName,
                   {.installed = result, .failed = !result, .skipped = state_.skipping_file});
        // This mark takes a row out of "*" at most, which each row's second reading sees.
        if (unchangedMeanwhile) {
            rows.acceptOwnChanges();
        }
    }
    zip.CloseArchive();
    return result;
}

void TFormCVVersionChecker::ZipForge1ConfirmOverwrite(TZipForge*, const QString&,
                                                      QString& destFileName, bool& confirm) {
    confirm = IsReplaceable(destFileName);
}

void TFormCVVersionChecker::ZipForge1FileProgress(TZipForge*, const QString&, double,
                                                  TZFProcessOperation operation,
                                                  TZFProgressPhase progressPhase, bool&) {
    if (operation == poExtract && progressPhase == ppEnd) {
        state_.ZipOperationOK = true;
    }
}

void TFormCVVersionChecker::ZipForge1ProcessFileFailure(TZipForge*, const QString& fileName,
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
    env_.dialogs.messageDlg(text, DialogType::Warning, DialogButton::Ok);
}

bool TFormCVVersionChecker::CheckInstalledVersions(const QString& folder) {
    const QString mismatch =
        InstalledVersionsMismatch(*updateTable_, folder, env_.system.programFilePath());
    if (mismatch.isEmpty()) {
        return true;
    }
    env_.dialogs.showMessage(mismatch);
    return false;
}

}  // namespace corvana
