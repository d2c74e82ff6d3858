/*
 * Runs one GET on a libcurl easy handle and records its outcome. libcurl's callbacks gather header
 * lines into blocks; each complete block that is not an interim answer goes to the caller's
 * response and is judged by status, redirect target and framing. Body bytes are kept only after a
 * 2xx block and wait in a buffer until the listener takes them. A callback that refuses something
 * records the first reason and makes libcurl fail; end() then turns that reason, or else libcurl's
 * result, into the error number. The user agent and the added CA certificates are process-wide,
 * guarded by mutexes, and copied into each transfer as it is made.
 */
#include "http/http_transfer.h"

#include "core/errors.h"
#include "core/url_display.h"
#include "http/THttpCli.h"
#include "http/http_error_numbers.h"
#include "http/http_numbers.h"
#include "http/http_transport.h"

#include <QFile>

#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvana {

namespace {

// Larger reads gain nothing measurable once the body's buffers are reused, and cost memory in
// every transfer.
constexpr long kReceiveBufferSize = 64 * 1024;

// Guards CaBundle(): hold it for as long as the reference or its data is in use.
std::mutex& CaMutex() {
    static std::mutex mutex;
    return mutex;
}

// The system's CA bundle followed by the added certificates; empty when none were added.
QByteArray& CaBundle() {
    static QByteArray bundle;
    return bundle;
}

// A CA blob replaces libcurl's default bundle instead of adding to it, so the system's
// certificates are read here to be joined with the added ones. A file that cannot be opened gives
// an empty result.
QByteArray SystemCaBundle() {
    const char* path = nullptr;
    if (CURL* probe = curl_easy_init()) {
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &path);
        QFile file(QString::fromLocal8Bit(path ? path : "/etc/ssl/certs/ca-certificates.crt"));
        curl_easy_cleanup(probe);
        if (file.open(QIODevice::ReadOnly)) {
            return file.readAll();
        }
    }
    return {};
}

struct Origin {
    QByteArray scheme;
    QByteArray host;
    QByteArray port;
    bool operator==(const Origin&) const = default;
};

// Scheme, host and port of url, or of relative read against url as libcurl follows it.
std::optional<Origin> OriginOf(const char* url, const QByteArray& relative = {}) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) != 0) {
        return std::nullopt;
    }
    if (!relative.isEmpty() &&
        curl_url_set(parts.get(), CURLUPART_URL, relative.constData(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != 0) {
        return std::nullopt;
    }
    Origin origin;
    const auto part = [&](CURLUPart which, QByteArray& into, unsigned flags) {
        char* text = nullptr;
        if (curl_url_get(parts.get(), which, &text, flags) != CURLUE_OK) {
            return false;
        }
        // The text belongs to libcurl, so it is copied before curl_free.
        into = QByteArray(text).toLower();
        curl_free(text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, origin.scheme, 0) || !part(CURLUPART_HOST, origin.host, 0) ||
        !part(CURLUPART_PORT, origin.port, CURLU_DEFAULT_PORT)) {
        return std::nullopt;
    }
    return origin;
}

// A header name by HTTP's token rule: blanks, colons and control characters fail, and so does an
// empty name.
bool IsToken(QByteArrayView name) {
    static constexpr QByteArrayView kSpecials = "!#$%&'*+-.^_`|~";
    for (const char c : name) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && !kSpecials.contains(c)) {
            return false;
        }
    }
    return !name.isEmpty();
}

// An HTTP proxy's URL for a host name or address (an IPv6 address gets its brackets). Whatever
// scheme the text may hold is then no scheme: only HTTP proxies are spoken.
QByteArray ProxyUrl(const QByteArray& host) {
    const bool bareIpv6 = host.contains(':') && !host.startsWith('[');
    return "http://" + (bareIpv6 ? '[' + host + ']' : host);
}

// The value sits beside its mutex because one thread may set it while another makes a transfer.
struct SharedUserAgent {
    std::mutex mutex;
    QByteArray value = "Corvana_version_check6";
};

SharedUserAgent& UserAgent() {
    static SharedUserAgent userAgent;
    return userAgent;
}

// The process's or the system's descriptor limit, or a lack of buffers or memory: failures that
// say nothing about the server.
bool IsOutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

void SetUserAgent(const QByteArray& value) {
    const std::lock_guard lock(UserAgent().mutex);
    UserAgent().value = value;
}

void SetAdditionalCaCertificates(const QByteArray& pem) {
    const std::lock_guard lock(CaMutex());
    // The newline keeps the first added certificate off the bundle's last line should that line
    // lack its own. An empty pem clears the bundle, and configure() then leaves libcurl's default
    // in place.
    CaBundle() = pem.isEmpty() ? QByteArray() : SystemCaBundle() + '\n' + pem;
}

