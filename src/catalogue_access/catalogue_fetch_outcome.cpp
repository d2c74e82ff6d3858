/*
 * Turns the outcome of a catalogue fetch into the words shown to the user.
 * CatalogueFetchFailureText builds the full status line from the server, the proxy if any, and a
 * cause. The cause passes through the CatalogueFetchCause overloads to CauseWords, and to
 * TransferWords for errors of the transfer itself. Signature and release failures have complete
 * sentences of their own, which bypass the "Could not reach" frame.
 */
#include "catalogue_access/catalogue_fetch_outcome.h"

#include "catalogue_access/catalogue_signature.h"
#include "catalogue_access/version_check_utils.h"
#include "core/url_display.h"
#include "http/THttpCli.h"
#include "http/http_error_words.h"

#include <QUrl>

namespace corvana {

namespace {

// The server as a person would type it: host, and the port when one is given.
QString ServerName(const QString& serverBaseUrl) {
    const QUrl url(serverBaseUrl);
    // Text that parses to no host is shown as given, so the message still names something.
    if (url.host().isEmpty()) {
        return serverBaseUrl;
    }
    // QUrl reports -1 when the address states no port.
    return url.port() == -1 ? url.host() : url.host() + u':' + QString::number(url.port());
}

// The page's own words where a page differs from any download; the client's otherwise.
QString TransferWords(const CatalogueFetch& fetch) {
    QString words;
    switch (fetch.errorNumber) {
        case httpErrRefused:
            words = QStringLiteral("connection refused");
            break;
        case httpErrHostNotFound:
            words = QStringLiteral("the host name was not found");
            break;
        case httpErrReset:
            words = QStringLiteral("the connection was cut before the page was complete");
            break;
        case httpErrBodyTooLarge:
            // Integer division, so the limit is shown in whole MiB, rounded down.
            words = QStringLiteral("the page is larger than %1 MiB")
                        .arg(kCatalogueBodyLimit / (1024 * 1024));
            break;
        default:
            words = HttpErrorWords(fetch.errorNumber);
            break;
    }
    // Qt's or curl's own words say which certificate or which protocol step failed.
    if ((fetch.errorNumber == httpErrTls || fetch.errorNumber == httpErrOther) &&
        !fetch.detail.isEmpty()) {
        words += QStringLiteral(" (") + fetch.detail + u')';
    }
    return words;
}

QString CauseWords(const CatalogueFetch& fetch) {
    switch (fetch.failure) {
        case CatalogueFetchFailure::ProxyWithoutPort:
            return QStringLiteral("the proxy server needs its port");
        case CatalogueFetchFailure::NoAnswer:
            return QStringLiteral("no answer in %1 s").arg(kCatalogueWaitLimitSeconds);
        case CatalogueFetchFailure::Transfer:
            return TransferWords(fetch);
        case CatalogueFetchFailure::HttpStatus:
            return HttpErrorWords(fetch.errorNumber);
        case CatalogueFetchFailure::EmptyBody:
            return QStringLiteral("the server sent an empty page");
        case CatalogueFetchFailure::Interrupted:
            return QStringLiteral("the fetch was interrupted");
        // Success and a stopped wait have no cause. The signature and release failures also land
        // here with no words, so callers must go through CatalogueFetchCause, which handles those
        // first.
        default:
            return {};
    }
}

}  // namespace

QString CatalogueFetchCause(const CatalogueFetch& fetch) {
    switch (fetch.failure) {
        case CatalogueFetchFailure::SignatureNotFetched:
            return SignatureNotFetchedText();
        case CatalogueFetchFailure::SignatureNotValid:
            return SignatureNotValidText();
        case CatalogueFetchFailure::ReleaseRefused:
            // The refusal's detail is already the whole text to show.
            return fetch.detail;
        default:
            return CauseWords(fetch);
    }
}

QString CatalogueFetchCause(const CatalogueFetch& fetch, const QString& proxy,
                            const QString& proxyPort) {
    // Status 407 is a proxy's demand for a login, so it is worded that way only when a proxy was
    // set; without one it gets the ordinary status words.
    if (!proxy.isEmpty() && fetch.failure == CatalogueFetchFailure::HttpStatus &&
        fetch.errorNumber == 407) {
        // Passing both values in one arg call keeps a "%2" inside the proxy's name from being
        // taken as a placeholder.
        return QStringLiteral("the proxy %1:%2 asks for a login").arg(proxy, proxyPort);
    }
    return CatalogueFetchCause(fetch);
}

QString CatalogueFetchFailureText(const CatalogueFetch& fetch, const QString& serverBaseUrl,
                                  const QString& proxy, const QString& proxyPort) {
    // These cases are settled before any server name is built: two have nothing to report, and
    // three say everything in their own sentence.
    switch (fetch.failure) {
        case CatalogueFetchFailure::None:
        case CatalogueFetchFailure::Stopped:
            return {};
        case CatalogueFetchFailure::SignatureNotFetched:
        case CatalogueFetchFailure::SignatureNotValid:
        case CatalogueFetchFailure::ReleaseRefused:
            return CatalogueFetchCause(fetch);
        default:
            break;
    }
    QString where = ServerName(serverBaseUrl);
    // Without a port there is no complete proxy address to print, and nothing was sent through it.
    if (!proxy.isEmpty() && fetch.failure != CatalogueFetchFailure::ProxyWithoutPort) {
        // A refusal or a status may be the proxy's own.
        where += QStringLiteral(" through the proxy ") + proxy + u':' + proxyPort;
    }
    const QString cause = fetch.failure == CatalogueFetchFailure::ProxyWithoutPort
                              ? CauseWords(fetch)
                              : CatalogueFetchCause(fetch, proxy, proxyPort);
    return QStringLiteral("Could not reach ") + where + QStringLiteral(": ") + cause;
}

QString NoCatalogueTablesText(const QString& serverBaseUrl) {
    return HostAndPathForDisplay(CatalogueUrl(serverBaseUrl)) +
           QStringLiteral(" holds no catalogue tables");
}

QString InvalidServerAddressText(const QString& serverBaseUrl, const QString& origin,
                                 const QString& problem) {
    const QString shown = UrlForDisplay(serverBaseUrl);
    // An empty origin means that no outside setting supplied the address, so there is no name to
    // print before the "=".
    const QString named = origin.isEmpty()
                              ? QStringLiteral("The built-in server address \"%1\"").arg(shown)
                              : QStringLiteral("The server address %1=%2").arg(origin, shown);
    // The problem is joined on rather than passed through arg, so percent signs in it or in the
    // address, such as "%20", stay as they are.
    return named + QStringLiteral(" is not a valid URL: ") + problem;
}

}  // namespace corvana
