#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <utility>

namespace corvana::testing {

// Debian's nginx on 127.0.0.1 on a free port, serving the files of one folder, with its own
// prefix, config, pid file, temporary folders and logs in a temporary folder; stopped when
// this goes. It runs as the test's user.
class NginxRunner {
public:
    // Serves the files under root at the same paths ("/a/b.zip" is root + "/a/b.zip").
    explicit NginxRunner(QString root) : root_(std::move(root)) {}
    ~NginxRunner();
    NginxRunner(const NginxRunner&) = delete;
    NginxRunner& operator=(const NginxRunner&) = delete;

    // Starts it and waits until it accepts connections; false with *why when it can't.
    bool start(QString* why);
    quint16 port() const { return port_; }
    // The charset named in the Content-Type of the HTML pages it serves (set before start);
    // empty: none named. The bytes are served as they are.
    QString htmlCharset;
    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString& path) const;
    // The error and access logs as written so far.
    QString errorLog() const;
    QString accessLog() const;

private:
    bool startOn(quint16 port, QString* why);
    bool writeConfig(quint16 port, QString* why);
    void stop();

    QString root_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace corvana::testing
