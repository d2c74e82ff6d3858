#pragma once

#include "platform/system_services.h"

#include <QString>

#include <utility>

namespace corvana {

// The system services of a Linux desktop session. The mount table and the sysfs root are
// parameters so that tests can hand in small trees of their own.
class LinuxSystemServices final : public SystemServices {
public:
    explicit LinuxSystemServices(QString mountInfoFile = QStringLiteral("/proc/self/mountinfo"),
                                 QString sysfsRoot = QStringLiteral("/sys"));

    // The XDG documents folder; empty when it is relative or the root, or when, with no home
    // set, it lies directly under the root.
    QString documentsFolder() const override;
    QString programFilePath() const override;
    QString proxyText() const override;
    QString proxyWarning() const override;
    bool isOnNetworkFileSystem(const QString& path) const override;
    int storageBusTypeOf(const QString& path) const override;
    bool startProgram(const QString& file, const QString& workingFolder, const QString& parameters,
                      bool hidden) override;
    bool isFolderWritable(const QString& folder) const override;
    int dialUpConnectionCount() const override;
    bool routeExists(const QString& host) const override;
    // The server whose URL picks the session's proxy variable as curl picks it (https_proxy,
    // http_proxy, all_proxy, no_proxy; see SessionProxyVariableFor); until set, http_proxy, else
    // HTTP_PROXY.
    void setServerUrl(QString url) { serverUrl_ = std::move(url); }

private:
    QString mountInfoFile_;
    QString sysfsRoot_;
    QString serverUrl_;
};

// "host:port" of a proxy variable's value ("http://user:pw@host:3128/" gives "host:3128");
// empty when the value names no HTTP proxy. Qt's default port 8080 stands in for a missing one.
QString ProxyTextFromUrl(const QString& value);

// The warning for the proxy variable's value when it cannot be used as given: a scheme other
// than http (its requests then go direct) or a user and password (never sent); the value is
// named without them. Empty when the value is empty or usable.
QString ProxyWarningFromUrl(const QString& variable, const QString& value);

}  // namespace corvana
