#include "catalogue_access/catalogue_signature.h"

#include "catalogue_access/version_check_utils.h"
#include "http/THttpCli.h"
#include "platform/clock.h"
#include "signatures/ed25519_signature.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>

namespace corvana {

QString SignatureNotValidText() {
    return QCoreApplication::translate("catalogue_signature",
                                       "The catalogue page's signature is not valid.");
}

QString SignatureNotFetchedText() {
    return QCoreApplication::translate("catalogue_signature",
                                       "The catalogue page's signature could not be fetched.");
}

QString SignatureUrl(const QString& catalogueUrl) {
    return catalogueUrl + QStringLiteral(".sig");
}

std::optional<QByteArray> FetchCatalogueSignature(const QString& proxy, const QString& proxyPort,
                                                  const std::function<void()>& messagePump,
                                                  const QString& url, const Clock& clock,
                                                  const bool* stopWaiting) {
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    THttpCli http;
    http.MaxBodySize = kSignatureBodyLimit;
    http.URL = url;
    http.Proxy = proxy;
    http.ProxyPort = proxyPort;
    http.RcvdStream = &body;
    bool done = false;
    bool whole = false;
    http.OnRequestDone = [&](THttpCli*, THttpRequest rqType, quint16 errCode) {
        done = true;
        whole = errCode == httpErrNone && rqType != httpABORT;  // 0 only for a 2xx transfer
    };
    try {
        http.GetASync();
        const QDateTime start = clock.now();
        do {
            messagePump();
        } while (!done && !(stopWaiting != nullptr && *stopWaiting) &&
                 !CatalogueWaitPassed(start, clock));
    } catch (...) {
        // Failing to fetch the signature is a verdict of its own, never an escape.
        whole = false;
    }
    http.RcvdStream = nullptr;
    if (!done || !whole) {
        return std::nullopt;
    }
    return body.data();
}

PageSignature CheckPageSignature(QByteArrayView page, const std::optional<QByteArray>& signature,
                                 const QByteArray& publicKey) {
    if (!signature) {
        return PageSignature::NotFetched;
    }
    return VerifyEd25519(page, *signature, publicKey) ? PageSignature::Valid
                                                      : PageSignature::NotValid;
}

}  // namespace corvana
