#pragma once

#include "catalogue_access/catalogue_fetch_outcome.h"
#include "catalogue_access/server_backoff.h"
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

// What a catalogue fetch is asked: where, through what, how long to wait, what to keep.
struct CatalogueRequest {
    const Clock& clock;                     // times the wait and judges the release's expiry
    QString serverBaseUrl{};                // the page is CatalogueUrl(serverBaseUrl)
    QString proxy{};                        // proxy server text, empty for none
    QString proxyPort{};                    // its port text
    std::function<void()> messagePump{};    // run while an answer is awaited; must be set
    std::function<bool()> stopRequested{};  // true ends the wait; empty: it never does
    QByteArray publicKey{};  // the build setting's minisign key line or lines; empty: unsigned
    // Where the highest accepted serial, the kept copies of the texts and the server's back-off
    // are kept (see KeptCopiesFolder); empty: none is kept.
    QString programFolder{};
    // True reads the record and the kept copies but never writes them (a check beside another
    // checker).
    bool readOnly = false;
};

// What a catalogue fetch brought.
struct CatalogueResult {
    CatalogueFetch fetch;  // how it ended
    QString text;          // the page's text; a failed fetch's is empty or a part to ignore
    // The release manifest, only when a signed page was accepted (verified and fresh).
    std::optional<ReleaseManifest> manifest;
    // The box text when a signed release was refused; none when accepted or not judged.
    std::optional<QString> refusal;
    // Why it was refused, in detail (for the status bar and the log).
    QString problem;
    // What a 429 or 503 answer to the fetch's last such request asked; none when no server was
    // busy. Recorded too, unless read-only.
    std::optional<ServerBackoff> backoff;

    bool ok() const { return fetch.ok(); }
    explicit operator bool() const { return ok(); }
};

// One GET of the catalogue, through proxy:proxyPort when proxy is set, calling messagePump
// until done, more than 40 whole seconds on clock, or stopRequested says true; ok when a
// non-empty 2xx body of at most kCatalogueBodyLimit bytes came without error in time, else why
// not, with no box. Proxy without port: error box, nothing sent. With a publicKey, the release
// manifest and its signature are fetched next, by the same rules: the signature must verify the
// manifest and the manifest's page line the page's bytes as served (CheckSignedRelease), the
// serial must not be below the one recorded in programFolder and the manifest not expired on
// clock (CheckReleaseFreshness). An accepted release's serial is recorded and its manifest
// handed back, the text then decoded from the page's bytes alone (no charset of the response
// counts, since no signature covers it); a refused one gets an error box, its reason in the
// result, and the fetch fails with an empty text.
// With a programFolder, the page, manifest and signature are asked with the validators of the
// copies kept from the last accepted fetch; a 304 serves the kept copy, judged in full as if it
// had just arrived. Page and manifest are asked gzip-compressed (the bounds hold for the
// decoded bytes, which are what the signature covers). A signed release that does not verify is
// asked once more past every cache (Cache-Control, Pragma: no-cache) before it is refused. Only
// an accepted fetch's texts are kept; a 429 or 503 records the server's back-off there.
CatalogueResult FetchCatalogue(const CatalogueRequest& request, Dialogs& dialogs);

// The same, into sharedText (cleared first), which a fetch nested in the wait may fill or clear
// meanwhile: the fetch then ends with what sharedText holds at its own request-done event; the
// result's text is sharedText's at the end. Proxy without port: sharedText untouched.
CatalogueResult FetchCatalogueShared(const CatalogueRequest& request, Dialogs& dialogs,
                                     QString& sharedText);

// A pump that burns no CPU: handles waiting events, else sleeps until one arrives (at most
// kPumpWakeInterval).
void WaitingMessagePump();
inline constexpr std::chrono::milliseconds kPumpWakeInterval{250};

}  // namespace corvana