// An absent header and one with an empty value look the same to the caller.
QByteArray HttpResponse::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool HttpTransfer::IsAllowedRequestHeader(const HttpHeader& header) {
    static constexpr QByteArrayView kFramed[] = {
        "Host", "Content-Length", "Transfer-Encoding", "Connection", "Accept-Encoding",
        "TE",   "Upgrade",        "Proxy-Connection"};
    for (const QByteArrayView framed : kFramed) {
        if (framed.compare(header.first, Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    // A line break in a value would end the header and begin another one; a NUL would cut it
    // short, since the line is passed to libcurl as a C string.
    return IsToken(header.first) && !header.second.contains('\r') &&
           !header.second.contains('\n') && !header.second.contains('\0');
}

// The listener and the response are held by reference and must outlive the transfer. The URL is
// copied, because redirects are compared with it long after the request may be gone.
HttpTransfer::HttpTransfer(Listener& listener, const Request& request, HttpResponse& response)
    : listener_(listener),
      response_(response),
      easy_(curl_easy_init()),
      url_(request.url),
      maxBodySize_(request.maxBodySize),
      lastActivity_(std::chrono::steady_clock::now()) {
    if (easy_ == nullptr) {
        throw Exception(QStringLiteral("libcurl could not make a transfer"));
    }
    configure(request);
}

HttpTransfer::~HttpTransfer() {
    // The handle goes first: libcurl does not copy the header list, so the list must live as long
    // as the handle may use it.
    curl_easy_cleanup(easy_);
    curl_slist_free_all(requestHeaders_);
}

void HttpTransfer::configure(const Request& request) {
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.constData());
    // The transport finds its way from a finished handle back to this object through this pointer.
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    // Without this libcurl may use signals for timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl follows redirects by itself, but the header callback sees each one first, and
    // redirectAllowed() can end the transfer there.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    // curl_easy_setopt is variadic and reads a long here, so the constant must have that type.
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    {
        const std::lock_guard lock(UserAgent().mutex);
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, UserAgent().value.constData());  // copied
    }
    // Bodies stay as sent unless gzip was asked (text only: never archives or ranges, whose
    // bytes and offsets are the file's); libcurl checks Content-Length on the bytes as sent
    // and the body cap bounds the decoded ones, so a decompression bomb ends at the cap.
    if (request.acceptGzip) {
        curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");
        curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 1L);
    } else {
        curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &HttpTransfer::OnOpenSocket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    // A proxy's answer to CONNECT is not the server's response.
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // "" makes libcurl ignore http_proxy and no_proxy: direct means direct, and an explicit
    // proxy carries loopback hosts too.
    const QByteArray proxy = request.proxy.isEmpty() ? QByteArray() : ProxyUrl(request.proxy);
    curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
    if (!proxy.isEmpty()) {
        curl_easy_setopt(easy_, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(easy_, CURLOPT_PROXYPORT, static_cast<long>(request.proxyPort));
    }
    {
        // The lock is held until libcurl has copied the blob, so the bundle cannot change under
        // it.
        const std::lock_guard lock(CaMutex());
        if (!CaBundle().isEmpty()) {
            curl_blob blob{CaBundle().data(), static_cast<size_t>(CaBundle().size()),
                           CURL_BLOB_COPY};
            curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    setRequestHeaders(request.headers, request.acceptGzip);
}

void HttpTransfer::setRequestHeaders(const QList<HttpHeader>& headers, bool acceptGzip) {
    if (!acceptGzip) {
        // Said outright, because without the header a server may choose an encoding, and with
        // decoding off those bytes would reach the listener encoded. With gzip, libcurl writes the
        // header itself.
        requestHeaders_ = curl_slist_append(requestHeaders_, "Accept-Encoding: identity");
    }
    for (const auto& [name, value] : headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        requestHeaders_ = curl_slist_append(requestHeaders_, line.constData());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, requestHeaders_);
}

// libcurl hands over one whole header line per call, without a closing NUL. Returning anything but
// the line's length makes it fail the transfer, so 0 carries a refusal out.
size_t HttpTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<HttpTransfer*>(self);
    const size_t len = size * count;
    transfer.lastActivity_ = std::chrono::steady_clock::now();
    return transfer.headerLine(QByteArrayView(data, static_cast<qsizetype>(len))) ? len : 0;
}

size_t HttpTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->body(data, size * count);
}

curl_socket_t HttpTransfer::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto& transfer = *static_cast<HttpTransfer*>(self);
    // SOCK_CLOEXEC keeps the socket from being inherited by programs this process starts.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) {
        // Kept for end(), which prefers this errno to the one libcurl reports.
        transfer.socketErrno_ = errno;
        transfer.noResources_ = IsOutOfResources(errno);
        return CURL_SOCKET_BAD;
    }
    return fd;
}

