/*
 * Finds a loopback port for a test's server, launches the program and waits until it serves, then
 * shuts it down again. StartOnFreePort draws a port from FreeLocalPort for each try and passes it
 * to the caller's callback, which can launch through StartLocalServer. No state is kept here: the
 * caller owns the QProcess, and it must outlive the server.
 */
#include "support/local_server_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/prctl.h>
#include <csignal>

namespace corvana::testing {

namespace {

// Below Linux's ephemeral range (32768 and up), so that no outgoing connection of a test
// running beside us can hold the port between our probe and the server's bind.
constexpr quint16 kFirstPort = 20000;
// bounded() excludes its limit, so the ports drawn are 20000 to 31999.
constexpr quint16 kPortCount = 12000;

}  // namespace

quint16 FreeLocalPort() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto port =
            static_cast<quint16>(kFirstPort + QRandomGenerator::global()->bounded(kPortCount));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) {
            // Leaving the scope destroys the probe and so frees the port for the server to bind.
            return port;
        }
    }
    // After 100 misses the system picks the port, which may then be an ephemeral one; 0 comes back
    // if even this listen fails.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool StartOnFreePort(const std::function<bool(quint16 port, QString* why)>& startOn, QString* why) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOn(FreeLocalPort(), why)) {
            return true;
        }
    }
    return false;
}

bool AcceptsOnLocalPort(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

bool StartLocalServer(QProcess& process, const QString& program, const QStringList& arguments,
                      quint16 port, const std::function<bool()>& holdsPort, QString* why) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies (a sanitizer's abort, a crash) must not leave its server running.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        *why = process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        if (holdsPort() && AcceptsOnLocalPort(port)) {
            return true;
        }
        QThread::msleep(20);
    }
    *why =
        QStringLiteral("%1 did not listen on port %2").arg(QFileInfo(program).fileName()).arg(port);
    // The process must have ended before a retry, since QProcess refuses to start while it is
    // still running.
    StopLocalServer(process);
    return false;
}

void StopLocalServer(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    // The waits also collect the exit status; together they block for at most 8 s.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

}  // namespace corvana::testing
