#pragma once

#include "archives/TZipForge.h"
#include "http/THttpCli.h"
#include "platform/build_settings.h"
#include "program/window/checker_state.h"
#include "program/window/first_activation.h"
#include "program/window/handler_guard.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <utility>

class QAbstractButton;

namespace Ui {
class TFormCVVersionChecker;
}

namespace corvana {

class Clock;
class FolderPicker;
class MarkedRowsByArchive;
class MemberContentCheck;
class SystemServices;
class UpdateTable;

// What the window takes from outside; the referenced services outlive the window.
struct CheckerEnvironment {
    Dialogs& dialogs;
    FolderPicker& folders;
    SystemServices& system;
    const Clock& clock;
    BuildSettings settings;
    QStringList arguments;  // command-line arguments after the program name
};

// The update checker's one window: the workflow's handlers and the checker state. Every
// handler runs behind RunGuarded, so no exception leaves a Qt slot or event.
class TFormCVVersionChecker : public QWidget {
    Q_OBJECT

public:
    // Builds the controls and runs FormCreate; see created().
    explicit TFormCVVersionChecker(CheckerEnvironment environment, QWidget* parent = nullptr);
    // Runs FormDestroy (the shutdown action) when FormCreate succeeded.
    ~TFormCVVersionChecker() override;

    // False when FormCreate failed (its message was shown): the folders are unset and the
    // window must not be shown.
    bool created() const { return created_; }

    // The update table shown in StringGrid1.
    UpdateTable& updateTable() { return *updateTable_; }

    // The checker state as the workflow's steps left it; only the handlers write it.
    const CheckerState& state() const { return state_; }

public slots:
    // Connect: reachability, catalogue, update table.
    void ButtonConnectClick(QObject* sender);
    // Starts every download of the download list.
    void ButtonDownloadClick(QObject* sender);
    // Extracts the downloaded files after confirmation.
    void ButtonInstallClick(QObject* sender);
    // Folder picker for the box beside the pressed glyph button.
    void ButtonBrowseClick(QObject* sender);
    // Asks unless "Done!", stops the downloads and closes the window.
    void ButtonCloseClick(QObject* sender);

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Fills the checker state and the boxes from the local settings.
    void FormCreate(QObject* sender);
    // Runs Connect the first time the window becomes active, never again.
    void FormActivate(QObject* sender);
    // Stops the downloads and ends a running catalogue wait as a failed fetch.
    void FormHide(QObject* sender);
    // Starts the main program after a successful extraction, else advises reinstalling.
    void FormDestroy(QObject* sender);
    // Stops and releases every download client, then empties the download list.
    void AbortDownloads();

    // Download: each client's events, bound by ButtonDownloadClick.
    // Pulses the activity bar for a piece of any download's data.
    void DownloadDocData(THttpCli* sender, const char* buffer, qint64 len);
    // Puts a finished archive in place or warns of its failure; ticks or grays its item.
    void DownloadRequestDone(THttpCli* sender, THttpRequest rqType, quint16 errCode);
    // Once every archive of this Download arrived: default cursor, Install enabled, the advice.
    void CheckAllDownloaded();

    // The steps after a fetched catalogue, whose text it parses in place: fill and mark the
    // table, build the download list.
    void AfterConnect(QString catalogueText);
    // One client and one grayed check-list item per archive of the rows marked "*".
    void BuildDownloadList();
    // Empties the download list; idle clients are released now, running ones once done.
    void DropDownloadList();

    // Installation (corvan_version_checkerU_new_install.cpp).
    // Extracts the archive's files of the rows marked "*" (inside Install, which lends it the
    // component and the grouped rows); true when the last one succeeded.
    bool ExtractArchive(const QString& archivePath);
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

    void setUpControls();
    void bindClick(QAbstractButton* button, void (TFormCVVersionChecker::*handler)(QObject*));
    template <typename Handler>
    void guarded(Handler&& handler);

    std::unique_ptr<Ui::TFormCVVersionChecker> ui;
    CheckerEnvironment env_;
    UpdateTable* updateTable_ = nullptr;  // owned as a Qt child
    CheckerState state_;
    bool created_ = false;
    FirstActivation firstActivation_;
    TZipForge* zipForge_ = nullptr;              // the running Install's component
    MemberContentCheck* memberCheck_ = nullptr;  // what the member being extracted must be
    MarkedRowsByArchive* markedRows_ = nullptr;  // the running Install's "*" rows by archive
    QString lastExtractedFileName_;              // left by ExtractArchive for Install
    bool windowHidden_ = false;  // ends a running catalogue wait: no work outlives the window
};

template <typename Handler>
void TFormCVVersionChecker::guarded(Handler&& handler) {
    RunGuarded(env_.dialogs, std::forward<Handler>(handler));
}

}  // namespace corvana
