/*
 * Runs tinyproxy as a child process of the test. start() hands startOn to StartOnFreePort, which
 * supplies the port; startOn writes the config, launches the program and records the port only
 * after success. The log serves twice: tests read it, and its "listening on fd" line is the sign
 * that this process holds the port.
 */
#include "support/tinyproxy_runner.h"

#include "support/local_server_process.h"

#include <QFile>
#include <QStandardPaths>

namespace corvana::testing {

TinyproxyRunner::~TinyproxyRunner() {
    stop();
}

bool TinyproxyRunner::start(QString* why) {
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    return StartOnFreePort([this](quint16 port, QString* reason) { return startOn(port, reason); },
                           why);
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
    // The text above ends with a newline, so the extra lines start on a line of their own.
    file.write(extraConfig.toUtf8());
    // Closing flushes the config to disk before tinyproxy reads it.
    file.close();
    // A log left by an earlier start in this folder would satisfy holdsPort before the new process
    // listens.
    QFile::remove(dir_.filePath(QStringLiteral("tinyproxy.log")));
    const auto holdsPort = [this] { return log().contains(QLatin1StringView("listening on fd")); };
    // With -d tinyproxy stays in the foreground, so process_ is the server itself.
    if (!StartLocalServer(process_, program, {QStringLiteral("-d"), QStringLiteral("-c"), config},
                          port, holdsPort, why)) {
        return false;
    }
    port_ = port;
    return true;
}

void TinyproxyRunner::stop() {
    StopLocalServer(process_);
}

QString TinyproxyRunner::log() const {
    QFile file(dir_.filePath(QStringLiteral("tinyproxy.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace corvana::testing
