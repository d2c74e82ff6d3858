// Times the window's Install of one archive into an existing installation, offscreen.
//
// usage: install_bench PROGRAM_DIR DOCUMENTS_DIR ARCHIVE MANIFEST
// MANIFEST holds one line per member to install: name, size and byte sum (hexadecimal),
// separated by tabs. The archive is read from PROGRAM_DIR (the download folder). Prints the
// wall time of Install and fails when a file was not installed or a box other than the
// confirmation came.
#include "bench_install_environment.h"
#include "program/catalogue_table.h"
#include "program/update_table.h"
#include "program/window/check_list_items.h"
#include "program/window/corvan_version_checkerU_new.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTextStream>

#include <cstdio>

namespace {

using namespace corvana;
using namespace corvana::bench;

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 5) {
        return Fail(
            QStringLiteral("usage: install_bench PROGRAM_DIR DOCUMENTS_DIR ARCHIVE MANIFEST"));
    }
    const QString programDir = QFileInfo(args[1]).absoluteFilePath();
    const QString archive = QFileInfo(args[3]).fileName();
    QFile manifest(args[4]);
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return Fail(QStringLiteral("cannot read ") + args[4]);
    }
    QList<QStringList> members;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(u'\t');
        if (fields.size() == 3) {
            members.append(fields);
        }
    }

    BenchWindow bench(programDir + QStringLiteral("/Corvana_version_check6"), args[2]);
    TFormCVVersionChecker& window = bench.window;
    YesDialogs& dialogs = bench.dialogs;
    if (!window.created()) {
        return Fail(QStringLiteral("the window was not created: ") + dialogs.boxes.join(u' '));
    }

    // The table as Connect leaves it: every member marked for its archive.
    UpdateTable& table = window.updateTable();
    table.setGridSize(UpdateColumnCount, static_cast<int>(members.size()) + 1);
    for (int i = 0; i < members.size(); ++i) {
        table.setCell(ColMark, i + 1, QStringLiteral("*"));
        table.setCell(ColFileName, i + 1, members[i][0]);
        table.setCell(ColArchive, i + 1, archive);
        table.setCell(ColUncompressedSize, i + 1, members[i][1]);
        table.setCell(ColChecksum, i + 1, members[i][2]);
    }
    AddCheckListItem(*window.findChild<QListWidget*>(QStringLiteral("CheckListBox1")), archive, 1,
                     Qt::Checked);
    const InstallRun run = TimedInstall(window);
    if (run.installed != members.size() || dialogs.boxes.size() != 1) {
        return Fail(QStringLiteral("%1 of %2 files installed; boxes: %3")
                        .arg(run.installed)
                        .arg(members.size())
                        .arg(dialogs.boxes.join(QStringLiteral(" | "))));
    }
    std::printf("install %.3f s, %d files\n", run.seconds, run.installed);
    return 0;
}
