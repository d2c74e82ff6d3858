#pragma once

#include "platform/system_services.h"

#include <QList>
#include <QString>

#include <functional>

namespace corvana::testing {

// System services double for what this machine cannot have (a USB drive, a dial-up link) and
// for placing the program file in a test folder. Every answer is a plain field the test sets.
class FakeSystemServices final : public SystemServices {
public:
    struct Start {
        QString file, workingFolder, parameters;
        bool hidden = false;
    };

    QString documents;
    QString programFile;
    QString proxy;
    QString proxyProblem;  // what proxyWarning says
    bool onNetwork = false;
    int busType = 0;
    bool startAccepted = true;
    int dialUps = 0;
    bool route = false;
    QList<QString> unwritableFolders;  // isFolderWritable says no for exactly these

    QList<Start> starts;
    mutable QList<QString> routeQueries;
    std::function<void()> onRouteQuery;  // runs inside each route query, e.g. to throw

    QString documentsFolder() const override { return documents; }
    QString programFilePath() const override { return programFile; }
    QString proxyText() const override { return proxy; }
    QString proxyWarning() const override { return proxyProblem; }
    bool isOnNetworkFileSystem(const QString&) const override { return onNetwork; }
    int storageBusTypeOf(const QString&) const override { return busType; }
    bool startProgram(const QString& file, const QString& workingFolder, const QString& parameters,
                      bool hidden) override {
        starts.append(Start{file, workingFolder, parameters, hidden});
        return startAccepted;
    }
    bool isFolderWritable(const QString& folder) const override {
        return !unwritableFolders.contains(folder);
    }
    int dialUpConnectionCount() const override { return dialUps; }
    bool routeExists(const QString& host) const override {
        routeQueries.append(host);
        if (onRouteQuery) {
            onRouteQuery();
        }
        return route;
    }
};

}  // namespace corvana::testing
