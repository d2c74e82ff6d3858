// Times the engine's Install of one archive into an existing installation, without a window.
//
// usage: install_bench PROGRAM_DIR DOCUMENTS_DIR ARCHIVE MANIFEST
// MANIFEST holds one line per member to install: name, size and byte sum (hexadecimal),
// separated by tabs. The archive is read from PROGRAM_DIR (the download folder). Prints the
// wall time of Install and fails when a file was not installed or a box other than the
// confirmation came.
#include "bench_install_environment.h"
#include "program/update_table.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

using namespace corvana;
using namespace corvana::bench;

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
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

    BenchEngine bench(programDir + QStringLiteral("/Corvana_version_check6"), args[2]);
    UpdateEngine& engine = bench.engine;
    YesDialogs& dialogs = bench.dialogs;

    // The table as Connect leaves it: every member marked for its archive.
    QList<CatalogueRow> rows;
    for (const QStringList& member : members) {
        rows.append({.fileName = member[0],
                     .archive = archive,
                     .uncompressedSize = member[1],
                     .checksum = member[2],
                     .mark = RowMark::Update});
    }
    engine.table().setRows(rows);
    engine.checkList().addArchive(archive, 1, ItemCheck::Ticked);
    const InstallRun run = TimedInstall(engine);
    if (run.installed != members.size() || dialogs.boxes.size() != 1) {
        return Fail(QStringLiteral("%1 of %2 files installed; boxes: %3")
                        .arg(run.installed)
                        .arg(members.size())
                        .arg(dialogs.boxes.join(QStringLiteral(" | "))));
    }
    std::printf("install %.3f s, %d files\n", run.seconds, run.installed);
    return 0;
}
