// CPU burnt by the catalogue wait: one FetchCatalogue with the real clock and the waiting pump
// against a local server that accepts the connection and never answers, run from inside the
// event loop as the Connect action runs it. Prints the wait's wall time and the process's CPU
// time (user + system) over it.
#include "catalogue_access/version_check_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

// The fetch shows a box only for a proxy without a port, which this run never passes.
class NoDialogs final : public corvana::Dialogs {
public:
    void showMessage(const QString&) override {}
    corvana::DialogButton messageDlg(const QString&, corvana::DialogType,
                                     corvana::DialogButtons) override {
        return corvana::DialogButton::Ok;
    }
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(silent.errorString()));
        return 1;
    }
    // Accepted sockets stay open (children of the server) and are never answered.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
        while (silent.nextPendingConnection()) {
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());

    int status = 1;
    QTimer::singleShot(0, &app, [&] {
        // A deferred delete posted by the handler itself cannot run inside the wait; the pump
        // must still sleep.
        (new QObject)->deleteLater();
        corvana::SystemClock clock;
        NoDialogs dialogs;
        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = CpuSeconds();
        const bool fetched =
            corvana::FetchCatalogue(
                {.clock = clock, .serverBaseUrl = base, .messagePump = corvana::WaitingMessagePump},
                dialogs)
                .fetch.ok();
        const double cpu = CpuSeconds() - cpuBefore;
        const double seconds = wall.elapsed() / 1000.0;
        std::printf("fetched %s, wait %.2f s, cpu %.3f s, %.3f%% of one core\n",
                    fetched ? "yes" : "no", seconds, cpu, 100.0 * cpu / seconds);
        status = fetched ? 1 : 0;
        app.quit();
    });
    app.exec();
    return status;
}
