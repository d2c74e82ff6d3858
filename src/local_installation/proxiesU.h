#pragma once

#include <QString>

namespace corvana {

class SystemServices;

struct ProxySetting {
    QString server;
    QString port;
    bool operator==(const ProxySetting&) const = default;
};

// Splits a proxy text into server and port (trim, "http=" entry, trailing digits after ":");
// both empty when nothing usable is found.
ProxySetting SplitProxyText(const QString& text);

// The session's proxy as server and port; both empty when none is set.
ProxySetting ReadProxySetting(const SystemServices& system);

}  // namespace corvana
