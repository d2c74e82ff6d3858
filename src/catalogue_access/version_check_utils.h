#pragma once

#include "catalogue_access/catalogue_fetch_outcome.h"
#include "catalogue_page/release_manifest_format.h"
#include "http/THttpCli.h"

#include <QBuffer>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvana {

class Clock;
class Dialogs;
class SystemServices;

// The error box texts of the network unit, translatable.
QString CouldntConnectToInternetText();
QString ProxyServerAndPortNeededText();

// True when a proxy is named, a dial-up link is up or a route to the server exists; otherwise
// one error box "Couldn't connect to internet", then false.
bool InternetReachable(const SystemServices& system, Dialogs& dialogs,
                       const QString& serverBaseUrl);

// serverBaseUrl (no trailing "/") + "/downloads/version6/": the archives' URLs are this followed
// by the archive name as it stands.
QString DownloadBaseUrl(const QString& serverBaseUrl);

// DownloadBaseUrl(serverBaseUrl) + "corvana_versions.htm".
QString CatalogueUrl(const QString& serverBaseUrl);

// The catalogue fetch's client: its handlers fill the caller's catalogue text.
class THttp : public THttpCli {
    Q_OBJECT

public:
    explicit THttp(QString& catalogueText, QObject* parent = nullptr);
    ~THttp() override;

    bool done = false;              // the request-done event has arrived
    bool connected_to_URL = false;  // it came without error, not aborted, with a non-empty text
    quint16 errorNumber = 0;        // of the request-done event
    THttpRequest requestType = httpGET;
    std::unique_ptr<QBuffer> textStream;  // the body while it arrives; RcvdStream points here
    QByteArray* keptBody = nullptr;       // when set, MainDocEnd keeps the raw body there too

    // Turns the received body into the catalogue text and releases the stream (once).
    void MainDocEnd(THttpCli* sender);
    // Nothing to do per piece.
    void MainDocData(THttpCli* sender, const char* buffer, qint64 len);
    // Sets done, and connected_to_URL when errCode is 0, not an abort, and the text not empty.
    void MainRequestDone(THttpCli* sender, THttpRequest rqType, quint16 errCode);
    // Throws Exception(msg); the client's dispatch swallows it.
    void MainSocksError(THttpCli* sender, int error, const QString& msg);

private:
    QString& catalogueText_;
};

// A catalogue body (or announced length) beyond this fails the fetch; nothing is parsed.
inline constexpr qint64 kCatalogueBodyLimit = qint64{64} * 1024 * 1024;

// The catalogue wait: more than this many whole seconds end it.
inline constexpr qint64 kCatalogueWaitLimitSeconds = 40;

// True when more than kCatalogueWaitLimitSeconds whole seconds lie between start and now on
// clock, either way.
bool CatalogueWaitPassed(const QDateTime& start, const Clock& clock);

// What a fetch with the maker's key made of the signed release.
struct SignedCatalogue {
    // In: the program folder, where the highest accepted serial, the kept copies of the texts
    // and the server's back-off are kept (see KeptCopiesFolder); empty: none is kept.
    QString programFolder;
    // Out: the release manifest, only when the page was accepted (verified and fresh).
    std::optional<ReleaseManifest> manifest;
    // Out: the box text when the release was refused; empty when accepted or not judged.
    QString refusal;
    // Out: why it was refused, in detail (for the status bar and the log).
    QString problem;
    // In: false reads the record and the kept copies but never writes them (a check beside
    // another checker).
    bool recordSerial = true;
};

// One GET of the catalogue into catalogueText (cleared first), through proxy:proxyPort when proxy
// is set, calling messagePump until done, more than 40 whole seconds on clock, or *stopWaiting
// (when given) turned true; ok when a non-empty 2xx body of at most kCatalogueBodyLimit bytes
// came without error in time, else why not, with no box. Proxy without port: error box, text
// untouched. With a publicKey (the build setting's minisign key line or lines), the release
// manifest and its signature are fetched next, by the same rules: the signature must verify the
// manifest and the manifest's page line the page's bytes as served (CheckSignedRelease), the
// serial must not be below the one recorded in release->programFolder and the manifest not
// expired on clock (CheckReleaseFreshness). An accepted release's serial is recorded and its
// manifest handed back in *release, the text then decoded from the page's bytes alone (no
// charset of the response counts, since no signature covers it); a refused one gets an error
// box, its reason in *release, and the fetch fails with an empty text.
// With release given, the page, manifest and signature are asked with the validators of the
// copies kept from the last accepted fetch; a 304 serves the kept copy, judged in full as if it
// had just arrived. Page and manifest are asked gzip-compressed (the bounds hold for the
// decoded bytes, which are what the signature covers). A signed release that does not verify is
// asked once more past every cache (Cache-Control, Pragma: no-cache) before it is refused. Only
// an accepted fetch's texts are kept; a 429 or 503 records the server's back-off there.
CatalogueFetch FetchCatalogue(const QString& proxy, const QString& proxyPort,
                              const std::function<void()>& messagePump, QString& catalogueText,
                              const QString& serverBaseUrl, Dialogs& dialogs, const Clock& clock,
                              const bool* stopWaiting = nullptr, const QByteArray& publicKey = {},
                              SignedCatalogue* release = nullptr);

// A pump that burns no CPU: handles waiting events, else sleeps until one arrives (at most
// kPumpWakeInterval).
void WaitingMessagePump();
inline constexpr std::chrono::milliseconds kPumpWakeInterval{250};

}  // namespace corvana
