/*
 * Fetches the release files that lie beside the catalogue page and decides whether the page
 * belongs to a validly signed release. FetchReleaseFile makes one transfer, running the caller's
 * message pump while it waits. CheckSignedRelease then follows a chain: the built-in keys verify
 * the signature over the manifest, and the manifest's size and hash vouch for the page. Each link
 * is tested before the next is used, and a broken one comes back as a verdict with its reason.
 */
#include "catalogue_access/catalogue_signature.h"

#include "catalogue_access/version_check_utils.h"
#include "http/THttpCli.h"
#include "platform/clock.h"
#include "signatures/minisign_signature.h"
#include "signatures/sha256.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace corvana {
namespace {

// The URL with its last path segment replaced by name.
QString Beside(const QString& catalogueUrl, const char* name) {
    // A URL ending in "/v6/page.htm" becomes "/v6/" plus name. Without any slash, lastIndexOf
    // gives -1 and the result is name alone.
    return catalogueUrl.left(catalogueUrl.lastIndexOf(u'/') + 1) + QLatin1StringView(name);
}

SignedRelease NotValid(const QString& problem) {
    // No manifest goes with a failed verdict, so callers can't use its contents by mistake.
    return {PageSignature::NotValid, std::nullopt, problem};
}

}  // namespace

QString SignatureNotValidText() {
    // The context string is the key for looking up translations; changing it or the sentence loses
    // the existing ones.
    return QCoreApplication::translate("catalogue_signature",
                                       "The catalogue page's signature is not valid.");
}

QString SignatureNotFetchedText() {
    return QCoreApplication::translate("catalogue_signature",
                                       "The catalogue page's signature could not be fetched.");
}

QString ReleaseManifestUrl(const QString& catalogueUrl) {
    return Beside(catalogueUrl, kReleaseManifestName);
}

QString ReleaseSignatureUrl(const QString& catalogueUrl) {
    return Beside(catalogueUrl, kReleaseSignatureName);
}

QList<HttpHeader> NoCacheHeaders() {
    return {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
}

TextAnswer FetchReleaseFile(const QString& proxy, const QString& proxyPort,
                            const std::function<void()>& messagePump, const QString& url,
                            const Clock& clock, const std::function<bool()>& stopRequested,
                            const TextRequest& how) {
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    THttpCli http;
    http.MaxBodySize = kReleaseFileBodyLimit;
    http.URL = url;
    http.Proxy = proxy;
    http.ProxyPort = proxyPort;
    http.RcvdStream = &body;
    http.AcceptCompressed = how.compressed;
    if (how.kept != nullptr) {
        http.RequestHeaders = ConditionalHeaders(*how.kept);
    }
    // Added after the conditional headers, whose assignment would otherwise wipe them out.
    if (how.noCache) {
        http.RequestHeaders += NoCacheHeaders();
    }
    bool done = false;
    bool whole = false;
    http.OnRequestDone = [&](THttpCli*, THttpRequest rqType, quint16 errCode) {
        done = true;
        whole = errCode == httpErrNone && rqType != httpABORT;  // 0 only for a 2xx transfer
    };
    try {
        http.GetASync();
        const QDateTime start = clock.now();
        // The pump runs at least once, and the wait ends on completion, on the caller's stop or
        // when the time is up. Stopping is tested only between pumps, so a pump that blocks delays
        // it.
        do {
            messagePump();
        } while (!done && !(stopRequested && stopRequested()) &&
                 !CatalogueWaitPassed(start, clock));
    } catch (...) {
        // Failing to fetch is a verdict of its own, never an escape.
        whole = false;
    }
    // Takes the client's pointer to the local buffer away before the buffer is read.
    http.RcvdStream = nullptr;
    TextAnswer answer;
    // A stopped or timed-out wait returns the default answer, without status or body.
    if (!done) {
        return answer;
    }
    answer.status = http.StatusCode();
    answer.retryAfter = http.ResponseHeader("Retry-After");
    if (whole) {
        answer.fresh = WithValidators(url, body.data(), {answer.status, http.ResponseHeaders()});
        answer.body = answer.fresh.body;
    } else if (answer.status == 304 && how.kept != nullptr &&
               !ConditionalHeaders(*how.kept).isEmpty()) {
        // A 304 counts only when the kept copy had validators to send; otherwise the answer has a
        // status but no body.
        answer.body = how.kept->body;
        answer.fromKept = true;
    }
    return answer;
}

std::optional<std::int64_t> TrustedCommentSerial(const QString& trustedComment) {
    // The key must start the comment or follow a space or tab: "timestamp:1 serial:42" gives "42",
    // while "myserial:42" doesn't match.
    static const QRegularExpression serial(QStringLiteral("(?:^|[\\t ])serial:([^\\t ]*)"));
    const QRegularExpressionMatch match = serial.match(trustedComment);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString digits = match.captured(1);
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    // Allows one spelling per number: "0" and "42" pass, "007", "+7" and an empty value don't,
    // although toLongLong accepts the first two of those.
    const bool plain =
        !digits.isEmpty() && (digits == u"0" || !digits.startsWith(u'0')) &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return ok && plain ? std::optional<std::int64_t>(value) : std::nullopt;
}

SignedRelease CheckSignedRelease(QByteArrayView page, const std::optional<QByteArray>& manifest,
                                 const std::optional<QByteArray>& signature,
                                 QByteArrayView keySetting) {
    // A file that never arrived is kept apart from one that fails its check, so the user can be
    // told which happened.
    if (!manifest || !signature) {
        return {PageSignature::NotFetched, std::nullopt,
                manifest ? QStringLiteral("the release manifest's signature could not be fetched")
                         : QStringLiteral("the release manifest could not be fetched")};
    }
    QString problem;
    const std::optional<QList<MinisignPublicKey>> keys =
        ParseMinisignPublicKeys(QString::fromLatin1(keySetting), problem);
    if (!keys) {
        return NotValid(QStringLiteral("the built-in public key is wrong: ") + problem);
    }
    const MinisignVerdict verdict = VerifyMinisign(*manifest, *signature, *keys);
    if (!verdict.valid) {
        return NotValid(QStringLiteral("the release manifest's signature: ") + verdict.problem);
    }
    // Parsed only now, so the parser sees no bytes that the signature doesn't cover.
    std::optional<ReleaseManifest> read = ParseReleaseManifest(*manifest, problem);
    if (!read) {
        return NotValid(QStringLiteral("the release manifest: ") + problem);
    }
    const std::optional<std::int64_t> signedSerial = TrustedCommentSerial(verdict.trustedComment);
    // The serial is compared only where the trusted comment yields one; a comment without it is
    // accepted.
    if (signedSerial && *signedSerial != read->serial) {
        return NotValid(QStringLiteral("the signature names serial %1, the manifest %2")
                            .arg(*signedSerial)
                            .arg(read->serial));
    }
    // The size is compared first, so a page of the wrong length fails without being hashed.
    if (read->page.size != static_cast<std::uint64_t>(page.size()) ||
        read->page.sha256 != Sha256::Of(page)) {
        return NotValid(QStringLiteral("the page differs from the release manifest"));
    }
    return {PageSignature::Valid, std::move(read), {}};
}

}  // namespace corvana
