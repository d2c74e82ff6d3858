#include "support/nginx_runner.h"

#include "support/local_server_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace corvana::testing {

namespace {

// A file that can't be opened reads as an empty text, so a log nginx has not created yet looks the
// same as an empty one.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Started as root, nginx would hand its workers to "nobody", who cannot read our folders.
QString UserDirective() {
    if (::geteuid() != 0) {
        return {};  // the workers stay the test's user
    }
    // The user directive takes names, not numbers, so both ids are looked up; an id without a
    // passwd or group entry leaves the directive out.
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(::getegid());
    if (user == nullptr || grp == nullptr) {
        return {};
    }
    return QStringLiteral("user %1 %2;\n")
        .arg(QString::fromLocal8Bit(user->pw_name), QString::fromLocal8Bit(grp->gr_name));
}

// Requests under this path only mark how far the logs are written; they are left out of them.
constexpr char kMarkPath[] = "/.corvana-log-mark/";

// Drops the marks' lines from a log's text.
QString WithoutMarks(const QString& log) {
    QStringList lines = log.split(u'\n');
    lines.removeIf([](const QString& line) { return line.contains(QLatin1String(kMarkPath)); });
    return lines.join(u'\n');
}

// Answers the marks at once, logged in the access log and (with WebDAV) the WebDAV log too.
QString MarkLocation(const QString& dir, bool dav) {
    return QStringLiteral(
               "    location ^~ %1 {\n      access_log %2/access.log;\n%3"
               "      return 204;\n    }\n")
        .arg(QLatin1String(kMarkPath), dir,
             dav ? QStringLiteral("      access_log %1/dav.log dav;\n").arg(dir) : QString());
}

constexpr char kDavExtModule[] = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so";

// "/dav/" as a WebDAV view of root, its changes logged apart.
QString DavLocation(const QString& dir, const QString& root) {
    return QStringLiteral(
               "    location /dav/ {\n      alias \"%2/\";\n"
               "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
               "      dav_ext_methods PROPFIND OPTIONS;\n      dav_access user:rw group:r all:r;\n"
               "      create_full_put_path on;\n      client_max_body_size 0;\n"
               "      access_log %1/dav.log dav;\n    }\n")
        .arg(dir, root);
}

}  // namespace

NginxRunner::~NginxRunner() {
    stop();
}

bool NginxRunner::start(QString* why) {
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    // Each attempt goes through startOn() again, so the config is rewritten with the new port.
    return StartOnFreePort([this](quint16 port, QString* reason) { return startOn(port, reason); },
                           why);
}

QString NginxRunner::davRemote() const {
    return QStringLiteral(":webdav,url='http://127.0.0.1:%1/dav':").arg(port_);
}

