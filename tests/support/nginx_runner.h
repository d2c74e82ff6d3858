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
    // WebDAV (set before start): "/dav/" also reaches root, taking PUT, DELETE, MKCOL, COPY,
    // MOVE (nginx's DAV module) and PROPFIND, OPTIONS (libnginx-mod-http-dav-ext), as rclone's
    // webdav backend needs; what it changes is logged to davLog().
    bool dav = false;
    // Directives put into the server block as they are (set before start), e.g. locations that
    // answer wrongly; "%DIR%" stands for its own folder.
    QString serverDirectives;
    // Directives put into the http block as they are (set before start): gzip, proxy_cache_path,
    // log formats. "%DIR%" stands for its own folder (logs, caches).
    QString httpDirectives;
    // Its own folder, for logs and caches named in the directives.
    QString folder() const { return dir_.path(); }
    // rclone's connection string for the "/dav/" root:
    // ":webdav,url='http://127.0.0.1:<port>/dav':".
    QString davRemote() const;
    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString& path) const;
    // The error log as written so far.
    QString errorLog() const;
    // The access log, holding every request answered so far.
    QString accessLog() const;
    // One line per WebDAV request answered so far: "METHOD URI DESTINATION STATUS" ("-" for no
    // destination).
    QString davLog() const;

private:
    bool startOn(quint16 port, QString* why);
    bool writeConfig(quint16 port, QString* why);
    void stop();
    // Returns once nginx has logged every request it answered before this call.
    void settleLogs() const;

    QString root_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    mutable int marks_ = 0;
};

}  // namespace corvana::testing
