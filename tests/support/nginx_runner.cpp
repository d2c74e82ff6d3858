#include "support/nginx_runner.h"

#include "support/local_server_process.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace corvana::testing {

namespace {

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Started as root, nginx would hand its workers to "nobody", who cannot read our folders.
QString UserDirective() {
    if (::geteuid() != 0) {
        return {};  // the workers stay the test's user
    }
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(::getegid());
    if (user == nullptr || grp == nullptr) {
        return {};
    }
    return QStringLiteral("user %1 %2;\n")
        .arg(QString::fromLocal8Bit(user->pw_name), QString::fromLocal8Bit(grp->gr_name));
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
    return StartOnFreePort([this](quint16 port, QString* reason) { return startOn(port, reason); },
                           why);
}

QString NginxRunner::davRemote() const {
    return QStringLiteral(":webdav,url='http://127.0.0.1:%1/dav':").arg(port_);
}

QString NginxRunner::url(const QString& path) const {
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
            "daemon off;\nworker_processes 2;\npid %1/nginx.pid;\n"
            "error_log %1/error.log warn;\n"
            "events { worker_connections 512; }\n"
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
            .arg(dav ? DavLocation(d, root_) : QString(),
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

QString NginxRunner::davLog() const {
    return ReadText(dir_.filePath(QStringLiteral("dav.log")));
}

QString NginxRunner::accessLog() const {
    return ReadText(dir_.filePath(QStringLiteral("access.log")));
}

}  // namespace corvana::testing
