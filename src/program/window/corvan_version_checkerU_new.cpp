// Start-up, activation, folder pickers, closing and the shutdown action.
#include "program/window/corvan_version_checkerU_new.h"

#include "core/paths.h"
#include "local_installation/folder_browsing.h"
#include "platform/dialogs.h"
#include "program/checker_setup.h"
#include "program/connect/update_table.h"
#include "program/window/control_styles.h"
#include "program/window/description_column.h"
#include "program/window/update_grid_model.h"
#include "ui_corvan_version_checkerU_new.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHeaderView>
#include <QHideEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>

namespace corvana {

namespace {

// Folder boxes show where a path starts, not where it ends.
void ShowFolder(QLineEdit* box, const QString& folder) {
    // setText leaves the cursor at the end, which scrolls a long path to its tail, so the cursor
    // moves only afterwards.
    box->setText(folder);
    box->setCursorPosition(0);
}

// The check list's rows keep their design height whatever the font.
class FixedRowHeightDelegate final : public QStyledItemDelegate {
public:
    FixedRowHeightDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

}  // namespace

// The engine comes first because setUpControls hands its table to the grid model, and FormCreate
// comes last because it fills the controls and sets up the engine. created_ is set only once
// FormCreate has returned, so the destructor does not run FormDestroy for a form whose creation
// threw.
TFormCVVersionChecker::TFormCVVersionChecker(CheckerEnvironment environment, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFormCVVersionChecker>()), env_(environment) {
    engine_ = new UpdateEngine(
        EngineEnvironment{env_.dialogs, env_.system, env_.clock, env_.settings}, this);
    setUpControls();
    drawEngine();
    guarded([this] {
        FormCreate(this);
        created_ = true;
    });
}

// The engine is a child of this widget and Qt deletes children only after this body, so
// FormDestroy can still use it.
TFormCVVersionChecker::~TFormCVVersionChecker() {
    if (created_) {
        guarded([this] { FormDestroy(this); });
    }
}

// Everything after setupUi relies on the widgets it creates, so it has to stay first.
void TFormCVVersionChecker::setUpControls() {
    ui->setupUi(this);
    // A normal top-level window (it owns the task-bar button and ends the program when
    // closed) trimmed to a tool window's frame: caption and close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Corvana Tools Update Checker. See ") +
                   env_.settings.communityGroup);
    // uic sets the design size from the .ui file but not the position; CMake reads it there.
    move(CORVANA_FORM_X, CORVANA_FORM_Y);

    gridModel_ = new UpdateGridModel(engine_->table(), this);
    ui->StringGrid1->setModel(gridModel_);
    ui->StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->StringGrid1->verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->StringGrid1->verticalHeader()->setFixedWidth(64);
    UseStringGridTextMargins(*ui->StringGrid1);
    new DescriptionColumnStretch(*ui->StringGrid1);  // owned by the grid
    UseEmptyBarForEmptyRange(*ui->ProgressBarMain);

    // A view does not own its delegate, so the list is also passed as the parent that deletes it.
    ui->CheckListBox1->setItemDelegate(new FixedRowHeightDelegate(13, ui->CheckListBox1));

    const QIcon folder = style()->standardIcon(QStyle::SP_DirOpenIcon);
    ui->SpeedButtonProgs->setIcon(folder);
    ui->SpeedButtonNonProg->setIcon(folder);

    // Both folder buttons share one handler, which tells them apart by the sender that bindClick
    // passes.
    bindClick(ui->SpeedButtonProgs, &TFormCVVersionChecker::ButtonBrowseClick);
    bindClick(ui->SpeedButtonNonProg, &TFormCVVersionChecker::ButtonBrowseClick);
    bindClick(ui->ButtonConnect, &TFormCVVersionChecker::ButtonConnectClick);
    bindClick(ui->ButtonDownload, &TFormCVVersionChecker::ButtonDownloadClick);
    bindClick(ui->ButtonInstall, &TFormCVVersionChecker::ButtonInstallClick);
    bindClick(ui->ButtonClose, &TFormCVVersionChecker::ButtonCloseClick);

    // ButtonClose is the cancel button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Going through click() gives Escape the same path as the mouse, close question included, and
    // does nothing while the button is disabled.
    connect(escape, &QShortcut::activated, ui->ButtonClose, &QAbstractButton::click);
}

// Connects a button to a member handler and passes the button as its sender. The call runs inside
// guarded because Qt does not support exceptions that leave a slot.
void TFormCVVersionChecker::bindClick(QAbstractButton* button,
                                      void (TFormCVVersionChecker::*handler)(QObject*)) {
    connect(button, &QAbstractButton::clicked, this,
            [this, button, handler] { guarded([&] { (this->*handler)(button); }); });
}

void TFormCVVersionChecker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends this event both when the window gains and when it loses activation; isActiveWindow
    // keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        guarded([this] { FormActivate(this); });
    }
}

