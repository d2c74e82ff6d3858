#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace corvana {

// A proxy variable of the session: its name as set and its value.
struct ProxyVariable {
    QString name;
    QString value;
};

using EnvironmentLookup = std::function<QString(const char* name)>;

// The proxy variable curl would take for url: https_proxy or HTTPS_PROXY for an https URL,
// http_proxy for an http one (never HTTP_PROXY, which a CGI request header can set), else
// all_proxy or ALL_PROXY, the lower case first; nothing (empty name) when no_proxy or NO_PROXY
// names url's host or none is set.
ProxyVariable SessionProxyVariableFor(const QString& url, const EnvironmentLookup& environment);

// True when the no_proxy list (names split by "," or blanks) covers host as curl reads it: "*",
// the host itself, a domain the host lies in (with or without a leading "."), an address, an
// IPv6 address with or without its brackets, or an address range "ADDRESS/BITS".
bool NoProxyCovers(QStringView list, const QString& host);

}  // namespace corvana
