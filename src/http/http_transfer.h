#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <utility>

#include <curl/curl.h>

namespace corvana {

class HttpTransport;

// The User-Agent of every transfer made from now on ("Corvana_version_check6" until set): the
// program entry names the program, its version and its face.
void SetUserAgent(const QByteArray& value);

using HttpHeader = std::pair<QByteArray, QByteArray>;

// The status and headers of the last complete header block of a transfer.
struct HttpResponse {
    int status = 0;
    QList<HttpHeader> headers;
    // The first value of the header name (ignoring case); empty when absent.
    QByteArray header(QByteArrayView name) const;
};

// One GET on a libcurl easy handle: its options, the bounds its callbacks keep, and what
// arrived. Its callbacks run inside libcurl and only record; the transport tells the listener
// afterwards, outside libcurl, where the listener may do anything.
class HttpTransfer {
public:
    // Told by the transport, never from inside libcurl.
    class Listener {
    public:
        // The transfer got its slot and is on the wire.
        virtual void transferStarted() = 0;
        // Body bytes are waiting (takeBody) or the transfer ended (ended()), or both.
        virtual void transferProgressed() = 0;

    protected:
        ~Listener() = default;
    };

    // Asked by the transport when its queued request gets a slot, never from inside libcurl.
    class Requester {
    public:
        // The transfer to run now, made only now so that a waiting request holds nothing;
        // none when the request was given up meanwhile.
        virtual HttpTransfer* transferDue() = 0;

    protected:
        ~Requester() = default;
    };

    struct Request {
        QByteArray url;
        QByteArray proxy;  // empty = direct, whatever the environment names
        quint16 proxyPort = 0;
        qint64 maxBodySize = 0;     // of the body as delivered (decoded when compressed)
        QList<HttpHeader> headers;  // checked by the caller
        bool acceptGzip = false;    // asks gzip and delivers the decoded body
    };

    static constexpr int kMaxHeaderLines = 100;              // per header block
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;  // per header block
    static constexpr int kMaxHeaderBlocks = 8;               // redirects, interim answers, final
    static constexpr long kMaxRedirects = 5;
    static constexpr qsizetype kPendingLimit = 128 * 1024;  // body bytes held for the listener

    // Prepares the GET; response receives each complete header block. Throws Exception when
    // libcurl cannot make a handle.
    HttpTransfer(Listener& listener, const Request& request, HttpResponse& response);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // A header a caller may add: a token for a name, no line breaks or NULs in the value, and
    // none of the names the transfer itself frames (Host, Content-Length, Transfer-Encoding...).
    static bool IsAllowedRequestHeader(const HttpHeader& header);

    CURL* handle() const { return easy_; }
    Listener& listener() const { return listener_; }
    void setTransport(HttpTransport* transport) { transport_ = transport; }

    // The body bytes received since the last call.
    QByteArray takeBody();
    // Body bytes received so far.
    qint64 bodyReceived() const { return received_; }
    // Takes back the buffer takeBody gave once its bytes were used, for any transfer of the
    // transport to fill again: buffers only for the transfers whose bytes wait, none allocated
    // per piece.
    void giveBack(QByteArray buffer);
    // The body callback paused the transfer: its listener had too much waiting.
    bool paused() const { return paused_; }
    void clearPaused() { paused_ = false; }
    // When the last byte (of headers or body) arrived, or the transfer started.
    std::chrono::steady_clock::time_point lastActivity() const { return lastActivity_; }
    void noteStarted() { lastActivity_ = std::chrono::steady_clock::now(); }

    // Records libcurl's result; from then on ended() holds.
    void end(CURLcode code);
    bool ended() const { return ended_; }
    // The error number (0 = complete) and its description; valid once ended.
    quint16 errorNumber() const { return errorNumber_; }
    const QString& errorText() const { return errorText_; }
    // The final 2xx response's header block is complete: what follows is its body.
    bool headersComplete() const { return finalBlock_; }
    // A 2xx response arrived and was neither refused nor capped: OnDocEnd is due.
    bool documentArrived() const { return ended_ && documentArrived_; }

private:
    enum class Stop { None, BodyTooLarge, HeadersTooLarge, Status, Redirect, BadFraming };

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);

    void configure(const Request& request);
    void setRequestHeaders(const QList<HttpHeader>& headers, bool acceptGzip);
    bool headerLine(QByteArrayView line);
    bool headerBlockEnded();
    bool checkFraming();
    bool redirectAllowed();
    size_t body(const char* data, size_t len);
    bool stop(Stop why, const QString& text);

    Listener& listener_;
    HttpResponse& response_;
    HttpTransport* transport_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* requestHeaders_ = nullptr;
    QByteArray url_;  // the request's: redirects must keep its scheme, host and port
    qint64 maxBodySize_ = 0;
    char errorBuffer_[CURL_ERROR_SIZE] = {};

    HttpResponse block_;  // the header block being read
    qsizetype blockBytes_ = 0;
    int blocks_ = 0;
    bool finalBlock_ = false;  // the 2xx headers are complete: what follows is body or trailers
    bool chunked_ = false;

    QByteArray pending_;
    qint64 received_ = 0;
    bool paused_ = false;
    std::chrono::steady_clock::time_point lastActivity_;

    Stop stop_ = Stop::None;
    QString stopText_;
    int socketErrno_ = 0;
    bool noResources_ = false;
    bool ended_ = false;
    bool documentArrived_ = false;
    quint16 errorNumber_ = 0;
    QString errorText_;
};

// Trusts these PEM certificates too, besides the system's CAs, in every transfer made
// afterwards; empty = the system's CAs only. Tests stand in this way for a CA installed on the
// machine; the program never calls it.
void SetAdditionalCaCertificates(const QByteArray& pem);

}  // namespace corvana