void TFormCVVersionChecker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide is the desktop minimising the window: downloads go on.
    if (!event->spontaneous()) {
        guarded([this] { FormHide(this); });
    }
}

// Handles closing by the title bar or the desktop, asking first and aborting downloads after a
// yes. ButtonCloseClick has done both before it calls close(), so closing_ skips them here.
void TFormCVVersionChecker::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // Starts as no: only an answer from CloseConfirmed can let the window close.
    bool confirmed = false;
    guarded([&] {
        confirmed = CloseConfirmed();
        if (confirmed) {
            AbortDownloads();
        }
    });
    if (confirmed) {
        event->accept();
    } else {
        event->ignore();
    }
}

// Reads the setup, then fills the boxes and the engine from it, and reports problems last.
void TFormCVVersionChecker::FormCreate(QObject*) {
    const CheckerSetup setup = ReadCheckerSetup(env_.system);
    ui->EditProxy->setText(setup.proxy.server);
    ui->EditProxyPort->setText(setup.proxy.port);
    ui->StatusBar1->clearMessage();
    ShowFolder(ui->EditFolderCorvan, setup.programFolder);
    ShowFolder(ui->EditFolderDocsCV, setup.documentsFolder);
    // The switch counts only as the first argument: "/log x" turns it on, "x /log" does not. The
    // emptiness test must come first, since front() needs an element.
    engine_->setUp(setup.programFolder, ui->EditFolderDocsCV->text(),
                   !env_.arguments.isEmpty() && env_.arguments.front() == QStringLiteral("/log"));

    // Message boxes run other events while they wait, so they come after the engine has its
    // folders. The two texts are independent, and both boxes can appear, one after the other.
    if (!setup.settingsError.isEmpty()) {
        env_.dialogs.messageDlg(setup.settingsError, DialogType::Warning, DialogButton::Ok);
    }
    if (!setup.proxyWarning.isEmpty()) {
        env_.dialogs.messageDlg(setup.proxyWarning, DialogType::Warning, DialogButton::Ok);
    }
}

void TFormCVVersionChecker::FormActivate(QObject*) {
    // Activation recurs whenever the user comes back to the window, so the flag decides whether
    // this one connects. The form itself is the sender here, not the Connect button.
    if (firstActivation_.take()) {
        ButtonConnectClick(this);
    }
}

void TFormCVVersionChecker::FormHide(QObject*) {
    engine_->endWork();
}

void TFormCVVersionChecker::FormDestroy(QObject*) {
    engine_->runShutdownAction();
}

void TFormCVVersionChecker::AbortDownloads() {
    engine_->abortDownloads();
}

// Lets the user pick the folder for one of the two boxes; any sender but SpeedButtonNonProg means
// the program folder's box. The box's text is the starting path, and when BrowseForFolder returns
// false both the box and the engine keep their old folder.
void TFormCVVersionChecker::ButtonBrowseClick(QObject* sender) {
    const bool documents = sender == ui->SpeedButtonNonProg;
    QLineEdit* box = documents ? ui->EditFolderDocsCV : ui->EditFolderCorvan;
    QString path = box->text();
    if (!BrowseForFolder(env_.folders, path, QString())) {
        return;
    }
    ShowFolder(box, path);
    if (documents) {
        engine_->setDocumentsFolder(path);
    } else {
        // Only where archives go moves; files are still installed into the program folder.
        engine_->setDownloadFolder(path);
    }
    env_.dialogs.showMessage(path);
}

// When the engine sees no need to ask, the question is skipped and the result is yes. Otherwise
// anything but Yes keeps the window open.
bool TFormCVVersionChecker::CloseConfirmed() {
    return !engine_->closeAsks() ||
           env_.dialogs.messageDlg(QStringLiteral("Close without Installing?"),
                                   DialogType::Confirmation,
                                   DialogButton::Yes | DialogButton::No) == DialogButton::Yes;
}

void TFormCVVersionChecker::ButtonCloseClick(QObject*) {
    if (!CloseConfirmed()) {
        return;
    }
    AbortDownloads();
    // Set only after the question and the abort, since it makes closeEvent accept without either.
    closing_ = true;
    // close() delivers its event before it returns, so the flag is needed only until then.
    // Resetting it on every way out means that a later close of the same window asks again.
    const auto reset = qScopeGuard([this] { closing_ = false; });
    close();
}

}  // namespace corvana
