#pragma once

#include "http/http_transfer.h"
#include "http/local_file_read.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QIODevice;

namespace corvana {

class HttpTransport;

// The kind of request a request-done event reports.
enum THttpRequest { httpABORT = 0, httpGET, httpPOST, httpPUT, httpHEAD, httpCLOSE };

// Error numbers of the request-done event. Socket-level failures keep Winsock's numbers.
enum THttpError : quint16 {
    httpErrNone = 0,                 // the transfer completed with a 2xx status
    httpErrAborted = 10053,          // Abort, or the stream refused the received data
    httpErrReset = 10054,            // connection reset or cut before the body was complete
    httpErrTimedOut = 10060,         // nothing received for the inactivity period
    httpErrRefused = 10061,          // connection refused (by the server or the proxy)
    httpErrHostNotFound = 11001,     // the server's or the proxy's name does not resolve
    httpErrOther = 20000,            // every other failure (protocol, proxy refusal, bad URL...)
    httpErrBodyTooLarge = 20001,     // the body, or the length the response announced, passed
                                     // MaxBodySize
    httpErrTls = 20002,              // the server's certificate did not verify, or TLS failed
    httpErrNoResources = 20003,      // no descriptor or memory for the transfer (EMFILE...)
    httpErrHeadersTooLarge = 20004,  // the response headers passed their bound (lines, bytes)
    httpErrBadFraming = 20005,       // the body's framing is malformed: a chunk size that does not
                                     // parse, a Content-Length that is not one clear number
    httpErrRedirect = 20006,         // a redirect to another scheme, host or port, or more than 5
    // Set by the download's owner, never by the client: a whole body that is not the archive
    // the signed release manifest names (size or SHA-256), or one the manifest does not list.
    httpErrReleaseMismatch = 20010,
    // A final HTTP status outside 200..299 is reported as its own number (100..999).
};

// A transfer whose body brings fewer than bytes within any window it runs (counted window by
// window from its start on the wire) is too slow and ends with 10060: 1 KB/s over 120 s. With
// N transfers running side by side, each is held to 1/N of it (they share one line).
struct SpeedFloor {
    qint64 bytes = 120 * 1024;
    std::chrono::milliseconds window{120'000};
};

// What a client's requests go with besides URL and headers: the proxy, and the bounds that end
// a transfer that stalls or crawls.
struct HttpClientSettings {
    QString proxy;
    QString proxyPort;
    std::chrono::milliseconds inactivityTimeout{60'000};
    SpeedFloor speedFloor;
};

// Asynchronous HTTP client over libcurl; all clients of a thread share one transfer set
// (HttpTransport), which bounds the transfers in flight and starts the others in order as
// those end; each transfer in flight has a connection of its own. GetASync returns at once; the
// events arrive later through the Qt event loop, never inside a call of this class: OnHeaders ->
// OnDocData* -> OnDocEnd -> OnRequestDone.
//
// OnDocEnd comes whenever a 2xx response arrived (also before an error that cut its body), not
// after Abort, the inactivity end, the body cap, bad framing or a status failure. A final
// status outside 2xx is a failure numbered by the status; its body is never delivered.
// Redirects are followed only to the request's own scheme, host and port, at most 5; only http
// and https are spoken, and a file: URL is answered from the disk as a server would
// (LocalFileRead). https certificates are verified against the system's CAs. Response
// headers are bounded (HttpTransfer::kMaxHeaderLines lines and kMaxHeaderBytes bytes per
// block). Bodies are asked for unencoded (unless AcceptCompressed) and streamed as they arrive; one
// shorter than its Content-Length, or cut by a reset, ends with 10054; one that only the
// connection's orderly end ends (neither length nor chunks) is complete. An exception from a
// handler is logged and swallowed.
class THttpCli : public QObject,
                 private HttpTransfer::Listener,
                 private HttpTransfer::Requester,
                 private LocalFileRead::Listener {
    Q_OBJECT

public:
    using DocDataEvent = std::function<void(THttpCli* sender, const char* buffer, qint64 len)>;
    using DocEndEvent = std::function<void(THttpCli* sender)>;
    using HeadersEvent = std::function<void(THttpCli* sender)>;
    using StartingEvent = std::function<bool(THttpCli* sender)>;
    using RequestDoneEvent =
        std::function<void(THttpCli* sender, THttpRequest rqType, quint16 errCode)>;
    using SocksErrorEvent = std::function<void(THttpCli* sender, int error, const QString& msg)>;

    static constexpr std::chrono::milliseconds kDefaultInactivityTimeout{60'000};
    static constexpr qint64 kDefaultMaxBodySize = qint64{4} << 30;

    explicit THttpCli(QObject* parent = nullptr);
    // Ends a running request silently: no event arrives after destruction.
    ~THttpCli() override;

    QString URL;
    QString Proxy;                    // empty = direct, even when the session names a proxy
    QString ProxyPort;                // decimal port of Proxy
    QIODevice* RcvdStream = nullptr;  // receives the body as it arrives; never released here
    int Tag = 0;
    // A body, or an announced Content-Length, beyond this ends the request with 20001.
    qint64 MaxBodySize = kDefaultMaxBodySize;
    // Sent with the next GetASync besides the client's own (e.g. Range, If-Range). Names the
    // client frames itself (Host, Content-Length, Transfer-Encoding, Connection,
    // Accept-Encoding...) and values with line breaks are refused. A Range asked for is
    // answered by 206 (a 2xx: its part arrives as the body) or by 200 with the whole body: the
    // caller tells them apart by StatusCode and ResponseHeader("Content-Range").
    QList<HttpHeader> RequestHeaders;
    // Asks the next GetASync's body gzip-compressed and delivers it decoded, MaxBodySize
    // bounding the decoded bytes; for text only, never archives or ranges.
    bool AcceptCompressed = false;

    // Assign to attach, assign nullptr to detach; a handler may destroy its client (but for
    // OnStarting's).
    // OnStarting: the request got its slot and is about to be sent (within GetASync when a slot
    // is free, else later): the last moment to open RcvdStream and set RequestHeaders, so that
    // a waiting request holds no file. Must not destroy the client, abort or start anything;
    // false gives the request up: it ends with 10053 (the handler keeps its own reason).
    StartingEvent OnStarting;
    // OnHeaders: the final 2xx response's headers are complete (StatusCode, ResponseHeader);
    // once per request, before RcvdStream takes any body byte, so that a handler can decide
    // where the body goes or Abort. Not raised for a status failure (its headers stay readable
    // at OnRequestDone).
    HeadersEvent OnHeaders;
    DocDataEvent OnDocData;
    DocEndEvent OnDocEnd;
    RequestDoneEvent OnRequestDone;
    SocksErrorEvent OnSocksError;  // never raised: only HTTP proxies are used

    // Starts a GET of URL (through Proxy:ProxyPort when Proxy is set); throws Exception while
    // a request is running or when RequestHeaders holds a refused header.
    void GetASync();
    // Cancels the running request; its request-done event (httpABORT, 10053) follows through
    // the event loop. Does nothing when idle.
    void Abort();

    // HTTP status of the last response, 0 before one arrived.
    int StatusCode() const { return response_.status; }
    // Content-Type header of the last response; empty when none came.
    QByteArray ContentType() const { return response_.header("Content-Type"); }
    // The first value of a header of the last response (ETag, Last-Modified, Content-Range,
    // Content-Length...), ignoring the name's case; empty when absent. Valid from OnHeaders
    // (for a status failure: at OnRequestDone) until the next GetASync.
    QByteArray ResponseHeader(QByteArrayView name) const { return response_.header(name); }
    // Every header of the last response in arrival order, names as sent.
    const QList<HttpHeader>& ResponseHeaders() const { return response_.headers; }
    // The description of the last request's failure; empty after success.
    QString ErrorString() const { return errorString_; }
    // The last request's failure in plain words for a person (HttpErrorWords of its number,
    // or "too slow: N bytes in 120 s"); empty after success.
    QString ErrorWords() const { return errorWords_; }
    // The last request failed with 10054 after its 2xx headers: its body was cut short.
    bool BodyCut() const { return bodyCut_; }
    // True between GetASync and the request-done event (also while waiting for a slot).
    bool Busy() const {
        return transfer_ != nullptr || fileRead_ != nullptr || queued_ || pendingDone_;
    }
    // A request that receives nothing for this long once on the wire ends with 10060.
    void setInactivityTimeout(std::chrono::milliseconds timeout);
    // A request slower than floor ends with 10060; a floor of 0 bytes checks nothing.
    void setSpeedFloor(SpeedFloor floor);
    // The proxy and bounds of this client, to send other requests alike.
    HttpClientSettings settings() const;
    // Takes proxy and bounds for the next request.
    void applySettings(const HttpClientSettings& settings);

private:
    HttpTransfer* transferDue() override;
    QString refusedHeader() const;
    bool dispatchStarting();
    void transferStarted() override;
    void transferProgressed() override;
    void fileReadDue() override;
    void fileReadProgressed() override;
    template <typename Source>
    void progressed(Source* current);
    bool running(const void* source) const {
        return source == transfer_.get() || source == fileRead_.get();
    }
    bool deliverData(const QByteArray& data);
    template <typename Source>
    void finish(Source& source);
    void onInactive();
    void onSpeedCheck();
    void fail(quint16 errCode, const QString& description, const QString& words);
    void finishLater(THttpRequest rqType, quint16 errCode, bool documentEnded);
    void releaseTransfer();
    template <typename Handler, typename... Args>
    bool dispatch(const Handler& handler, Args&&... args);

    std::shared_ptr<HttpTransport> transport_;  // before transfer_: outlives it
    std::unique_ptr<HttpTransfer> transfer_;
    std::unique_ptr<LocalFileRead> fileRead_;  // instead of transfer_ for a file: URL
    HttpResponse response_;
    QTimer inactivity_;
    std::chrono::milliseconds inactivityTimeout_ = kDefaultInactivityTimeout;
    QTimer speedCheck_;
    SpeedFloor speedFloor_;
    qint64 windowStartBytes_ = 0;  // body bytes at the start of the running speed window
    QString errorString_;
    QString errorWords_;
    bool bodyCut_ = false;
    bool queued_ = false;  // submitted, waiting for a slot
    bool pendingDone_ = false;
    bool headersTold_ = false;  // OnHeaders came for the running request
};

}  // namespace corvana
