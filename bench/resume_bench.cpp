// A download cut short, then resumed: the in-process test server sends a 100 MB archive and
// closes the connection at 90 %; a second engine on the same folder downloads again. Prints the
// body bytes each run received and whether the archive arrived whole.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "program/tMyHttp.h"
#include "program/update_engine.h"
#include "support/fake_system_services.h"
#include "support/http_test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdint>
#include <cstdio>

namespace {

using corvana::testing::HttpTestServer;

// 100 << 20 is 104,857,600 bytes. The catalogue states the same size as 102400K (104,857,600 /
// 1024), so the two change together. It divides by 4, which lets main's random fill cover every
// byte, and by 10, which keeps the 90 % cut exact.
constexpr qsizetype kArchiveSize = qsizetype{100} << 20;

// Ends the event loop at the first typed box and keeps its type.
class BenchDialogs final : public corvana::Dialogs {
public:
    void showMessage(const QString&) override {}
    corvana::DialogButton messageDlg(const QString& text, corvana::DialogType type,
                                     corvana::DialogButtons) override {
        // Only the first box counts. A later one changes neither the kept type nor the exit code.
        if (!shown) {
            shown = true;
            last = type;
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
            // Code 0 is what DownloadOnce takes as a finished run; its timeout uses 3.
            QCoreApplication::exit(0);
        }
        return corvana::DialogButton::Ok;
    }
    bool shown = false;
    corvana::DialogType last = corvana::DialogType::Error;
};

// The file row names big.zip as its archive, and that name is also the path main serves and the
// file it compares at the end.
QByteArray Catalogue() {
    return "<html><body>\n<h2>Version 6 zipped files</h2>\n<table>\n"
           "<tr><th>archive</th><th></th><th>size</th></tr>\n"
           "<tr><td>big.zip</td><td></td><td>102400K</td></tr>\n"
           "</table>\n<p>All files (descending date order)...</p>\n<table>\n"
           "<tr><th>file</th><th>in</th><th>description</th><th>version</th><th></th>"
           "<th>size</th><th>checksum</th></tr>\n"
           "<tr BGCOLOR=#E0E0E0><td>missing.txt</td><td>big.zip</td><td>bench</td><td></td>"
           "<td></td><td>12</td><td>AB</td></tr>\n</table>\n</body></html>\n";
}

// One Download by a new engine on folder; the body bytes received, or -1 when it did not run.
std::int64_t DownloadOnce(const QString& folder, const QString& base, corvana::DialogType& box) {
    // Everything here is new in each call, so the second run can pick up only what the first left
    // on disk in folder.
    corvana::testing::FakeSystemServices system;
    system.route = true;
    system.documents = folder + QStringLiteral("docs");
    system.programFile = folder + QStringLiteral("Corvana_version_check6");
    QFile(system.programFile).open(QIODevice::WriteOnly);
    BenchDialogs dialogs;
    const corvana::SystemClock clock;
    // dialogs, system and clock are declared before the engine and so are destroyed after it.
    corvana::UpdateEngine engine(corvana::EngineEnvironment{
        dialogs, system, clock, corvana::BuildSettings{base, QString(), QString()}});
    engine.setUp(folder, system.documents, false);
    if (engine.connect({}) != corvana::ConnectOutcome::Compared ||
        engine.state().downloadlist.isEmpty()) {
        std::fprintf(stderr, "Connect planned no downloads\n");
        return -1;
    }
    // Queued so that it runs inside exec(). QCoreApplication::exit does nothing before the loop
    // runs, so a box shown during a direct call would not end the wait.
    QTimer::singleShot(0, &engine, [&] { engine.startDownloads(); });
    // Gives up after 120 seconds. With the engine as context the timer dies with it; otherwise the
    // first run's timer could end the second run's loop.
    QTimer::singleShot(120'000, &engine, [] { QCoreApplication::exit(3); });
    if (QCoreApplication::exec() != 0) {
        return -1;
    }
    // Set only for a run that ended with a box; on the earlier -1 returns the caller's value stays
    // as it was.
    box = dialogs.last;
    const corvana::tMyHttp* client = engine.state().downloadlist[0].client;
    return client != nullptr && client->fetch ? static_cast<std::int64_t>(client->fetch->received())
                                              : -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // The paths are built by plain appending, so the slash has to be there: /tmp/b becomes
    // /tmp/b/, then /tmp/b/big.zip.
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
    QByteArray archive(kArchiveSize, Qt::Uninitialized);
    // The fixed seed gives the same bytes at every start, and 26,214,400 words of 4 bytes
    // overwrite the whole uninitialized array.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(archive.data()), archive.size() / 4);
    HttpTestServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "the server does not listen\n");
        return 1;
    }
    server.setResponse(QStringLiteral("/downloads/version6/corvana_versions.htm"),
                       HttpTestServer::ok(Catalogue()));
    HttpTestServer::Response served = HttpTestServer::ok(archive, "application/zip");
    served.headers.append(HttpTestServer::Header{"ETag", "\"bench-1\""});
    served.servesRanges = true;
    // Copied after the ETag and range support are set, so the cut and the full response present
    // themselves as the same content.
    HttpTestServer::Response cut = served;
    cut.behaviour = HttpTestServer::Behaviour::CloseMidBody;
    // 104,857,600 / 10 * 9 = 94,371,840 bytes are sent before the connection closes.
    cut.cutAfter = kArchiveSize / 10 * 9;
    server.setResponse(QStringLiteral("/downloads/version6/big.zip"), cut);

    corvana::DialogType box = corvana::DialogType::Error;
    const std::int64_t first = DownloadOnce(folder, server.url(QString()), box);
    // box starts as Error, so only a run that really showed a warning passes.
    if (first < 0 || box != corvana::DialogType::Warning) {
        std::fprintf(stderr, "the cut run did not fail as cut\n");
        return 1;
    }
    server.setResponse(QStringLiteral("/downloads/version6/big.zip"), served);
    const std::int64_t second = DownloadOnce(folder, server.url(QString()), box);
    QFile arrived(folder + QStringLiteral("big.zip"));
    // Compares every byte, since a wrongly joined file could still have the right length.
    const bool whole = box == corvana::DialogType::Information &&
                       arrived.open(QIODevice::ReadOnly) && arrived.readAll() == archive;
    if (second < 0 || !whole) {
        std::fprintf(stderr, "the second run did not bring the archive whole\n");
        return 1;
    }
    // The counts are only reported, not judged: a resume from the cut needs about 10,485,760 bytes
    // in the second run, a fresh start all 104,857,600.
    std::printf("archive %lld bytes, cut run received %lld bytes, second run received %lld bytes\n",
                static_cast<long long>(kArchiveSize), static_cast<long long>(first),
                static_cast<long long>(second));
    return 0;
}
