#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <utility>

// How URLs are shown: never with the user information a server or proxy URL may carry.
namespace corvana {

namespace url_display_detail {

// Where the authority (user information, host, port) of url lies: after "scheme://", up to the
// first "/", "?" or "#"; {-1, -1} without one.
inline std::pair<qsizetype, qsizetype> AuthoritySpan(const QString& url) {
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0) {
        return {-1, -1};
    }
    const qsizetype start = schemeEnd + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#') {
        ++end;
    }
    return {start, end};
}

// Whether text holds something other than an ASCII digit (an empty text does not).
inline bool HasNonDigit(QStringView text) {
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return true;
        }
    }
    return false;
}

}  // namespace url_display_detail

// url as messages, logs and failure lines show it: any user name and password before the host
// are left out ("http://alice:pw@host/a" reads "http://host/a"), also in a malformed URL.
inline QString UrlForDisplay(const QString& url) {
    const auto [start, end] = url_display_detail::AuthoritySpan(url);
    if (start < 0) {
        // No "://": whatever stands before an "@" ahead of the path may still be a user's.
        const qsizetype slash = url.indexOf(u'/');
        const qsizetype at = url.left(slash < 0 ? url.size() : slash).lastIndexOf(u'@');
        return url.mid(at + 1);
    }
    const qsizetype at = url.lastIndexOf(u'@', end - 1);
    if (at < start) {
        return url;
    }
    return url.left(start) + url.mid(at + 1);
}

// url's host (with its port when one is given) and path, without scheme or user information:
// "host:8080/downloads/page.htm".
inline QString HostAndPathForDisplay(const QString& url) {
    const QString shown = UrlForDisplay(url);
    const auto [start, end] = url_display_detail::AuthoritySpan(shown);
    return start < 0 ? shown : shown.mid(start);
}

// Whether url names a site in a folder of this machine (file:///folder) rather than a server.
inline bool IsLocalSiteUrl(const QString& url) {
    return url.startsWith(QLatin1StringView("file:"), Qt::CaseInsensitive);
}

// Empty when url is a whole http:// or https:// address with a host, or a file:/// address of a
// folder on this machine (the forms a server base takes); otherwise what is wrong with it, in
// words ("it has no host", "it starts with a space"...).
inline QString ServerUrlProblem(const QString& url) {
    if (url.isEmpty()) {
        return QStringLiteral("it is empty");
    }
    if (url.front().isSpace() || url.back().isSpace()) {
        return QStringLiteral("it starts or ends with a space");
    }
    if (IsLocalSiteUrl(url)) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.hasQuery() || parsed.hasFragment()) {
            return QStringLiteral("it is malformed");
        }
        if (!parsed.host().isEmpty() && parsed.host() != u"localhost") {
            return QStringLiteral("it names a folder of another machine");
        }
        return parsed.path().startsWith(u'/') ? QString() : QStringLiteral("it names no folder");
    }
    const auto [start, end] = url_display_detail::AuthoritySpan(url);
    const QString scheme = start < 0 ? QString() : url.left(start - 3).toLower();
    if (scheme != u"http" && scheme != u"https") {
        return QStringLiteral("it does not start with http:// or https://");
    }
    const QString authority = url.mid(start, end - start);
    const QString hostAndPort = authority.mid(authority.lastIndexOf(u'@') + 1);
    if (hostAndPort.startsWith(u'[')) {
        const qsizetype close = hostAndPort.indexOf(u']');
        if (close < 0) {
            return QStringLiteral("its host's \"[\" is never closed");
        }
        const QString rest = hostAndPort.mid(close + 1);
        if (!rest.isEmpty() &&
            (!rest.startsWith(u':') || url_display_detail::HasNonDigit(QStringView(rest).mid(1)))) {
            return QStringLiteral("its port is not a number");
        }
    } else {
        if (hostAndPort.count(u':') > 1) {
            return QStringLiteral("it has more than one port");
        }
        const qsizetype colon = hostAndPort.indexOf(u':');
        if (colon >= 0 &&
            url_display_detail::HasNonDigit(QStringView(hostAndPort).mid(colon + 1))) {
            return QStringLiteral("its port is not a number");
        }
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return QStringLiteral("it is malformed");
    }
    if (parsed.host().isEmpty()) {
        return QStringLiteral("it has no host");
    }
    return {};
}

}  // namespace corvana
