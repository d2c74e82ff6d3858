#include "catalogue_access/version_check_utils.h"

#include "catalogue_access/URL_functions_extra.h"
#include "catalogue_access/accepted_serial.h"
#include "catalogue_access/catalogue_signature.h"
#include "catalogue_access/kept_copies.h"
#include "catalogue_access/release_freshness.h"
#include "catalogue_access/server_backoff.h"
#include "catalogue_page/catalogue_encoding.h"
#include "core/errors.h"
#include "http/http_error_words.h"
#include "platform/build_settings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <utility>

namespace corvana {

QString CouldntConnectToInternetText() {
    return QCoreApplication::translate("version_check_utils", "Couldn't connect to internet");
}

QString ProxyServerAndPortNeededText() {
    return QCoreApplication::translate("version_check_utils",
                                       "Both proxy server and port are needed");
}

bool InternetReachable(const SystemServices& system, Dialogs& dialogs,
                       const QString& serverBaseUrl) {
    const bool reachable =
        DetectConnectionKind(system) != 0 || AttemptInternetConnection(system, serverBaseUrl);
    if (!reachable) {
        dialogs.messageDlg(CouldntConnectToInternetText(), DialogType::Error, DialogButton::Ok);
    }
    return reachable;
}

QString DownloadBaseUrl(const QString& serverBaseUrl) {
    return serverBaseUrl + QStringLiteral("/downloads/version%1/").arg(SuiteMajorVersion);
}

QString CatalogueUrl(const QString& serverBaseUrl) {
    // Built on the download base, so the page and its archives share scheme and host.
    return DownloadBaseUrl(serverBaseUrl) + QStringLiteral("corvana_versions.htm");
}

THttp::THttp(QString& catalogueText, QObject* parent)
    : THttpCli(parent), catalogueText_(catalogueText) {}

THttp::~THttp() {
    RcvdStream = nullptr;
}

void THttp::MainDocEnd(THttpCli*) {
    if (!RcvdStream || !textStream) {
        return;
    }
    RcvdStream = nullptr;
    {
        // Bytes and text together only for the decoding: the body goes before anyone reads the
        // text.
        const std::unique_ptr<QBuffer> body = std::move(textStream);
        if (keptBody != nullptr) {
            *keptBody = body->data();
        }
        catalogueText_ = DecodeCatalogueBody(body->data(), ContentType());
    }
}

void THttp::MainDocData(THttpCli*, const char*, qint64) {}

void THttp::MainRequestDone(THttpCli*, THttpRequest rqType, quint16 errCode) {
    done = true;
    errorNumber = errCode;
    requestType = rqType;
    if (errCode == 0 && rqType != httpABORT && !catalogueText_.isEmpty()) {
        connected_to_URL = true;
    }
}

void THttp::MainSocksError(THttpCli*, int, const QString& msg) {
    throw Exception(msg);
}

bool CatalogueWaitPassed(const QDateTime& start, const Clock& clock) {
    // Either way: a wall-clock jump ends the wait too.
    return std::abs(start.secsTo(clock.now())) > kCatalogueWaitLimitSeconds;
}

namespace {

void AttachHandlers(THttp& http) {
    http.OnDocData = std::bind_front(&THttp::MainDocData, &http);
    http.OnDocEnd = std::bind_front(&THttp::MainDocEnd, &http);
    http.OnSocksError = std::bind_front(&THttp::MainSocksError, &http);
    http.textStream = std::make_unique<QBuffer>();
    http.textStream->open(QIODevice::ReadWrite);
    http.RcvdStream = http.textStream.get();
    http.OnRequestDone = std::bind_front(&THttp::MainRequestDone, &http);
}

// Why a signed release is not taken.
struct ReleaseRefusal {
    QString box;      // the error box's text
    QString problem;  // the reason in detail
};

// Why a signed release is not taken; none when it is. A fresh release's serial is recorded
// here, so a release older than it is refused from now on.
std::optional<ReleaseRefusal> JudgeRelease(const SignedRelease& release, const Clock& clock,
                                           const QString& programFolder, bool recordSerial) {
    switch (release.verdict) {
        case PageSignature::NotFetched:
            return ReleaseRefusal{SignatureNotFetchedText(), release.problem};
        case PageSignature::NotValid:
            return ReleaseRefusal{SignatureNotValidText(), release.problem};
        case PageSignature::Valid:
            break;
    }
    const ReleaseManifest& manifest = *release.manifest;
    const std::optional<std::int64_t> last =
        programFolder.isEmpty() ? std::nullopt : ReadAcceptedSerial(programFolder);
    const ReleaseFreshness freshness =
        CheckReleaseFreshness(manifest.serial, manifest.expires, last, clock.now());
    if (!freshness.fresh) {
        return ReleaseRefusal{freshness.reason, freshness.reason};
    }
    if (!programFolder.isEmpty() && recordSerial) {
        try {
            RecordAcceptedSerial(programFolder, manifest.serial);
        } catch (const Exception& error) {
            // Unrecorded, a later rollback would pass: the release is not taken either.
            return ReleaseRefusal{error.message(), error.message()};
        }
    }
    return std::nullopt;
}

// The fetched page counts only with a valid and fresh release of its bytes: the text is then
// made again from exactly those bytes (a nested Connect may have replaced it meanwhile), with
// no regard to the charset the response named; otherwise the user is told and the text is
// emptied, so Connect goes on as for a page without tables.
void AcceptSignedPage(const SignedRelease& signedRelease, const QByteArray& pageBytes,
                      const CatalogueRequest& request, QString& catalogueText, Dialogs& dialogs,
                      CatalogueResult& result) {
    const std::optional<ReleaseRefusal> refusal =
        JudgeRelease(signedRelease, request.clock, request.programFolder, !request.readOnly);
    if (!refusal) {
        result.manifest = signedRelease.manifest;
        catalogueText = DecodeCatalogueBody(pageBytes, {});
        return;
    }
    result.refusal = refusal->box;
    result.problem = refusal->problem;
    dialogs.messageDlg(refusal->box, DialogType::Error, DialogButton::Ok);
    catalogueText.clear();
}

// How the fetch ends after the release was judged: a refused release is a failed fetch.
CatalogueFetch ReleaseOutcome(PageSignature verdict, const CatalogueResult& result) {
    CatalogueFetch fetch;
    if (!result.refusal) {
        return fetch;
    }
    switch (verdict) {
        case PageSignature::NotFetched:
            fetch.failure = CatalogueFetchFailure::SignatureNotFetched;
            break;
        case PageSignature::NotValid:
            fetch.failure = CatalogueFetchFailure::SignatureNotValid;
            break;
        case PageSignature::Valid:
            fetch.failure = CatalogueFetchFailure::ReleaseRefused;
            fetch.detail = *result.refusal;
            break;
    }
    return fetch;
}

// Why the page's request gave no page; nothing when it did.
CatalogueFetch RequestOutcome(const THttp& http) {
    CatalogueFetch fetch;
    if (http.connected_to_URL) {
        return fetch;
    }
    if (!http.done) {
        fetch.failure = CatalogueFetchFailure::NoAnswer;
    } else if (IsHttpStatusError(http.errorNumber)) {
        fetch.failure = CatalogueFetchFailure::HttpStatus;
        fetch.errorNumber = http.errorNumber;
    } else if (http.errorNumber != httpErrNone || http.requestType == httpABORT) {
        fetch.failure = CatalogueFetchFailure::Transfer;
        fetch.errorNumber =
            http.errorNumber != httpErrNone ? http.errorNumber : quint16{httpErrAborted};
        fetch.detail = http.ErrorString();
    } else {
        fetch.failure = CatalogueFetchFailure::EmptyBody;
    }
    return fetch;
}

CatalogueFetch Failed(CatalogueFetchFailure failure) {
    CatalogueFetch fetch;
    fetch.failure = failure;
    return fetch;
}

QString PageFileName() {
    return QStringLiteral("corvana_versions.htm");
}

// What one fetch of the catalogue shares between its requests.
struct FetchContext {
    const QString& proxy;
    const QString& proxyPort;
    const std::function<void()>& messagePump;
    const QString& pageUrl;
    const Clock& clock;
    const std::function<bool()>& stopRequested;
    QString keptFolder;                     // empty: nothing is kept or recorded
    bool writes = true;                     // false: kept copies are read, nothing is written
    std::optional<ServerBackoff>& backoff;  // the last back-off a busy server asked

