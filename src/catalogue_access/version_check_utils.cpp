#include "catalogue_access/version_check_utils.h"

#include "catalogue_access/URL_functions_extra.h"
#include "catalogue_access/accepted_serial.h"
#include "catalogue_access/catalogue_signature.h"
#include "catalogue_access/release_freshness.h"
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

// The box text and the reason when a signed release is not taken; empty when it is. A fresh
// release's serial is recorded here, so a release older than it is refused from now on.
std::pair<QString, QString> JudgeRelease(const SignedRelease& release, const Clock& clock,
                                         const QString& programFolder, bool recordSerial) {
    switch (release.verdict) {
        case PageSignature::NotFetched:
            return {SignatureNotFetchedText(), release.problem};
        case PageSignature::NotValid:
            return {SignatureNotValidText(), release.problem};
        case PageSignature::Valid:
            break;
    }
    const ReleaseManifest& manifest = *release.manifest;
    const std::optional<std::int64_t> last =
        programFolder.isEmpty() ? std::nullopt : ReadAcceptedSerial(programFolder);
    const ReleaseFreshness freshness =
        CheckReleaseFreshness(manifest.serial, manifest.expires, last, clock.now());
    if (!freshness.fresh) {
        return {freshness.reason, freshness.reason};
    }
    if (!programFolder.isEmpty() && recordSerial) {
        try {
            RecordAcceptedSerial(programFolder, manifest.serial);
        } catch (const Exception& error) {
            // Unrecorded, a later rollback would pass: the release is not taken either.
            return {error.message(), error.message()};
        }
    }
    return {};
}

// The fetched page counts only with a valid and fresh release of its bytes: the text is then
// made again from exactly those bytes (a nested Connect may have replaced it meanwhile), with
// no regard to the charset the response named; otherwise the user is told and the text is
// emptied, so Connect goes on as for a page without tables.
void AcceptSignedPage(const SignedRelease& signedRelease, const QByteArray& pageBytes,
                      const Clock& clock, QString& catalogueText, Dialogs& dialogs,
                      SignedCatalogue& release) {
    const QString programFolder = release.programFolder;
    const bool recordSerial = release.recordSerial;
    const auto [refusal, problem] = JudgeRelease(signedRelease, clock, programFolder, recordSerial);
    release = {programFolder, std::nullopt, refusal, problem, recordSerial};
    if (refusal.isEmpty()) {
        release.manifest = signedRelease.manifest;
        catalogueText = DecodeCatalogueBody(pageBytes, {});
        return;
    }
    dialogs.messageDlg(refusal, DialogType::Error, DialogButton::Ok);
    catalogueText.clear();
}

// How the fetch ends after the release was judged: a refused release is a failed fetch.
CatalogueFetch ReleaseOutcome(PageSignature verdict, const SignedCatalogue& release) {
    CatalogueFetch fetch;
    if (release.refusal.isEmpty()) {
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
            fetch.detail = release.refusal;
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

}  // namespace

CatalogueFetch FetchCatalogue(const QString& proxy, const QString& proxyPort,
                              const std::function<void()>& messagePump, QString& catalogueText,
                              const QString& serverBaseUrl, Dialogs& dialogs, const Clock& clock,
                              const bool* stopWaiting, const QByteArray& publicKey,
                              SignedCatalogue* release) {
    const auto http = std::make_unique<THttp>(catalogueText);
    QByteArray pageBytes;
    http->Proxy = proxy;
    http->ProxyPort = proxyPort;
    if (!proxy.isEmpty() && proxyPort.isEmpty()) {
        dialogs.messageDlg(ProxyServerAndPortNeededText(), DialogType::Error, DialogButton::Ok);
        return Failed(CatalogueFetchFailure::ProxyWithoutPort);
    }
    http->URL = CatalogueUrl(serverBaseUrl);
    http->MaxBodySize = kCatalogueBodyLimit;
    AttachHandlers(*http);
    if (!publicKey.isEmpty()) {
        http->keptBody = &pageBytes;
    }
    catalogueText.clear();
    http->done = false;
    http->connected_to_URL = false;
    CatalogueFetch fetch;
    try {
        http->GetASync();
        const QDateTime start = clock.now();
        bool stopped = false;
        for (;;) {
            messagePump();
            stopped = stopWaiting != nullptr && *stopWaiting;
            if (http->done || stopped || CatalogueWaitPassed(start, clock)) {
                break;
            }
        }
        fetch = stopped ? Failed(CatalogueFetchFailure::Stopped) : RequestOutcome(*http);
    } catch (...) {
        // A failed fetch is silent; releasing the client ends what Abort leaves.
        http->Abort();
        fetch = Failed(CatalogueFetchFailure::Interrupted);
    }
    if (fetch.ok() && !publicKey.isEmpty()) {
        const std::optional<QByteArray> manifest = FetchReleaseFile(
            proxy, proxyPort, messagePump, ReleaseManifestUrl(http->URL), clock, stopWaiting);
        const std::optional<QByteArray> signature =
            manifest && !(stopWaiting != nullptr && *stopWaiting)
                ? FetchReleaseFile(proxy, proxyPort, messagePump, ReleaseSignatureUrl(http->URL),
                                   clock, stopWaiting)
                : std::nullopt;
        if (stopWaiting != nullptr && *stopWaiting) {
            return Failed(CatalogueFetchFailure::Stopped);
        }
        SignedCatalogue unkept;
        SignedCatalogue& judged = release != nullptr ? *release : unkept;
        const SignedRelease signedRelease =
            CheckSignedRelease(pageBytes, manifest, signature, publicKey);
        AcceptSignedPage(signedRelease, pageBytes, clock, catalogueText, dialogs, judged);
        fetch = ReleaseOutcome(signedRelease.verdict, judged);
    }
    return fetch;
}

void WaitingMessagePump() {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(kPumpWakeInterval);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace corvana
