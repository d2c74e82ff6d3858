#include "support/tinyproxy_runner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace corvana::testing {

namespace {

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

}  // namespace

TinyproxyRunner::~TinyproxyRunner() {
    stop();
}

bool TinyproxyRunner::start(QString* why) {
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    // The probe frees its port before tinyproxy binds it: try again if someone took it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOn(FreePort(), why)) {
            return true;
        }
    }
    return false;
}

bool TinyproxyRunner::startOn(quint16 port, QString* why) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (program.isEmpty()) {
        *why = QStringLiteral("tinyproxy is not installed (tools/install-deps installs it)");
        return false;
    }
    const QString config = dir_.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = file.errorString();
        return false;
    }
    file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nLogFile \"%2\"\n"
                              "LogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n")
                   .arg(port)
                   .arg(dir_.filePath(QStringLiteral("tinyproxy.log")))
                   .toUtf8());
    file.close();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config});
    if (!process_.waitForStarted(5000)) {
        *why = process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (Accepts(port)) {
            port_ = port;
            return true;
        }
        QThread::msleep(20);
    }
    *why = QStringLiteral("tinyproxy did not listen on port %1").arg(port);
    stop();
    return false;
}

void TinyproxyRunner::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString TinyproxyRunner::log() const {
    QFile file(dir_.filePath(QStringLiteral("tinyproxy.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace corvana::testing
