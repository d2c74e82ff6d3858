#pragma once

#include "core/errors.h"
#include "platform/system_services.h"

#include <QString>

namespace corvana {

// The dial-up service lacks its enumeration; kept for callers that catch it, raised nowhere here.
class ERasError : public Exception {
    using Exception::Exception;
};

// 1 when the session names a proxy, else 2 when a dial-up link is up, else 0.
quint8 DetectConnectionKind(const SystemServices& system);

// Number of active dial-up (point-to-point) links; 0 when none or unknown.
int DialUpConnectionCount(const SystemServices& system);

// True when a route to the host of serverBaseUrl exists; false for a base without a host.
bool AttemptInternetConnection(const SystemServices& system, const QString& serverBaseUrl);

}  // namespace corvana
