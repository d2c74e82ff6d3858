// The window draws the engine's state: captions, status, bars, buttons, cursor, check list.
#include "program/window/check_list_items.h"
#include "program/window/corvan_version_checkerU_new.h"
#include "program/window/grid_column_sizer.h"
#include "ui_corvan_version_checkerU_new.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QStatusBar>

namespace corvana {

namespace {

// The engine's index of a drawn item.
constexpr int EngineIndexRole = Qt::UserRole + 1;

// The inverse of EngineCheck, so a state drawn and then forwarded comes back unchanged: Grayed
// becomes PartiallyChecked and then Grayed again. The return after the switch covers a value
// outside the enumeration.
Qt::CheckState QtCheck(ItemCheck check) {
    switch (check) {
        case ItemCheck::Unchecked:
            return Qt::Unchecked;
        case ItemCheck::Grayed:
            return Qt::PartiallyChecked;
        case ItemCheck::Ticked:
            return Qt::Checked;
    }
    return Qt::Unchecked;
}

ItemCheck EngineCheck(Qt::CheckState check) {
    switch (check) {
        case Qt::Unchecked:
            return ItemCheck::Unchecked;
        case Qt::PartiallyChecked:
            return ItemCheck::Grayed;
        case Qt::Checked:
            return ItemCheck::Ticked;
    }
    return ItemCheck::Unchecked;
}

// Alt+N presses Connect whatever its caption says.
QString ConnectCaption(ConnectStage stage) {
    switch (stage) {
        case ConnectStage::NotRun:
            return QStringLiteral("Co&nnect");
        case ConnectStage::Online:
            return QStringLiteral("O&nline");
        case ConnectStage::Connected:
            return QStringLiteral("Co&nnected");
    }
    return {};
}

// The screen cursor is one setting, not a stack: a second Download must not need two resets.
void ShowBusyCursor(bool busy) {
    // setOverrideCursor pushes onto Qt's cursor stack, while changeOverrideCursor replaces its
    // top. Two calls with true thus leave one entry, not two.
    if (busy) {
        if (QApplication::overrideCursor() != nullptr) {
            QApplication::changeOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        return;
    }
    // Empties the whole stack, including an override cursor that other code has pushed.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

void DrawProgress(QProgressBar& bar, const ProgressState& progress) {
    // The maximum goes first because QProgressBar ignores a value outside its range: going from a
    // maximum of 100 to 500 with value 300, the reverse order would lose the 300.
    bar.setMaximum(progress.maximum());
    if (progress.value() < bar.minimum()) {
        // A value below the minimum stands for no progress at all; setValue would ignore it and
        // leave the old bar standing, whereas reset clears it.
        bar.reset();
    } else {
        bar.setValue(progress.value());
    }
}

}  // namespace

void TFormCVVersionChecker::showStandingNotice(const QString& text) {
    // A permanent widget: the engine's messages replace the bar's text, not this.
    auto* notice = new QLabel(text, ui->StatusBar1);
    notice->setObjectName(QStringLiteral("StandingNotice"));
    ui->StatusBar1->addPermanentWidget(notice);
}

void TFormCVVersionChecker::drawEngine() {
    UpdateEngine& engine = *engine_;
    connect(&engine, &UpdateEngine::connectStageChanged, this,
            [this](ConnectStage stage) { ui->ButtonConnect->setText(ConnectCaption(stage)); });
    connect(&engine, &UpdateEngine::statusChanged, this, [this](const EngineStatus& status) {
        ui->StatusBar1->showMessage(StatusText(status, QLocale()));
    });
    // The status bar paints its text; a screen reader reads it as the bar's description.
    connect(ui->StatusBar1, &QStatusBar::messageChanged, ui->StatusBar1,
            &QWidget::setAccessibleDescription);
    connect(&engine, &UpdateEngine::progressChanged, this, [this](const ProgressState& progress) {
        DrawProgress(*ui->ProgressBarMain, progress);
    });
    connect(&engine, &UpdateEngine::downloadAllowedChanged, ui->ButtonDownload,
            &QWidget::setEnabled);
    connect(&engine, &UpdateEngine::installAllowedChanged, ui->ButtonInstall, &QWidget::setEnabled);
    connect(&engine, &UpdateEngine::busyChanged, this, [](bool busy) { ShowBusyCursor(busy); });
    connect(&engine, &UpdateEngine::archiveData, this, [this] { pulseActivityBar(); });
    connect(&engine, &UpdateEngine::doneReached, this, [this] {
        QFont bold = ui->ButtonClose->font();
        bold.setBold(true);
        ui->ButtonClose->setFont(bold);
        ui->ButtonClose->setText(QStringLiteral("D&one!"));  // Alt+O, as "Cl&ose"
    });
    // The all-done message was answered: Install is what comes next.
    connect(&engine, &UpdateEngine::downloadsEnded, this, [this](int, int failed) {
        if (failed == 0 && ui->ButtonInstall->isEnabled()) {
            ui->ButtonInstall->setFocus();
        }
    });
    // A mark that Install set is never cut.
    connect(&engine, &UpdateEngine::rowInstalled, this, [this](const RowInstallOutcome& row) {
        GridColumnSizer(*ui->StringGrid1).fitMark(MarkText(row.mark));
    });
    connect(&engine.checkList(), &CheckList::itemsChanged, this,
            &TFormCVVersionChecker::drawCheckList);
    connect(&engine.checkList(), &CheckList::checkChanged, this,
            &TFormCVVersionChecker::drawCheckItem);
    connect(ui->CheckListBox1, &QListWidget::itemChanged, this,
            &TFormCVVersionChecker::forwardCheck);
}

// Rebuilds the list from nothing, so row selection and scroll position are not carried over. The
// flag must cover the loop: setData on an item already in the list emits itemChanged, and
// forwardCheck would otherwise send the half-drawn list's states back to the engine.
void TFormCVVersionChecker::drawCheckList() {
    QListWidget& list = *ui->CheckListBox1;
    const CheckList& items = engine_->checkList();
    drawingCheckList_ = true;
    list.clear();
    for (int i = 0; i < items.count(); ++i) {
        const CheckItem& item = items.item(i);
        QListWidgetItem* drawn =
            AddCheckListItem(list, CheckItemText(item), item.value, QtCheck(item.check));
        // Sorting can put an item in another row than its engine index, so the index travels with
        // the item.
        drawn->setData(EngineIndexRole, i);
    }
    drawingCheckList_ = false;
}

// Searches by the stored index because rows are sorted: the engine's item 2 may stand in row 0. An
// index that is not drawn changes nothing.
void TFormCVVersionChecker::drawCheckItem(int index) {
    QListWidget& list = *ui->CheckListBox1;
    for (int i = 0; i < list.count(); ++i) {
        QListWidgetItem* drawn = list.item(i);
        if (drawn->data(EngineIndexRole) == index) {
            drawingCheckList_ = true;
            drawn->setCheckState(QtCheck(engine_->checkList().item(index).check));
            drawingCheckList_ = false;
            return;
        }
    }
}

// Passes a user's tick to the engine. If the engine answers with checkChanged, drawCheckItem sets
// the box under the flag and the resulting itemChanged stops here, so the two do not call each
// other endlessly.
void TFormCVVersionChecker::forwardCheck(QListWidgetItem* item) {
    if (drawingCheckList_ || item == nullptr) {
        return;
    }
    const QVariant index = item->data(EngineIndexRole);
    if (!index.isValid()) {
        return;  // not an item the engine drew
    }
    guarded([&] { engine_->checkList().setCheck(index.toInt(), EngineCheck(item->checkState())); });
}

}  // namespace corvana
