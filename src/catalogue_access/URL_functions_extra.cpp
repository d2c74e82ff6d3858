/*
 * Answers questions about the machine's connection from what SystemServices reports, without
 * sending anything to the server itself.
 */
#include "catalogue_access/URL_functions_extra.h"

#include <QUrl>

#include <algorithm>

namespace corvana {

quint8 DetectConnectionKind(const SystemServices& system) {
    // An enabled proxy is one the session names at all.
    if (!system.proxyText().isEmpty()) {
        return 1;
    }
    if (DialUpConnectionCount(system) > 0) {
        return 2;
    }
    return 0;
}

int DialUpConnectionCount(const SystemServices& system) {
    // A negative count is taken as no link.
    return std::max(0, system.dialUpConnectionCount());
}

bool AttemptInternetConnection(const SystemServices& system, const QString& serverBaseUrl) {
    const QString host = QUrl(serverBaseUrl).host();
    // A base without a scheme parses to an empty host, and then no route is looked up.
    return !host.isEmpty() && system.routeExists(host);
}

}  // namespace corvana
