// Times the engine's Install of many archives over a large table, without a window: the look-up of
// each archive's marked rows must not cost a scan of the whole table per archive.
//
// usage: install_scan_bench WORK_DIR [ROWS [ARCHIVES]]   (default 20000 rows, 500 archives)
// Writes ARCHIVES archives of one small member into WORK_DIR/prog; the table holds ROWS rows
// spread over the archives, one row per archive marked "*". Prints the wall time of Install
// and fails unless every marked row was installed.
#include "archives/zip_archive_writer.h"
#include "bench_install_environment.h"
#include "core/errors.h"
#include "program/connect/update_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <numeric>

namespace {

using namespace corvana;
using namespace corvana::bench;

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 4) {
        return Fail(QStringLiteral("usage: install_scan_bench WORK_DIR [ROWS [ARCHIVES]]"));
    }
    const int rows = args.size() > 2 ? args[2].toInt() : 20000;
    const int archives = args.size() > 3 ? args[3].toInt() : 500;
    if (archives < 1 || archives > 100000 || rows < archives || rows > 10000000) {
        return Fail(QStringLiteral("need 1 <= ARCHIVES <= ROWS <= 10000000"));
    }
    const QString work = QDir(args[1]).absolutePath();
    const QString prog = work + QStringLiteral("/prog/");
    const QString docs = work + QStringLiteral("/docs");
    if (!QDir().mkpath(prog) || !QDir().mkpath(docs + QStringLiteral("/corvan6"))) {
        return Fail(QStringLiteral("cannot make the folders in ") + work);
    }
    const QByteArray data = "fresh content\n";
    const auto sum = std::accumulate(data.begin(), data.end(), 0, [](int s, char c) {
        return s + static_cast<unsigned char>(c);
    });
    const auto archiveName = [](int a) {
        return QStringLiteral("a%1.zip").arg(a, 5, 10, QChar(u'0'));
    };
    const auto fileName = [](int r) {
        return QStringLiteral("f%1.dat").arg(r, 7, 10, QChar(u'0'));
    };
    // Every archive's one member is a copy of this file, kept outside the download folder.
    const QString member = work + QStringLiteral("/member.dat");
    QFile memberFile(member);
    if (!memberFile.open(QIODevice::WriteOnly) || memberFile.write(data) != data.size() ||
        !memberFile.flush()) {
        return Fail(QStringLiteral("cannot write ") + member);
    }
    memberFile.close();
    try {
        for (int a = 0; a < archives; ++a) {
            QFile::remove(docs + QStringLiteral("/corvan6/") + fileName(a));
            ZipArchiveWriter writer(prog + archiveName(a));
            writer.AddFile(member, fileName(a));
            writer.Commit();
        }
    } catch (const Exception& error) {
        return Fail(error.message());
    }

    BenchEngine bench(prog + QStringLiteral("Corvana_version_check6"), docs);
    UpdateEngine& engine = bench.engine;
    YesDialogs& dialogs = bench.dialogs;

    // Row r belongs to archive r % ARCHIVES; the first row of each archive is marked.
    QList<CatalogueRow> table;
    table.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        table.append({.fileName = fileName(r),
                      .archive = archiveName(r % archives),
                      .uncompressedSize = QString::number(data.size()),
                      .checksum = QString::number(sum, 16).toUpper(),
                      .mark = r < archives ? RowMark::Update : RowMark::Ok});
    }
    engine.table().setRows(table);
    for (int a = 0; a < archives; ++a) {
        engine.checkList().addArchive(archiveName(a), 1, ItemCheck::Ticked);
    }
    const InstallRun run = TimedInstall(engine);
    if (run.installed != archives) {
        return Fail(QStringLiteral("%1 of %2 files installed; boxes: %3")
                        .arg(run.installed)
                        .arg(archives)
                        .arg(dialogs.boxes.join(QStringLiteral(" | "))));
    }
    std::printf("install %.3f s, %d rows, %d archives, %d files\n", run.seconds, rows, archives,
                run.installed);
    return 0;
}