    bool stopped() const { return stopRequested && stopRequested(); }

    // A 429 or 503 sets the time before which unattended runs ask nothing.
    void noteAnswer(int status, QByteArrayView retryAfter) const {
        std::optional<ServerBackoff> asked = BackoffFor(status, retryAfter, clock.now());
        if (!asked) {
            return;
        }
        if (writes) {
            RecordServerBackoff(keptFolder, *asked);
        }
        backoff = std::move(asked);
    }

    TextAnswer get(const QString& url, const TextRequest& how) const {
        TextAnswer answer =
            FetchReleaseFile(proxy, proxyPort, messagePump, url, clock, stopRequested, how);
        noteAnswer(answer.status, answer.retryAfter);
        return answer;
    }

    std::optional<KeptCopy> kept(const QString& fileName, const QString& url, qint64 limit) const {
        return ReadKeptCopy(keptFolder, fileName, url, limit);
    }

    // Kept only once accepted; a copy that cannot be kept costs the next poll its bytes only.
    void keep(const QString& fileName, const TextAnswer& answer) const {
        if (keptFolder.isEmpty() || !writes || answer.fromKept || !answer.body) {
            return;
        }
        try {
            WriteKeptCopy(keptFolder, fileName, answer.fresh);
        } catch (const Exception&) {
        }
    }
};

// The page: how its request ended, and its bytes as an answer.
struct PageFetch {
    CatalogueFetch outcome;
    TextAnswer answer;
};

// One GET of the page into catalogueText (cleared first), by the rules of FetchCatalogue; a 304
// to the kept copy's validators serves the kept copy's bytes.
PageFetch FetchPage(const FetchContext& context, QString& catalogueText, const TextRequest& how) {
    const auto http = std::make_unique<THttp>(catalogueText);
    QByteArray pageBytes;
    http->Proxy = context.proxy;
    http->ProxyPort = context.proxyPort;
    http->URL = context.pageUrl;
    http->MaxBodySize = kCatalogueBodyLimit;
    http->AcceptCompressed = how.compressed;
    if (how.kept != nullptr) {
        http->RequestHeaders = ConditionalHeaders(*how.kept);
    }
    if (how.noCache) {
        http->RequestHeaders += NoCacheHeaders();
    }
    AttachHandlers(*http);
    http->keptBody = &pageBytes;
    catalogueText.clear();
    http->done = false;
    http->connected_to_URL = false;
    PageFetch page;
    try {
        http->GetASync();
        const QDateTime start = context.clock.now();
        bool stopped = false;
        for (;;) {
            context.messagePump();
            stopped = context.stopped();
            if (http->done || stopped || CatalogueWaitPassed(start, context.clock)) {
                break;
            }
        }
        page.outcome = stopped ? Failed(CatalogueFetchFailure::Stopped) : RequestOutcome(*http);
    } catch (...) {
        // A failed fetch is silent; releasing the client ends what Abort leaves.
        http->Abort();
        page.outcome = Failed(CatalogueFetchFailure::Interrupted);
    }
    page.answer.status = http->done ? http->StatusCode() : 0;
    context.noteAnswer(page.answer.status, http->ResponseHeader("Retry-After"));
    if (page.outcome.ok()) {
        page.answer.fresh = WithValidators(context.pageUrl, pageBytes,
                                           {page.answer.status, http->ResponseHeaders()});
        page.answer.body = std::move(pageBytes);
    } else if (page.outcome.failure == CatalogueFetchFailure::HttpStatus &&
               page.outcome.errorNumber == 304 && how.kept != nullptr &&
               !ConditionalHeaders(*how.kept).isEmpty()) {
        page.answer.body = how.kept->body;
        page.answer.fromKept = true;
        catalogueText = DecodeCatalogueBody(how.kept->body, how.kept->contentType);
        page.outcome =
            catalogueText.isEmpty() ? Failed(CatalogueFetchFailure::EmptyBody) : CatalogueFetch{};
    }
    return page;
}

// The three texts of a signed release as they came.
struct ReleaseTexts {
    PageFetch page;
    TextAnswer manifest;
    TextAnswer signature;
};

void FetchManifestAndSignature(const FetchContext& context, ReleaseTexts& texts,
                               const TextRequest& manifestHow, const TextRequest& signatureHow) {
    texts.manifest = context.get(ReleaseManifestUrl(context.pageUrl), manifestHow);
    texts.signature = texts.manifest.body && !context.stopped()
                          ? context.get(ReleaseSignatureUrl(context.pageUrl), signatureHow)
                          : TextAnswer{};
}

// A page, manifest and signature that do not agree may be a cache holding two generations:
// they are asked once more past every cache before the release is called invalid.
SignedRelease CheckAfterCacheRace(const FetchContext& context, ReleaseTexts& texts,
                                  QString& catalogueText, const QByteArray& publicKey) {
    SignedRelease checked = CheckSignedRelease(*texts.page.answer.body, texts.manifest.body,
                                               texts.signature.body, publicKey);
    if (checked.verdict != PageSignature::NotValid || context.stopped()) {
        return checked;
    }
    QString again;
    PageFetch page = FetchPage(context, again, {nullptr, true, true});
    if (!page.outcome.ok()) {
        return checked;  // no second look: the first verdict stands
    }
    ReleaseTexts second{std::move(page), {}, {}};
    FetchManifestAndSignature(context, second, {nullptr, true, true}, {nullptr, false, true});
    if (context.stopped()) {
        return checked;
    }
    texts = std::move(second);
    catalogueText = std::move(again);
    return CheckSignedRelease(*texts.page.answer.body, texts.manifest.body, texts.signature.body,
                              publicKey);
}

CatalogueFetch FetchSignedRelease(const FetchContext& context, ReleaseTexts& texts,
                                  QString& catalogueText, Dialogs& dialogs,
                                  const CatalogueRequest& request, CatalogueResult& result) {
    const std::optional<KeptCopy> keptManifest =
        texts.page.answer.fromKept
            ? context.kept(QString::fromLatin1(kReleaseManifestName),
                           ReleaseManifestUrl(context.pageUrl), kReleaseFileBodyLimit)
            : std::nullopt;
    const std::optional<KeptCopy> keptSignature =
        keptManifest ? context.kept(QString::fromLatin1(kReleaseSignatureName),
                                    ReleaseSignatureUrl(context.pageUrl), kReleaseFileBodyLimit)
                     : std::nullopt;
    FetchManifestAndSignature(context, texts, {keptManifest ? &*keptManifest : nullptr, true},
                              {keptSignature ? &*keptSignature : nullptr, false});
    if (context.stopped()) {
        return Failed(CatalogueFetchFailure::Stopped);
    }
    const SignedRelease checked =
        CheckAfterCacheRace(context, texts, catalogueText, request.publicKey);
    if (context.stopped()) {
        return Failed(CatalogueFetchFailure::Stopped);
    }
    AcceptSignedPage(checked, *texts.page.answer.body, request, catalogueText, dialogs, result);
    return ReleaseOutcome(checked.verdict, result);
}

// The whole fetch into catalogueText; result gets everything but the text.
void FetchInto(const CatalogueRequest& request, Dialogs& dialogs, QString& catalogueText,
               CatalogueResult& result) {
    if (!request.proxy.isEmpty() && request.proxyPort.isEmpty()) {
        dialogs.messageDlg(ProxyServerAndPortNeededText(), DialogType::Error, DialogButton::Ok);
        result.fetch = Failed(CatalogueFetchFailure::ProxyWithoutPort);
        return;
    }
    const QString pageUrl = CatalogueUrl(request.serverBaseUrl);
    const FetchContext context{request.proxy,
                               request.proxyPort,
                               request.messagePump,
                               pageUrl,
                               request.clock,
                               request.stopRequested,
                               KeptCopiesFolder(request.programFolder),
                               !request.readOnly,
                               result.backoff};
    const std::optional<KeptCopy> keptPage =
        context.kept(PageFileName(), pageUrl, kCatalogueBodyLimit);
    ReleaseTexts texts;
    texts.page = FetchPage(context, catalogueText, {keptPage ? &*keptPage : nullptr, true});
    result.fetch = texts.page.outcome;
    if (!result.fetch.ok()) {
        return;
    }
    if (!request.publicKey.isEmpty()) {
        result.fetch = FetchSignedRelease(context, texts, catalogueText, dialogs, request, result);
    }
    if (result.fetch.ok() && context.writes) {
        ClearServerBackoff(context.keptFolder);
        context.keep(PageFileName(), texts.page.answer);
        context.keep(QString::fromLatin1(kReleaseManifestName), texts.manifest);
        context.keep(QString::fromLatin1(kReleaseSignatureName), texts.signature);
    }
}

}  // namespace

CatalogueResult FetchCatalogue(const CatalogueRequest& request, Dialogs& dialogs) {
    CatalogueResult result;
    FetchInto(request, dialogs, result.text, result);
    return result;
}

CatalogueResult FetchCatalogueShared(const CatalogueRequest& request, Dialogs& dialogs,
                                     QString& sharedText) {
    CatalogueResult result;
    FetchInto(request, dialogs, sharedText, result);
    result.text = sharedText;
    return result;
}

void WaitingMessagePump() {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(kPumpWakeInterval);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace corvana
