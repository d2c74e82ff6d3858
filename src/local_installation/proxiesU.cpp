#include "local_installation/proxiesU.h"

#include "platform/system_services.h"
#include "text/text_trim.h"

#include <optional>

namespace corvana {

namespace {

using namespace Qt::StringLiterals;

// The plain "host:port" entry of a proxy text: a per-protocol list ("https=a:443;http=b:80")
// gives its "http=" entry up to the next ";"; a list without one names no HTTP proxy.
std::optional<QString> HttpEntry(const QString& text) {
    const qsizetype http = text.indexOf("http="_L1);
    if (http >= 0) {
        const QStringView rest = QStringView(text).sliced(http + 5);
        return TrimBlanks(rest.first(rest.contains(u';') ? rest.indexOf(u';') : rest.size()))
            .toString();
    }
    if (text.contains(u';') || text.contains(u'=')) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

ProxySetting SplitProxyText(const QString& text) {
    const auto entry = HttpEntry(TrimBlanks(text).toString());
    if (!entry) {
        return {};
    }
    const QString& server = *entry;
    // Walk back over the port's digits; what stands before them must be the ":".
    qsizetype b = server.size();
    while (b > 1 && server.at(b - 1).isDigit()) {
        --b;
    }
    if (b < 1 || server.at(b - 1) != u':') {
        return {};
    }
    return {TrimBlanks(QStringView(server).first(b - 1)).toString(),
            TrimBlanks(QStringView(server).sliced(b)).toString()};
}

ProxySetting ReadProxySetting(const SystemServices& system) {
    const QString text = system.proxyText();
    if (text.isEmpty()) {
        return {};
    }
    return SplitProxyText(text);
}

}  // namespace corvana
