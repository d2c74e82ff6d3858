/*
 * Runs one GET at a time and turns what a network transfer or a local file read brings into
 * handler calls. GetASync only queues the request; transferDue or fileReadDue starts it when its
 * turn comes, and progressed then passes headers, body and end on, in that order. Endings go
 * through finishLater, which posts the closing events to the event loop. A handler may destroy the
 * client, so code after a dispatch checks its result before touching a member.
 */
#include "http/THttpCli.h"

#include "core/errors.h"
#include "core/url_display.h"
#include "http/http_error_words.h"
#include "http/http_transport.h"

#include <QIODevice>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <type_traits>

namespace corvana {

THttpCli::THttpCli(QObject* parent) : QObject(parent) {
    // Single shot because onInactive rearms it for the time left; speedCheck_ repeats, timing one
    // window after another.
    inactivity_.setSingleShot(true);
    connect(&inactivity_, &QTimer::timeout, this, &THttpCli::onInactive);
    connect(&speedCheck_, &QTimer::timeout, this, &THttpCli::onSpeedCheck);
}

THttpCli::~THttpCli() {
    inactivity_.stop();
    // A queued file: request has no place in the transport, and transport_ may still be null then.
    if (queued_ && !fileRead_) {
        transport_->withdraw(*this);
    }
    if (transfer_) {
        transport_->cancel(*transfer_);
    }
}

void THttpCli::setInactivityTimeout(std::chrono::milliseconds timeout) {
    inactivityTimeout_ = timeout;
}

void THttpCli::setSpeedFloor(SpeedFloor floor) {
    speedFloor_ = floor;
}

HttpClientSettings THttpCli::settings() const {
    return {Proxy, ProxyPort, inactivityTimeout_, speedFloor_};
}

void THttpCli::applySettings(const HttpClientSettings& settings) {
    Proxy = settings.proxy;
    ProxyPort = settings.proxyPort;
    inactivityTimeout_ = settings.inactivityTimeout;
    speedFloor_ = settings.speedFloor;
}

void THttpCli::GetASync() {
    if (Busy()) {
        throw Exception(QStringLiteral("The HTTP client is busy with %1").arg(UrlForDisplay(URL)));
    }
    if (const QString refused = refusedHeader(); !refused.isEmpty()) {
        throw Exception(refused);
    }
    // Reset only after both checks, so that a refused call leaves the last response and error
    // texts readable.
    response_ = HttpResponse();
    errorString_.clear();
    errorWords_.clear();
    bodyCut_ = false;
    headersTold_ = false;
    // Set before submit, which may call transferDue at once when a slot is free; set afterwards,
    // it would stay true and keep the client busy.
    queued_ = true;
    if (IsLocalSiteUrl(URL)) {
        LocalFileRead::Listener& listener = *this;
        fileRead_ = std::make_unique<LocalFileRead>(listener);
        return;
    }
    if (!transport_) {
        transport_ = HttpTransport::ForThisThread();
    }
    transport_->submit(*this);
}

QString THttpCli::refusedHeader() const {
    for (const HttpHeader& header : RequestHeaders) {
        if (!HttpTransfer::IsAllowedRequestHeader(header)) {
            return QStringLiteral("Refused request header %1")
                .arg(QString::fromLatin1(header.first.left(100)));
        }
    }
    return {};
}

HttpTransfer* THttpCli::transferDue() {
    queued_ = false;
    if (OnStarting && !dispatchStarting()) {
        return nullptr;
    }
    HttpTransfer::Request request;
    // Encoded as Qt reads it: spaces and non-ASCII letters escaped, the host in ACE form.
    request.url = QUrl(URL, QUrl::TolerantMode).toEncoded();
    request.proxy = Proxy.trimmed().toUtf8();
    // Text that is no number or exceeds 65535 gives port 0, as "70000" does.
    request.proxyPort = ProxyPort.trimmed().toUShort();
    request.maxBodySize = MaxBodySize;
    request.headers = RequestHeaders;
    request.acceptGzip = AcceptCompressed;
    try {
        HttpTransfer::Listener& listener = *this;
        transfer_ = std::make_unique<HttpTransfer>(listener, request, response_);
    } catch (const Exception& e) {
        errorString_ = e.message();
        finishLater(httpGET, httpErrNoResources, false);
        return nullptr;
    }
    return transfer_.get();
}

// The starting handler's answer; a refusal, a throw or a refused header it set ends the
// request through the event loop.
bool THttpCli::dispatchStarting() {
    // Stays false when the handler throws, so a throw counts as a refusal.
    bool go = false;
    try {
        go = OnStarting(this);
    } catch (const std::exception& e) {
        qWarning("Error in an HTTP event handler: %s", e.what());
    }
    if (go) {
        // Checked again because the handler may have changed RequestHeaders since GetASync looked
        // at them.
        errorString_ = refusedHeader();
        if (errorString_.isEmpty()) {
            return true;
        }
        finishLater(httpGET, httpErrOther, false);
        return false;
    }
    if (errorString_.isEmpty()) {
        errorString_ = QStringLiteral("The request was given up before it started");
    }
    finishLater(httpGET, httpErrAborted, false);
    return false;
}

void THttpCli::fileReadDue() {
    queued_ = false;
    if (OnStarting && !dispatchStarting()) {
        fileRead_.reset();
        return;
    }
    // Encoded as for a transfer, so that a percent-encoded name decodes once.
    fileRead_->start(QUrl(URL, QUrl::TolerantMode).toEncoded(), RequestHeaders, MaxBodySize,
                     response_);
}

void THttpCli::fileReadProgressed() {
    progressed(fileRead_.get());
}

void THttpCli::Abort() {
    if (queued_) {
        queued_ = false;
        if (fileRead_) {
            fileRead_.reset();
        } else {
            transport_->withdraw(*this);
        }
        errorString_ = QStringLiteral("Operation canceled");
        finishLater(httpABORT, httpErrAborted, false);
        return;
    }
    // Also the way out when the request has ended but its done event is still posted, so no second
    // one follows.
    if (!transfer_ && !fileRead_) {
        return;
    }
    errorString_ = QStringLiteral("Operation canceled");
    errorWords_ = HttpErrorWords(httpErrAborted);
    releaseTransfer();
    finishLater(httpABORT, httpErrAborted, false);
}

void THttpCli::transferStarted() {
    // Started here rather than in GetASync, so that waiting for a slot counts against neither
    // bound.
    inactivity_.start(inactivityTimeout_);
    windowStartBytes_ = 0;
    if (speedFloor_.bytes > 0 && speedFloor_.window.count() > 0) {
        speedCheck_.start(speedFloor_.window);
    }
}

void THttpCli::transferProgressed() {
    progressed(transfer_.get());
}

// Tells the handlers what current brought; any of them may end it or start another request.
template <typename Source>
void THttpCli::progressed(Source* current) {
    if (!headersTold_ && current->headersComplete()) {
        headersTold_ = true;
        // The order matters: dispatch returns false when the handler destroyed the client, and
        // running reads its members. A handler that called Abort leaves current dangling, which
        // running detects by comparing addresses only.
        if (!dispatch(OnHeaders, this) || !running(current)) {
            return;
        }
    }
    QByteArray body = current->takeBody();
    if (!body.isEmpty() && !deliverData(body)) {
        return;
    }
    if (!running(current)) {
        return;
    }
    current->giveBack(std::move(body));
    // Looked at after the body is delivered, so the last bytes reach the handlers before the
    // request ends.
    if (current->ended()) {
        finish(*current);
    } else if (current->paused()) {
        if constexpr (std::is_same_v<Source, HttpTransfer>) {
            transport_->resume(*current);
        }
    }
}

bool THttpCli::deliverData(const QByteArray& data) {
    // A short write counts as a failure just as -1 does. The stream comes first, so OnDocData sees
    // bytes already stored; its pointer holds only during the call.
    if (RcvdStream && RcvdStream->write(data) != data.size()) {
        fail(httpErrAborted,
             QStringLiteral("Couldn't store the received data: %1").arg(RcvdStream->errorString()),
             {});
        return false;
    }
    return dispatch(OnDocData, this, data.constData(), qint64{data.size()});
}

template <typename Source>
void THttpCli::finish(Source& source) {
    // Everything needed is copied out first: releaseTransfer destroys source.
    const quint16 errCode = source.errorNumber();
    const bool documentEnded = source.documentArrived();
    errorString_ = source.errorText();
    errorWords_ = HttpErrorWords(errCode);
    bodyCut_ = errCode == httpErrReset && source.headersComplete();
    releaseTransfer();
    finishLater(httpGET, errCode, documentEnded);
}

void THttpCli::onInactive() {
    if (!transfer_) {
        return;
    }
    using namespace std::chrono;
    // Arriving bytes don't restart the timer; it is corrected when it fires. With a 60 s timeout
    // and the last bytes at 45 s, it fires at 60 s, finds 15 s idle, and is rearmed for 45 s, to
    // fire at 105 s.
    const auto idle = duration_cast<milliseconds>(steady_clock::now() - transfer_->lastActivity());
    if (idle < inactivityTimeout_) {
        inactivity_.start(inactivityTimeout_ - idle);  // bytes came meanwhile
        return;
    }
    fail(httpErrTimedOut,
         QStringLiteral("Nothing received for %1 s")
             .arg(duration<double>(inactivityTimeout_).count()),
         {});
}

void THttpCli::onSpeedCheck() {
    if (!transfer_) {
        speedCheck_.stop();
        return;
    }
    const qint64 bytes = transfer_->bodyReceived() - windowStartBytes_;
    windowStartBytes_ = transfer_->bodyReceived();
    // Transfers side by side share the line: a slow line that carries many is no dripping
    // server, so each is held to its share of the floor.
    const qint64 share = speedFloor_.bytes / std::max(1, transport_->running());
    // With the default floor of 122880 bytes and 4 transfers running, the share is 30720: a body
    // count going from 50000 to 90000 in a window brought 40000 and passes. The minimum of 1 still
    // ends a transfer that brought nothing when the division gives 0.
    if (bytes >= std::max<qint64>(1, share)) {
        return;  // the next window is timed on
    }
    const QString seconds =
        QString::number(std::chrono::duration<double>(speedFloor_.window).count());
    fail(httpErrTimedOut,
         QStringLiteral("Slower than %1 bytes in %2 s").arg(speedFloor_.bytes).arg(seconds),
         QStringLiteral("too slow: %1 bytes in %2 s").arg(bytes).arg(seconds));
}

// Ends the running request with errCode; words empty: the number's own.
void THttpCli::fail(quint16 errCode, const QString& description, const QString& words) {
    errorString_ = description;
    errorWords_ = words.isEmpty() ? HttpErrorWords(errCode) : words;
    releaseTransfer();
    finishLater(httpGET, errCode, false);
}

// Posts the ending, so that handlers never run inside GetASync or Abort. pendingDone_ keeps Busy
// true although the transfer is already released, and Qt drops the posted call if the client is
// destroyed first.
void THttpCli::finishLater(THttpRequest rqType, quint16 errCode, bool documentEnded) {
    pendingDone_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, rqType, errCode, documentEnded] {
            if (documentEnded && !dispatch(OnDocEnd, this)) {
                return;
            }
            // Cleared between the two events: GetASync still throws inside OnDocEnd, but
            // OnRequestDone may start the next request.
            pendingDone_ = false;
            dispatch(OnRequestDone, this, rqType, errCode);
        },
        Qt::QueuedConnection);
}

void THttpCli::releaseTransfer() {
    inactivity_.stop();
    speedCheck_.stop();
    fileRead_.reset();
    if (transfer_) {
        // The transport is told while the transfer still exists; only then is it destroyed.
        transport_->cancel(*transfer_);
        transfer_.reset();
    }
}

// Returns whether the client still exists, not whether the handler succeeded: a missing or
// throwing handler also gives true. After false, the caller must return without touching any
// member.
template <typename Handler, typename... Args>
bool THttpCli::dispatch(const Handler& handler, Args&&... args) {
    if (!handler) {
        return true;
    }
    const QPointer<THttpCli> self(this);
    const Handler call = handler;  // the handler may reassign or detach itself
    try {
        call(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        // Nothing may leave a Qt slot; the request goes on.
        qWarning("Error in an HTTP event handler: %s", e.what());
    } catch (...) {
        qWarning("Unknown error in an HTTP event handler");
    }
    return !self.isNull();
}

}  // namespace corvana
