/*
 * Picks the proxy variable for a URL by asking the given environment lookup, name by name. The
 * no_proxy list is consulted first, and a match ends the search with an empty result; otherwise
 * the variable for the scheme is tried and then the one for all schemes. Hosts and list entries
 * pass through the same normalisation before they are compared.
 */
#include "platform/session_proxy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace corvana {

namespace {

// "[::1]" becomes "::1" and "Example.COM." becomes "example.com".
QString Bare(QString host) {
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    while (host.endsWith(u'.')) {
        host.chop(1);
    }
    return host.toLower();
}

// host must have gone through Bare; address is null when host is a name, which skips the numeric
// tests.
bool EntryCovers(QString entry, const QString& host, const QHostAddress& address) {
    entry = entry.trimmed();
    if (entry == u"*") {
        return true;
    }
    if (!address.isNull()) {
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(Bare(entry));
        if (entry.contains(u'/') && subnet.second >= 0) {
            return address.isInSubnet(subnet);
        }
        const QHostAddress named(Bare(entry));
        if (!named.isNull()) {
            return named.isEqual(address);
        }
    }
    while (entry.startsWith(u'.')) {
        entry.remove(0, 1);
    }
    const QString domain = Bare(entry);
    // The added dot keeps "example.com" from covering "badexample.com".
    return !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
}

ProxyVariable FirstSet(const EnvironmentLookup& environment,
                       std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QString value = environment(name);
        if (!value.trimmed().isEmpty()) {
            return {QString::fromLatin1(name), value};
        }
    }
    return {};
}

}  // namespace

bool NoProxyCovers(QStringView list, const QString& host) {
    const QString bare = Bare(host);
    const QHostAddress address(bare);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& entry : list.toString().split(separators, Qt::SkipEmptyParts)) {
        if (EntryCovers(entry, bare, address)) {
            return true;
        }
    }
    return false;
}

ProxyVariable SessionProxyVariableFor(const QString& url, const EnvironmentLookup& environment) {
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString noProxy = FirstSet(environment, {"no_proxy", "NO_PROXY"}).value;
    if (!noProxy.isEmpty() && NoProxyCovers(noProxy, parsed.host())) {
        return {};
    }
    const bool https = parsed.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    ProxyVariable chosen = https ? FirstSet(environment, {"https_proxy", "HTTPS_PROXY"})
                                 : FirstSet(environment, {"http_proxy"});
    // FirstSet gives a name only together with a value that is not blank, so an empty name means
    // none was set.
    if (chosen.name.isEmpty()) {
        chosen = FirstSet(environment, {"all_proxy", "ALL_PROXY"});
    }
    return chosen;
}

}  // namespace corvana
