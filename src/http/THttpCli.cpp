#include "http/THttpCli.h"

#include "core/errors.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

namespace corvana {

namespace {

bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

quint16 StatusErrorNumber(int status) {
    return status >= 100 && status <= 999 ? static_cast<quint16>(status) : quint16{httpErrOther};
}

// An HTTP/1 body that only the connection's end ends: Qt's socket layer reads a reset as that
// end, so such a body cannot be known complete.
bool EndsOnlyWithTheConnection(const QNetworkReply& reply, int status) {
    return status != 204 && status != 205 &&
           !reply.header(QNetworkRequest::ContentLengthHeader).isValid() &&
           !reply.rawHeader("Transfer-Encoding").toLower().contains("chunked") &&
           !reply.attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
}

// Qt goes on to the target of such an answer; the final response decides.
bool IsRedirectOnTheWay(int status, const QNetworkReply& reply) {
    return status >= 300 && status <= 399 && reply.hasRawHeader("Location");
}

// The socket-level failures keep the numbers the original client reported.
struct QtErrorNumber {
    QNetworkReply::NetworkError error;
    quint16 number;
};
constexpr QtErrorNumber kQtErrorNumbers[] = {
    {QNetworkReply::NoError, httpErrNone},
    {QNetworkReply::ConnectionRefusedError, httpErrRefused},
    {QNetworkReply::ProxyConnectionRefusedError, httpErrRefused},
    {QNetworkReply::HostNotFoundError, httpErrHostNotFound},
    {QNetworkReply::ProxyNotFoundError, httpErrHostNotFound},
    {QNetworkReply::TimeoutError, httpErrTimedOut},
    {QNetworkReply::ProxyTimeoutError, httpErrTimedOut},
    {QNetworkReply::RemoteHostClosedError, httpErrReset},
    {QNetworkReply::ProxyConnectionClosedError, httpErrReset},
    {QNetworkReply::OperationCanceledError, httpErrAborted},
    {QNetworkReply::SslHandshakeFailedError, httpErrTls},
};

}  // namespace

quint16 HttpErrorNumber(QNetworkReply::NetworkError error) {
    for (const QtErrorNumber& known : kQtErrorNumbers) {
        if (known.error == error) {
            return known.number;
        }
    }
    return httpErrOther;
}

THttpCli::THttpCli(QObject* parent)
    : QObject(parent), manager_(std::make_unique<QNetworkAccessManager>()) {
    inactivity_.setSingleShot(true);
    inactivity_.setInterval(kDefaultInactivityTimeout);
    connect(&inactivity_, &QTimer::timeout, this, &THttpCli::onInactive);
}

THttpCli::~THttpCli() {
    inactivity_.stop();
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->abort();
    }
    if (dispatching_ > 0) {
        // A handler up the stack released us from inside one of Qt's signals: Qt's objects
        // must outlive that signal.
        manager_.release()->deleteLater();
    }
}

void THttpCli::setInactivityTimeout(std::chrono::milliseconds timeout) {
    inactivity_.setInterval(timeout);
}

void THttpCli::GetASync() {
    if (Busy()) {
        throw Exception(QStringLiteral("The HTTP client is busy with %1").arg(URL));
    }
    statusCode_ = 0;
    contentType_.clear();
    errorString_.clear();
    configureProxy();
    QNetworkRequest request{QUrl(URL)};
    // Bodies arrive as sent, so that their length can be checked against Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    received_ = 0;
    reply_ = manager_->get(request);
    // Qt would otherwise keep reading off the socket into memory without limit.
    reply_->setReadBufferSize(kReadBufferSize);
    connect(reply_, &QNetworkReply::readyRead, this, &THttpCli::onReadyRead);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(false); });
    connect(reply_, &QNetworkReply::finished, this, &THttpCli::onFinished);
    inactivity_.start();
    if (reply_->isFinished()) {
        // Finished before we listened: the events still come through the event loop.
        QMetaObject::invokeMethod(this, &THttpCli::onFinished, Qt::QueuedConnection);
    }
}

void THttpCli::Abort() {
    if (!reply_) {
        return;
    }
    errorString_ = QStringLiteral("Operation canceled");
    releaseReply();
    finishLater(httpABORT, httpErrAborted, false);
}

void THttpCli::configureProxy() {
    if (Proxy.isEmpty()) {
        // Qt would otherwise follow http_proxy by itself.
        manager_->setProxy(QNetworkProxy::NoProxy);
        return;
    }
    manager_->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, Proxy, ProxyPort.trimmed().toUShort()));
}