// Sorts a line into block end, status line, folded line or header. After the final block the lines
// are trailers: they gather in block_ and never reach response_, while their bytes still count on
// top of the final block's.
bool HttpTransfer::headerLine(QByteArrayView line) {
    blockBytes_ += line.size();
    if (line == "\r\n" || line == "\n") {
        return headerBlockEnded();
    }
    // A status line opens a new block and drops what an interim answer left behind. Once the final
    // block is complete no further block can begin.
    if (!finalBlock_ && line.startsWith("HTTP/")) {
        // Eight blocks pass and the ninth stops the transfer: five redirects and the final answer
        // leave room for two interim ones.
        if (++blocks_ > kMaxHeaderBlocks) {
            return stop(Stop::HeadersTooLarge,
                        QStringLiteral("More than %1 header blocks arrived").arg(kMaxHeaderBlocks));
        }
        block_ = HttpResponse();
        blockBytes_ = line.size();
        return true;
    }
    // With 100 headers held, any further line is refused, a folded one included. The byte count
    // already holds the current line.
    if (block_.headers.size() >= kMaxHeaderLines || blockBytes_ > kMaxHeaderBytes) {
        return stop(Stop::HeadersTooLarge,
                    QStringLiteral("The response headers passed %1 lines or %2 bytes")
                        .arg(kMaxHeaderLines)
                        .arg(kMaxHeaderBytes));
    }
    const QByteArray text = line.toByteArray().trimmed();
    // The untrimmed line is tested, since trimming removed the leading blank that marks a fold. A
    // fold before any header is dropped.
    if (line.startsWith(' ') || line.startsWith('\t')) {
        if (!block_.headers.isEmpty()) {
            block_.headers.last().second += ' ' + text;  // an old-style folded line
        }
        return true;
    }
    const qsizetype colon = text.indexOf(':');
    block_.headers.append(
        colon < 0 ? HttpHeader{text, {}}
                  : HttpHeader{text.left(colon).trimmed(), text.mid(colon + 1).trimmed()});
    return true;
}

bool HttpTransfer::headerBlockEnded() {
    if (finalBlock_) {
        return true;  // the end of the trailers
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {
        return true;  // an interim answer: the response follows
    }
    block_.status = static_cast<int>(status);
    // Handed over before it is judged, so the caller can read the status and headers of a refused
    // answer too.
    response_ = std::move(block_);
    block_ = HttpResponse();
    // A 3xx answer without a Location, such as 304, cannot be followed and falls through to the
    // status error below.
    if (status >= 300 && status <= 399 && !response_.header("Location").isEmpty()) {
        return redirectAllowed();
    }
    if (status > 299) {
        return stop(Stop::Status, QStringLiteral("The server answered with status %1").arg(status));
    }
    finalBlock_ = true;
    return checkFraming();
}

// Refuses a response whose end could be read in more than one way. Two Content-Length lines of 10
// and 10 pass; 10 and 12, a value that is not a plain decimal, or any length beside chunked stop
// the transfer.
bool HttpTransfer::checkFraming() {
    chunked_ = response_.header("Transfer-Encoding").toLower().contains("chunked");
    std::optional<qint64> length;
    for (const auto& [name, value] : response_.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) {
            continue;
        }
        const std::optional<qint64> announced = ParseHttpDecimal(value);
        if (!announced || chunked_ || (length && *length != *announced)) {
            return stop(Stop::BadFraming,
                        QStringLiteral("The response's length is not clear: Content-Length %1")
                            .arg(QString::fromLatin1(value)));
        }
        length = announced;
    }
    // An early refusal, before any body is received. A response without a length gets past this,
    // and one sent as gzip may grow when decoded; both are bounded in body().
    if (length && *length > maxBodySize_) {
        return stop(Stop::BodyTooLarge,
                    QStringLiteral("The body announced (%1 bytes) is too large").arg(*length));
    }
    return true;
}

bool HttpTransfer::redirectAllowed() {
    const char* current = nullptr;
    // A relative Location is resolved against the URL that sent it, which after an earlier
    // redirect is no longer the first one.
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current);
    const QByteArray location = response_.header("Location");
    const std::optional<Origin> target = OriginOf(current ? current : url_.constData(), location);
    const std::optional<Origin> base = OriginOf(url_.constData());
    if (!target || !base || *target != *base) {
        return stop(Stop::Redirect,
                    QStringLiteral("The server redirected to another site: %1")
                        .arg(UrlForDisplay(QString::fromLatin1(location.left(200)))));
    }
    return true;
}

