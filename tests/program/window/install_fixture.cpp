/*
 * Prepares windows for tests of Install: it serves a catalogue, writes the archives into the
 * program folder, ticks the wanted ones and enables the button without running a download.
 */
#include "install_fixture.h"

#include "program/catalogue_table.h"

#include <QListWidget>

namespace corvana::testing {

void InstallTest::serve(const QList<FileLine>& files) {
    serveCatalogue(CatalogueOfFiles(files));
}

void InstallTest::archive(const QString& name, const std::vector<ZipMember>& members) {
    WriteZip(programFolder + name, members);
}

std::unique_ptr<TFormCVVersionChecker> InstallTest::readyWindow(const QStringList& ticked) {
    auto window = activatedWindow();
    auto& list = the<QListWidget>(*window, "CheckListBox1");
    for (int i = 0; i < list.count(); ++i) {
        // Only ticks; archives not named keep the state Connect gave them.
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
    // The answer is queued first because the click opens the confirmation box.
    dialogs.answerNext(answer);
    click(window, "ButtonInstall");
}

QString RowMarkOf(TFormCVVersionChecker& window, const QString& fileName) {
    UpdateTable& table = window.updateTable();
    // Starts below the header row. The text returned after the loop tells a missing row from one
    // with an empty mark.
    for (int row = 1; row < table.gridRowCount(); ++row) {
        if (UpdateCellText(table, ColFileName, row) == fileName) {
            return UpdateCellText(table, ColMark, row);
        }
    }
    return QStringLiteral("(no row)");
}

QStringList InstallTest::boxesAfterConfirmation() const {
    return dialogs.described(1);
}

}  // namespace corvana::testing
