// Endless response headers against 30 clients at once. A child process serves them (header
// lines without end, or one header line without end); this process runs the 30 THttpCli until
// every one gave up, then idles for a while. Prints the time to give up, the error numbers, the
// client's CPU share and RSS over the idle time (and its peak), and the server's CPU meanwhile
// (work that went on for nobody).
#include "http/THttpCli.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 30;
constexpr int kIdleMs = 5000;

// Answers every connection with a status line and then header bytes without end.
[[noreturn]] void Serve(int listener, bool oneLine) {
    const std::string start = oneLine ? "HTTP/1.1 200 OK\r\nX-Long: " : "HTTP/1.1 200 OK\r\n";
    std::string piece;
    for (int i = 0; i < 2048; ++i) {
        piece += oneLine ? "hhhhhhhhhhhhhhhhhhhhhhhhhh" : "X-More: 0123456789abcdef\r\n";
    }
    for (;;) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) {
            continue;
        }
        std::thread([peer, start, piece] {
            char request[4096];
            (void)::recv(peer, request, sizeof request, 0);
            bool open = ::send(peer, start.data(), start.size(), MSG_NOSIGNAL) > 0;
            while (open) {
                open = ::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
            }
            ::close(peer);
        }).detach();
    }
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// utime + stime of another process, in seconds.
double CpuSecondsOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long StatusKib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<qsizetype>(std::strlen(field)) + 1)
                .trimmed()
                .split(' ')[0]
                .toLong();
        }
    }
    return -1;
}

void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool oneLine = argc > 1 && std::strcmp(argv[1], "line") == 0;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    const pid_t server = ::fork();
    if (server == 0) {
        Serve(listener, oneLine);
    }
    ::close(listener);
    QCoreApplication app(argc, argv);
    const QString url = QStringLiteral("http://127.0.0.1:%1/endless").arg(ntohs(address.sin_port));

    std::vector<std::unique_ptr<corvana::THttpCli>> clients;
    std::map<int, int> errors;
    int done = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<corvana::THttpCli>());
        clients.back()->URL = url;
        clients.back()->OnRequestDone = [&](corvana::THttpCli*, corvana::THttpRequest, quint16 e) {
            ++errors[e];
            ++done;
        };
        clients.back()->GetASync();
    }
    while (done < kClients && clock.elapsed() < 120'000) {
        Idle(10);
    }
    const double gaveUpAfter = clock.elapsed() / 1000.0;
    const double cpuBefore = CpuSeconds();
    const double serverBefore = CpuSecondsOf(server);
    QElapsedTimer idle;
    idle.start();
    Idle(kIdleMs);
    const double idleSeconds = idle.elapsed() / 1000.0;
    const double cpuShare = (CpuSeconds() - cpuBefore) / idleSeconds * 100;
    const double serverShare = (CpuSecondsOf(server) - serverBefore) / idleSeconds * 100;
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);

    std::string numbers;
    for (const auto& [number, count] : errors) {
        numbers += std::to_string(count) + " x " + std::to_string(number) + " ";
    }
    std::printf(
        "endless %s: %d of %d clients gave up after %.2f s (%s); then over %.1f s: client CPU "
        "%.2f %% of a core, RSS %ld KiB, peak RSS %ld KiB; server CPU %.2f %%\n",
        oneLine ? "header line" : "headers", done, kClients, gaveUpAfter, numbers.c_str(),
        idleSeconds, cpuShare, StatusKib("VmRSS:"), StatusKib("VmHWM:"), serverShare);
    return done == kClients ? 0 : 1;
}
