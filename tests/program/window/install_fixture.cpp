/*
 * Brings a connected window to the state in which Install can be pressed although nothing was
 * downloaded, presses it with a prepared answer, and reads a file's mark back from the table.
 */
#include "install_fixture.h"

#include "program/connect/catalogue_table.h"

#include <QListWidget>

namespace corvana::testing {

std::unique_ptr<TFormCVVersionChecker> InstallTest::readyWindow(const QStringList& ticked) {
    auto window = activatedWindow();
    auto& list = the<QListWidget>(*window, "CheckListBox1");
    for (int i = 0; i < list.count(); ++i) {
        if (ticked.contains(list.item(i)->text())) {
            list.item(i)->setCheckState(Qt::Checked);
        }
    }
    // What the all-done step of the downloads does.
    the<QAbstractButton>(*window, "ButtonInstall").setEnabled(true);
    dialogs.clear();
    return window;
}

void InstallTest::install(QWidget& window, DialogButton answer) {
    // Queued before the click, because the confirmation comes up while the click is still running.
    dialogs.answerNext(answer);
    click(window, "ButtonInstall");
}

QString RowMarkOf(TFormCVVersionChecker& window, const QString& fileName) {
    UpdateTable& table = window.updateTable();
    // Row 0 holds the column titles, so the search starts at 1.
    for (int row = 1; row < table.gridRowCount(); ++row) {
        if (UpdateCellText(table, ColFileName, row) == fileName) {
            return UpdateCellText(table, ColMark, row);
        }
    }
    return QStringLiteral("(no row)");
}

}  // namespace corvana::testing