QString NginxRunner::url(const QString& path) const {
    // The path goes in last, so a "%20" in it is not taken for a place marker by a later arg().
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

bool NginxRunner::writeConfig(quint16 port, QString* why) {
    const QString d = dir_.path();
    QString config = UserDirective();
    if (dav) {
        config += QStringLiteral("load_module %1;\n").arg(kDavExtModule);
    }
    config +=
        QStringLiteral(
            "daemon off;\nworker_processes 1;\npid %1/nginx.pid;\n"
            "error_log %1/error.log warn;\n"
            "events { worker_connections 1024; }\n"
            "http {\n"
            "  access_log %1/access.log;\n"
            "  log_format dav '$request_method $uri $http_destination $status';\n"
            "  client_body_temp_path %1/tmp/body;\n  proxy_temp_path %1/tmp/proxy;\n"
            "  fastcgi_temp_path %1/tmp/fastcgi;\n  uwsgi_temp_path %1/tmp/uwsgi;\n"
            "  scgi_temp_path %1/tmp/scgi;\n"
            "  types { text/html htm html; application/zip zip; }\n"
            "  default_type application/octet-stream;\n"
            "  sendfile on;\n%4%7"
            "  server {\n    listen 127.0.0.1:%2;\n    root \"%3\";\n%5%6  }\n"
            "}\n")
            .arg(d)
            .arg(port)
            .arg(root_, htmlCharset.isEmpty() ? QString()
                                              : QStringLiteral("  charset %1;\n").arg(htmlCharset))
            .arg((dav ? DavLocation(d, root_) : QString()) + MarkLocation(d, dav),
                 QString(serverDirectives).replace(QStringLiteral("%DIR%"), d),
                 QString(httpDirectives).replace(QStringLiteral("%DIR%"), d));
    QFile file(dir_.filePath(QStringLiteral("nginx.conf")));
    if (!QDir().mkpath(dir_.filePath(QStringLiteral("tmp"))) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        *why = QStringLiteral("cannot write the nginx config: %1").arg(file.errorString());
        return false;
    }
    return true;
}

bool NginxRunner::startOn(quint16 port, QString* why) {
    QString program = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (program.isEmpty()) {
        program =
            QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    }
    if (program.isEmpty()) {
        *why = QStringLiteral("nginx is not installed (tools/install-deps installs nginx-light)");
        return false;
    }
    if (dav && !QFile::exists(QLatin1StringView(kDavExtModule))) {
        *why = QStringLiteral(
            "nginx's WebDAV module is not installed (tools/install-deps installs "
            "libnginx-mod-http-dav-ext)");
        return false;
    }
    if (!writeConfig(port, why)) {
        return false;
    }
    // -e: nginx would open the system's error log before it reads our config.
    const QStringList arguments{QStringLiteral("-p"), dir_.path(),
                                QStringLiteral("-e"), dir_.filePath(QStringLiteral("error.log")),
                                QStringLiteral("-c"), dir_.filePath(QStringLiteral("nginx.conf"))};
    // nginx writes its pid file only once it has bound every listening socket.
    const QString pidFile = dir_.filePath(QStringLiteral("nginx.pid"));
    QFile::remove(pidFile);
    const auto holdsPort = [&] { return QFile::exists(pidFile); };
    if (!StartLocalServer(process_, program, arguments, port, holdsPort, why)) {
        *why += QStringLiteral(": ") + errorLog();
        return false;
    }
    port_ = port;
    return true;
}

void NginxRunner::stop() {
    StopLocalServer(process_);  // SIGTERM: a fast shutdown of the master and its workers
}

QString NginxRunner::errorLog() const {
    return ReadText(dir_.filePath(QStringLiteral("error.log")));
}

// nginx logs a request only after its answer went out: a client may have read the whole answer
// before its line is written. The one worker logs each request before it takes the next, so
// once a mark sent now is logged, so is every request answered before it.
void NginxRunner::settleLogs() const {
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);  // straight to nginx, whatever the test's proxy
    socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
    if (!socket.waitForConnected(5000)) {
        return;  // not running: the logs stay as they are
    }
    const QByteArray mark = kMarkPath + QByteArray::number(++marks_);
    socket.write("HEAD " + mark + " HTTP/1.0\r\n\r\n");
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) {
        answer += socket.readAll();
    }
    answer += socket.readAll();
    if (!answer.startsWith("HTTP/1.1 204")) {
        return;  // the server's directives took the mark elsewhere: not ours to wait for
    }
    const QString line = QStringLiteral("HEAD %1 ").arg(QLatin1String(mark));
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!ReadText(dir_.filePath(QStringLiteral("access.log"))).contains(line) &&
           !deadline.hasExpired()) {
        QThread::msleep(2);
    }
}

QString NginxRunner::davLog() const {
    settleLogs();
    return WithoutMarks(ReadText(dir_.filePath(QStringLiteral("dav.log"))));
}

QString NginxRunner::accessLog() const {
    settleLogs();
    return WithoutMarks(ReadText(dir_.filePath(QStringLiteral("access.log"))));
}

}  // namespace corvana::testing
