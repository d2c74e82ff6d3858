#pragma once

#include "platform/build_settings.h"
#include "program/checker_state.h"
#include "program/handler_guard.h"
#include "program/update_engine.h"
#include "program/window/first_activation.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <utility>

class QAbstractButton;
class QListWidgetItem;

namespace Ui {
class TFormCVVersionChecker;
}

namespace corvana {

class Clock;
class FolderPicker;
class SystemServices;
class UpdateGridModel;

// What the window takes from outside; the referenced services outlive the window.
struct CheckerEnvironment {
    Dialogs& dialogs;
    FolderPicker& folders;
    SystemServices& system;
    const Clock& clock;
    BuildSettings settings;
    QStringList arguments;  // command-line arguments after the program name
};

// The update checker's one window: a face of the update engine. Its handlers turn clicks into
// engine calls; it draws the engine's state and reads none of it back from its widgets. Every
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
    // Shows text at the status bar's end for as long as the window lives (the machine's policy).
    void showStandingNotice(const QString& text);

    // The engine behind the window.
    UpdateEngine& engine() { return *engine_; }
    // The update table shown in StringGrid1.
    UpdateTable& updateTable() { return engine_->table(); }
    // The checker state as the workflow's steps left it; only the engine writes it.
    const CheckerState& state() const { return engine_->state(); }

public slots:
    // Connect: reachability, catalogue, update table.
    void ButtonConnectClick(QObject* sender);
    // Starts every download of the download list.
    void ButtonDownloadClick(QObject* sender);
    // Extracts the downloaded files after confirmation.
    void ButtonInstallClick(QObject* sender);
    // Folder picker for the box beside the pressed glyph button.
    void ButtonBrowseClick(QObject* sender);
    // Asks unless "Done!" or up to date, stops the downloads and closes the window.
    void ButtonCloseClick(QObject* sender);

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The window manager's close (close box, Alt+F4) asks as ButtonClose does.
    void closeEvent(QCloseEvent* event) override;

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
    // True when closing may go on: no question due, or the user answered Yes.
    bool CloseConfirmed();

    // Drawing of the engine's state.
    // The check list's items as the engine holds them; each item knows its engine index.
    void drawCheckList();
    // One item's check box.
    void drawCheckItem(int index);
    // The user ticked or unticked an item: the engine is told.
    void forwardCheck(QListWidgetItem* item);
    // Pulses the activity bar for a piece of any download's data.
    void pulseActivityBar();
    // Binds the drawing to the engine's signals.
    void drawEngine();

    void setUpControls();
    void bindClick(QAbstractButton* button, void (TFormCVVersionChecker::*handler)(QObject*));
    template <typename Handler>
    void guarded(Handler&& handler);

    std::unique_ptr<Ui::TFormCVVersionChecker> ui;
    CheckerEnvironment env_;
    UpdateEngine* engine_ = nullptr;        // owned as a Qt child
    UpdateGridModel* gridModel_ = nullptr;  // owned as a Qt child
    bool created_ = false;
    FirstActivation firstActivation_;
    bool drawingCheckList_ = false;  // the list is being drawn: its changes are not the user's
    bool closing_ = false;           // ButtonClose confirmed: its close() asks no more
};

template <typename Handler>
void TFormCVVersionChecker::guarded(Handler&& handler) {
    RunGuarded(env_.dialogs, std::forward<Handler>(handler));
}

}  // namespace corvana
