#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;

namespace corvana {

// The kind of request a request-done event reports.
enum THttpRequest { httpABORT = 0, httpGET, httpPOST, httpPUT, httpHEAD, httpCLOSE };

// Error numbers of the request-done event. Socket-level failures keep Winsock's numbers.
enum THttpError : quint16 {
    httpErrNone = 0,              // the transfer completed with a 2xx status
    httpErrAborted = 10053,       // Abort, or the stream refused the received data
    httpErrReset = 10054,         // connection reset or closed before the body was complete
    httpErrTimedOut = 10060,      // nothing received for the inactivity period (also headers
                                  // without end), or Qt's time-out
    httpErrRefused = 10061,       // connection refused (by the server or the proxy)
    httpErrHostNotFound = 11001,  // the server's or the proxy's name does not resolve
    httpErrOther = 20000,         // every other Qt network error (protocol, proxy auth...)
    httpErrBodyTooLarge = 20001,  // the body, or the length the response announced, passed
                                  // MaxBodySize
    httpErrTls = 20002,           // the server's certificate did not verify, or TLS failed
    // Set by the download's owner, never by the client: a whole body that is not the archive
    // the signed release manifest names (size or SHA-256), or one the manifest does not list.
    httpErrReleaseMismatch = 20010,
    // A final HTTP status outside 200..299 is reported as its own number (100..999).
};

// Asynchronous HTTP client over Qt Network, one connection manager per client. GetASync
// returns at once; the events arrive later through the Qt event loop, never inside a call of
// this class: OnDocData* -> OnDocEnd -> OnRequestDone. OnDocEnd comes whenever a 2xx response
// arrived (also before an error that cut its body), not after Abort, the inactivity end, the
// body cap or a status failure. A final status outside 2xx is a failure numbered by the status;
// its body is never delivered. Redirects are followed (Qt's default policy: never from https
// to http); the events and StatusCode describe the final response. https certificates are
// verified against the system's CAs. Bodies are asked for unencoded and streamed as they
// arrive (Qt buffers at most kReadBufferSize); one shorter than its Content-Length ends with
// 10054, and so does an HTTP/1 body with neither a length nor chunks (Qt cannot tell a reset
// from its end). An exception from a handler is logged and swallowed.
class THttpCli : public QObject {
    Q_OBJECT

public:
    using DocDataEvent = std::function<void(THttpCli* sender, const char* buffer, qint64 len)>;
    using DocEndEvent = std::function<void(THttpCli* sender)>;
    using RequestDoneEvent =
        std::function<void(THttpCli* sender, THttpRequest rqType, quint16 errCode)>;
    using SocksErrorEvent = std::function<void(THttpCli* sender, int error, const QString& msg)>;

    static constexpr std::chrono::milliseconds kDefaultInactivityTimeout{60'000};
    static constexpr qint64 kDefaultMaxBodySize = qint64{4} << 30;
    static constexpr qint64 kReadBufferSize = 256 * 1024;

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

    // Assign to attach, assign nullptr to detach; a handler may destroy its client.
    DocDataEvent OnDocData;
    DocEndEvent OnDocEnd;
    RequestDoneEvent OnRequestDone;
    SocksErrorEvent OnSocksError;  // never raised: only HTTP proxies are used

    // Starts a GET of URL (through Proxy:ProxyPort when Proxy is set); throws Exception while
    // a request is running.
    void GetASync();
    // Cancels the running request; its request-done event (httpABORT, 10053) follows through
    // the event loop. Does nothing when idle.
    void Abort();

    // HTTP status of the last response, 0 before one arrived.
    int StatusCode() const { return statusCode_; }
    // Content-Type header of the last response; empty when none came.
    QByteArray ContentType() const { return contentType_; }
    // Qt's description of the last request's failure; empty after success.
    QString ErrorString() const { return errorString_; }
    // True between GetASync and the request-done event.
    bool Busy() const { return reply_ != nullptr || pendingDone_; }
    // A request that receives nothing for this long ends with 10060.
    void setInactivityTimeout(std::chrono::milliseconds timeout);

private:
    void configureProxy();
    void onReadyRead();
    bool onMetaData(bool final);
    bool readAvailable();
    void failNow(quint16 errCode, const QString& why);
    void onFinished();
    void onInactive();
    void finishLater(THttpRequest rqType, quint16 errCode, bool documentEnded);
    void releaseReply();
    bool deliverData(const char* data, qint64 len);
    template <typename Handler, typename... Args>
    bool dispatch(const Handler& handler, Args&&... args);

    std::unique_ptr<QNetworkAccessManager> manager_;
    QPointer<QNetworkReply> reply_;
    QTimer inactivity_;
    int statusCode_ = 0;
    QByteArray contentType_;
    qint64 received_ = 0;
    QString errorString_;
    bool pendingDone_ = false;
    int dispatching_ = 0;  // handlers running; release Qt's objects later meanwhile
};

// The error number of a Qt network error that ended a transfer (0 for none); a final status
// outside 2xx never gets here: it is reported as its own number.
quint16 HttpErrorNumber(QNetworkReply::NetworkError error);

}  // namespace corvana
