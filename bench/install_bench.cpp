// Times the engine's Install of one archive into an existing installation, without a window.
//
// usage: install_bench PROGRAM_DIR DOCUMENTS_DIR ARCHIVE MANIFEST [--sha256]
// MANIFEST holds one line per member to install: name, size, byte sum (hexadecimal) and
// SHA-256 (hexadecimal), separated by tabs. The archive is read from PROGRAM_DIR (the download
// folder). With --sha256 the engine is that of a build with the maker's key, holding a release
// manifest of these members, so that every file is checked against its SHA-256 too. Prints the
// wall time of Install and fails when a file was not installed or a box other than the
// confirmation came.
#include "bench_install_environment.h"
#include "program/connect/update_table.h"
#include "signatures/minisign_keys.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

using namespace corvana;
using namespace corvana::bench;

// A release manifest of the members (name, size, byte sum, SHA-256); nullopt when a line lacks
// its digest.
std::optional<ReleaseManifest> ReleaseOfMembers(const QList<QStringList>& members) {
    ReleaseManifest release;
    release.serial = 1;
    for (const QStringList& member : members) {
        const QByteArray sha256 = QByteArray::fromHex(member.value(3).toLatin1());
        if (sha256.size() != 32) {
            return std::nullopt;
        }
        release.files.append({member[0], member[1].toULongLong(), sha256});
    }
    release.index();
    return release;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool sha256 = args.size() == 6 && args[5] == u"--sha256";
    if (args.size() != 5 && !sha256) {
        return Fail(QStringLiteral(
            "usage: install_bench PROGRAM_DIR DOCUMENTS_DIR ARCHIVE MANIFEST [--sha256]"));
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
        if (fields.size() >= 3) {
            members.append(fields);
        }
    }

    BuildSettings settings = CurrentBuildSettings();
    std::optional<ReleaseManifest> release;
    if (sha256) {
        // Any key: the release is handed over as Connect would after verifying it.
        settings.cataloguePublicKey =
            MinisignPublicKeyLine(MinisignSecretKey::Generate().publicKey()).toLatin1();
        release = ReleaseOfMembers(members);
        if (!release) {
            return Fail(QStringLiteral("the manifest gives no SHA-256 of a member"));
        }
    } else {
        settings.cataloguePublicKey.clear();
    }
    BenchEngine bench(programDir + QStringLiteral("/Corvana_version_check6"), args[2], settings);
    UpdateEngine& engine = bench.engine;
    engine.setRelease(std::move(release));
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
    std::printf("install %.3f s, %s%d files\n", run.seconds, sha256 ? "SHA-256 checked, " : "",
                run.installed);
    return 0;
}
