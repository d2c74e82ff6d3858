/*
 * Runs a server program for a test and waits until it accepts connections on a local port.
 * StartOnFreePort finds a port and hands it to a callback that does the starting; StartLocalServer
 * starts the process and polls that port, and StopLocalServer ends it. All waits block the calling
 * thread.
 */
#include "support/local_server_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/prctl.h>
#include <csignal>

namespace corvana::testing {

quint16 FreeLocalPort() {
    QTcpServer probe;
    // The probe closes on return, which frees the port for the program to take.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool AcceptsOnLocalPort(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

bool StartOnFreePort(const std::function<bool(quint16 port, QString* why)>& startOn, QString* why) {
    // Another process may take the port between the probe and the start, so each attempt draws a
    // new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOn(FreeLocalPort(), why)) {
            return true;
        }
    }
    return false;
}

bool StartLocalServer(QProcess& process, const QString& program, const QStringList& arguments,
                      quint16 port, QString* why) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies (a sanitizer's abort, a crash) must not leave its server running.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        *why = process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(5000);
    // A program that exits early ends the wait at once instead of using up the five seconds.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        if (AcceptsOnLocalPort(port)) {
            return true;
        }
        QThread::msleep(20);
    }
    *why =
        QStringLiteral("%1 did not listen on port %2").arg(QFileInfo(program).fileName()).arg(port);
    // It may still be running without listening.
    StopLocalServer(process);
    return false;
}

void StopLocalServer(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

}  // namespace corvana::testing
