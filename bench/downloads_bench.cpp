// The engine's Download step, without a window: the engine connects to the server named on the
// command line, then downloads every planned archive into the given folder. Prints the wall
// time from before Connect to the all-downloaded advice (Connect may already fetch, as for
// member ranges, so a timer started after it would miss transfers), the body bytes received and
// the process's peak resident memory; any other box is a failure.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "program/tMyHttp.h"
#include "program/update_engine.h"
#include "support/fake_system_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Ends the run at the first typed box: the advice is success, anything else a failure.
class BenchDialogs final : public corvana::Dialogs {
public:
    void showMessage(const QString&) override {}
    corvana::DialogButton messageDlg(const QString& text, corvana::DialogType type,
                                     corvana::DialogButtons) override {
        if (!finished) {
            finished = true;
            succeeded = type == corvana::DialogType::Information;
            seconds = step.isValid() ? step.elapsed() / 1000.0 : 0;
            if (!succeeded) {
                std::fprintf(stderr, "box: %s\n", qPrintable(text));
            }
            QCoreApplication::exit(succeeded ? 0 : 1);
        }
        return corvana::DialogButton::Ok;
    }

    QElapsedTimer step;
    bool finished = false;
    bool succeeded = false;
    double seconds = 0;
};

// Body bytes the run's requests received, over every archive.
std::uint64_t Received(const corvana::UpdateEngine& engine) {
    std::uint64_t bytes = 0;
    for (const corvana::TDownloadEntry& entry : engine.state().downloadlist) {
        if (entry.client != nullptr && entry.client->fetch) {
            bytes += entry.client->fetch->received();
        }
    }
    return bytes;
}

long PeakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER_BASE_URL FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + u'/';
    corvana::testing::FakeSystemServices system;
    system.route = true;
    system.documents = folder + QStringLiteral("docs");
    system.programFile = folder + QStringLiteral("Corvana_version_check6");
    QFile(system.programFile).open(QIODevice::WriteOnly);
    BenchDialogs dialogs;
    const corvana::SystemClock clock;
    corvana::BuildSettings settings{QString::fromLocal8Bit(argv[1]), QString(), QString()};

    int status = 1;
    {
        corvana::UpdateEngine engine(corvana::EngineEnvironment{dialogs, system, clock, settings});
        engine.setUp(folder, system.documents, false);
        dialogs.step.start();
        if (engine.connect({}) != corvana::ConnectOutcome::Compared ||
            engine.state().downloadlist.isEmpty()) {
            std::fprintf(stderr, "Connect planned no downloads\n");
            return 1;
        }
        QTimer::singleShot(0, &engine, [&] { engine.startDownloads(); });
        QTimer::singleShot(120'000, &app, [] { QCoreApplication::exit(3); });
        status = QCoreApplication::exec();
        if (status == 0) {
            std::printf(
                "download step %.3f s, %d archives, received %llu bytes, peak RSS %ld KiB\n",
                dialogs.seconds, static_cast<int>(engine.state().downloadlist.count()),
                static_cast<unsigned long long>(Received(engine)), PeakKib());
        }
    }
    return status;
}