bool THttpCli::onMetaData(bool final) {
    if (!reply_) {
        return false;
    }
    inactivity_.start();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return true;
    }
    statusCode_ = status.toInt();
    contentType_ = reply_->rawHeader("Content-Type");
    if (!IsSuccess(statusCode_)) {
        if (!final && IsRedirectOnTheWay(statusCode_, *reply_)) {
            return true;
        }
        failNow(StatusErrorNumber(statusCode_),
                QStringLiteral("The server answered with status %1").arg(statusCode_));
        return false;
    }
    const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > MaxBodySize) {
        failNow(httpErrBodyTooLarge, QStringLiteral("The body announced (%1 bytes) is too large")
                                         .arg(announced.toLongLong()));
        return false;
    }
    return true;
}

void THttpCli::onReadyRead() {
    if (reply_) {
        inactivity_.start();
        readAvailable();
    }
}

bool THttpCli::readAvailable() {
    // A buffer of its own: a handler's nested event loop may read again meanwhile. Sized to
    // what is there, since readyRead mostly comes for a few kilobytes.
    QByteArray chunk(reply_ ? std::clamp<qint64>(reply_->bytesAvailable(), 1, kReadBufferSize) : 1,
                     Qt::Uninitialized);
    while (reply_ && reply_->bytesAvailable() > 0) {
        const qint64 len = reply_->read(chunk.data(), chunk.size());
        if (len <= 0) {
            break;
        }
        if (!IsSuccess(statusCode_)) {
            continue;  // the body of a redirect on the way is nobody's document
        }
        if (len > MaxBodySize - received_) {
            failNow(httpErrBodyTooLarge,
                    QStringLiteral("The body grew past %1 bytes").arg(MaxBodySize));
            return false;
        }
        if (!deliverData(chunk.constData(), len)) {
            return false;
        }
    }
    return reply_ != nullptr;
}

void THttpCli::onFinished() {
    if (!reply_ || !reply_->isFinished() || !onMetaData(true) || !readAvailable()) {
        return;
    }
    const bool responseReceived =
        reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
    QNetworkReply::NetworkError error = reply_->error();
    if (error == QNetworkReply::NoError && announced.isValid() &&
        received_ < announced.toLongLong()) {
        // Qt can miss a reset that arrives with data still unread.
        error = QNetworkReply::RemoteHostClosedError;
        errorString_ = QStringLiteral("Connection closed before the whole body arrived");
    } else if (error == QNetworkReply::NoError && EndsOnlyWithTheConnection(*reply_, statusCode_)) {
        error = QNetworkReply::RemoteHostClosedError;
        errorString_ = QStringLiteral(
            "The body had no length and no chunks: a reset cannot be "
            "told from its end");
    }
    if (errorString_.isEmpty() && error != QNetworkReply::NoError) {
        errorString_ = reply_->errorString();
    }
    releaseReply();
    finishLater(httpGET, HttpErrorNumber(error), responseReceived);
}

void THttpCli::failNow(quint16 errCode, const QString& why) {
    errorString_ = why;
    releaseReply();
    finishLater(httpGET, errCode, false);
}

void THttpCli::onInactive() {
    if (!reply_) {
        return;
    }
    errorString_ =
        QStringLiteral("Nothing received for %1 s")
            .arg(std::chrono::duration<double>(inactivity_.intervalAsDuration()).count());
    releaseReply();
    finishLater(httpGET, httpErrTimedOut, false);
}

bool THttpCli::deliverData(const char* data, qint64 len) {
    received_ += len;
    if (RcvdStream && RcvdStream->write(data, len) != len) {
        errorString_ =
            QStringLiteral("Couldn't store the received data: %1").arg(RcvdStream->errorString());
        if (reply_) {
            releaseReply();
        }
        finishLater(httpGET, httpErrAborted, false);
        return false;
    }
    const bool running = reply_ != nullptr;
    return dispatch(OnDocData, this, data, len) && (!running || reply_ != nullptr);
}

void THttpCli::finishLater(THttpRequest rqType, quint16 errCode, bool documentEnded) {
    pendingDone_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, rqType, errCode, documentEnded] {
            if (documentEnded && !dispatch(OnDocEnd, this)) {
                return;
            }
            pendingDone_ = false;
            dispatch(OnRequestDone, this, rqType, errCode);
        },
        Qt::QueuedConnection);
}

void THttpCli::releaseReply() {
    inactivity_.stop();
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    // We may be inside one of its signals.
    reply->deleteLater();
}

template <typename Handler, typename... Args>
bool THttpCli::dispatch(const Handler& handler, Args&&... args) {
    if (!handler) {
        return true;
    }
    const QPointer<THttpCli> self(this);
    const Handler call = handler;  // the handler may reassign or detach itself
    ++dispatching_;
    try {
        call(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        // Nothing may leave a Qt slot; the request goes on.
        qWarning("Error in an HTTP event handler: %s", e.what());
    } catch (...) {
        qWarning("Unknown error in an HTTP event handler");
    }
    if (!self) {
        return false;
    }
    --dispatching_;
    return true;
}

}  // namespace corvana
