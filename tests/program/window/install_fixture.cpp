#include "install_fixture.h"

#include "program/catalogue_table.h"

#include <QListWidget>
#include <QSet>

#include <numeric>

namespace corvana::testing {

namespace {

QString TypeName(const ScriptedDialogs::Shown& box) {
    if (box.plain) {
        return QStringLiteral("plain");
    }
    switch (box.type) {
        case DialogType::Error:
            return QStringLiteral("error");
        case DialogType::Warning:
            return QStringLiteral("warning");
        case DialogType::Information:
            return QStringLiteral("information");
        case DialogType::Confirmation:
            return QStringLiteral("confirmation");
    }
    return {};
}

}  // namespace

FileLine FreshFileLine(const QString& name, const QString& archive, const QByteArray& fresh,
                       const QString& version) {
    const std::uint64_t sum =
        std::accumulate(fresh.begin(), fresh.end(), std::uint64_t{0},
                        [](std::uint64_t s, char c) { return s + static_cast<unsigned char>(c); });
    return {name,
            archive,
            QStringLiteral("about ") + name,
            version,
            QString::number(fresh.size()),
            QString::number(sum, 16).toUpper()};
}

void InstallTest::serve(const QList<FileLine>& files) {
    QList<ZipLine> zips;
    QSet<QString> seen;
    for (const FileLine& file : files) {
        if (!seen.contains(file.archive.toLower())) {
            seen.insert(file.archive.toLower());
            zips.append({file.archive, QStringLiteral("1K")});
        }
    }
    serveCatalogue(CataloguePage(zips, files));
}

void InstallTest::archive(const QString& name, const std::vector<ZipMember>& members) {
    WriteZip(programFolder + name, members);
}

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
    dialogs.answerNext(answer);
    click(window, "ButtonInstall");
}

QString RowMarkOf(TFormCVVersionChecker& window, const QString& fileName) {
    UpdateTable& table = window.updateTable();
    for (int row = 1; row < table.gridRowCount(); ++row) {
        if (UpdateCellText(table, ColFileName, row) == fileName) {
            return UpdateCellText(table, ColMark, row);
        }
    }
    return QStringLiteral("(no row)");
}

QStringList InstallTest::boxesAfterConfirmation() const {
    QStringList boxes;
    for (qsizetype i = 1; i < dialogs.shown().size(); ++i) {
        const ScriptedDialogs::Shown& box = dialogs.shown()[i];
        boxes << TypeName(box) + QStringLiteral(": ") + box.text;
    }
    return boxes;
}

}  // namespace corvana::testing