// Takes a piece whole, pauses, or refuses it. A piece is counted only once it is stored, because
// libcurl delivers a paused piece again.
size_t HttpTransfer::body(const char* data, size_t len) {
    lastActivity_ = std::chrono::steady_clock::now();
    if (!finalBlock_) {
        return len;  // the body of a redirect on the way is nobody's document
    }
    // received_ never exceeds the cap, so the difference cannot be negative. With a cap of 100 and
    // 90 received, 10 more bytes pass and 11 stop the transfer.
    if (static_cast<qint64>(len) > maxBodySize_ - received_) {
        stop(Stop::BodyTooLarge, QStringLiteral("The body grew past %1 bytes").arg(maxBodySize_));
        return 0;
    }
    // An empty buffer takes a piece of any size; otherwise one larger than the limit could never
    // be delivered. With 120 KiB waiting, a 16 KiB piece pauses the transfer.
    if (!pending_.isEmpty() && pending_.size() + static_cast<qsizetype>(len) > kPendingLimit) {
        paused_ = true;  // the listener has enough to take; libcurl keeps this piece
        return CURL_WRITEFUNC_PAUSE;
    }
    // No capacity means that takeBody() carried the buffer off, or that this is the first piece.
    if (pending_.capacity() == 0 && transport_ != nullptr) {
        pending_ = transport_->takeBodyBuffer();
    }
    pending_.append(data, static_cast<qsizetype>(len));
    received_ += static_cast<qint64>(len);
    if (transport_ != nullptr) {
        transport_->markProgressed(*this);
    }
    return len;
}

QByteArray HttpTransfer::takeBody() {
    // What stays behind has no capacity, which makes body() fetch another buffer for the next
    // piece.
    return std::exchange(pending_, QByteArray());
}

// The caller should move its buffer in: a copy kept elsewhere makes it shared, and it is then not
// reused.
void HttpTransfer::giveBack(QByteArray buffer) {
    // Not when the taker still shares it.
    if (transport_ != nullptr && buffer.isDetached()) {
        transport_->keepBodyBuffer(std::move(buffer));
    }
}

// The first reason stays, whatever fails after it. The result is false so that callers can refuse
// and return in one statement.
bool HttpTransfer::stop(Stop why, const QString& text) {
    if (stop_ == Stop::None) {
        stop_ = why;
        stopText_ = text;
    }
    return false;
}

void HttpTransfer::end(CURLcode code) {
    ended_ = true;
    // Our own reason goes first, since libcurl knows a callback's refusal only as a failed write.
    // Returning here leaves documentArrived_ false.
    if (stop_ != Stop::None) {
        // Indexed by Stop, so the order must follow the enum. The zeros stand for None and Status,
        // which are not looked up here.
        static constexpr quint16 kStopNumbers[] = {0, httpErrBodyTooLarge, httpErrHeadersTooLarge,
                                                   0, httpErrRedirect,     httpErrBadFraming};
        errorNumber_ = stop_ == Stop::Status ? static_cast<quint16>(response_.status)
                                             : kStopNumbers[static_cast<int>(stop_)];
        errorText_ = stopText_;
        return;
    }
    long osErrno = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
    long connectStatus = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    // The buffer's text is more exact than the general words for the code, but libcurl does not
    // fill it for every failure.
    errorText_ = code == CURLE_OK          ? QString()
                 : errorBuffer_[0] != '\0' ? QString::fromLocal8Bit(errorBuffer_)
                                           : QString::fromLatin1(curl_easy_strerror(code));
    if (code == CURLE_OK) {
        // Success without a complete 2xx header block leaves no document to deliver, so it counts
        // as a malformed answer.
        errorNumber_ = finalBlock_ ? quint16{httpErrNone} : quint16{httpErrBadFraming};
    } else if (code == CURLE_OUT_OF_MEMORY && !finalBlock_ && blocks_ > 0) {
        errorNumber_ = httpErrHeadersTooLarge;  // libcurl refuses a header line past 100 KiB
    } else if (connectStatus == 407) {
        errorNumber_ = 407;  // the proxy asks for a login, which is never sent
    } else if (connectStatus >= 300) {
        errorNumber_ = httpErrOther;  // the proxy refused the tunnel
    } else {
        errorNumber_ = CurlErrorNumber(
            CurlFailure{code, socketErrno_ ? socketErrno_ : int(osErrno), chunked_, noResources_});
    }
    // A body cut off halfway, by a reset for instance, still counts as arrived: its 2xx headers
    // were complete.
    documentArrived_ = finalBlock_ && errorNumber_ != httpErrBadFraming;
}

}  // namespace corvana
