/*
 * Runs one HTTP GET at a time on top of Qt's network classes and reports it through handler
 * callbacks. GetASync starts the reply and an inactivity timer that incoming data and headers
 * restart; chunks go first to RcvdStream and then to OnDocData. A request ends by finishing, by
 * timing out, by a failed write or through Abort; the reply is released first and the closing
 * events are queued after that. Handlers may delete the client while it is calling them, so the
 * code after such a call checks for that before it touches a member.
 */
#include "platform/THttpCli.h"

#include "platform/errors.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QUrl>

namespace corvana {

namespace {

bool IsHttpStatusError(QNetworkReply::NetworkError error) {
    // Qt turns 4xx/5xx answers into these; for us the transfer still completed.
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

}  // namespace

// Maps Qt's error to the client's own numbers. A 404 answer counts as a completed transfer and
// gives httpErrNone, but only if a response was received; otherwise the same error gives
// httpErrOther.
quint16 HttpErrorNumber(QNetworkReply::NetworkError error, bool httpResponseReceived) {
    switch (error) {
        case QNetworkReply::NoError:
            return httpErrNone;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
            return httpErrRefused;
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyNotFoundError:
            return httpErrHostNotFound;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return httpErrTimedOut;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
            return httpErrReset;
        case QNetworkReply::OperationCanceledError:
            return httpErrAborted;
        default:
            break;
    }
    if (httpResponseReceived && IsHttpStatusError(error)) {
        return httpErrNone;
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
        // Disconnected first, because abort emits finished at once and would call into an object
        // being destroyed.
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
    connect(reply_, &QNetworkReply::readyRead, this, &THttpCli::onReadyRead);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &THttpCli::onMetaData);
    connect(reply_, &QNetworkReply::finished, this, &THttpCli::onFinished);
    inactivity_.start();
    if (reply_->isFinished()) {
        // Finished before we listened: the events still come through the event loop.
        QMetaObject::invokeMethod(this, &THttpCli::onFinished, Qt::QueuedConnection);
    }
}

// Does nothing once the reply is released. Otherwise the closing event is queued, so it comes
// after Abort has returned.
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
    // A port text that is no number up to 65535 becomes port 0.
    manager_->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, Proxy, ProxyPort.trimmed().toUShort()));
}

void THttpCli::onMetaData() {
    if (!reply_) {
        return;
    }
    inactivity_.start();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        statusCode_ = status.toInt();
        contentType_ = reply_->rawHeader("Content-Type");
    }
}

void THttpCli::onReadyRead() {
    if (!reply_) {
        return;
    }
    inactivity_.start();
    const QByteArray chunk = reply_->readAll();
    if (!chunk.isEmpty()) {
        deliverData(chunk);
    }
}

void THttpCli::onFinished() {
    // The signal and the call queued by GetASync may both arrive; the later one finds no reply, or
    // one that is still running, and leaves.
    if (!reply_ || !reply_->isFinished()) {
        return;
    }
    onMetaData();
    // Must follow onMetaData, which restarts the timer.
    inactivity_.stop();
    const QByteArray rest = reply_->readAll();
    const bool responseReceived =
        reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
    QNetworkReply::NetworkError error = reply_->error();
    // With 1000 bytes announced, 600 delivered and 300 in rest, 900 is short of 1000, and the
    // request ends with httpErrReset instead of success.
    if (error == QNetworkReply::NoError && announced.isValid() &&
        received_ + rest.size() < announced.toLongLong()) {
        // Qt can miss a reset that arrives with data still unread.
        error = QNetworkReply::RemoteHostClosedError;
        errorString_ = QStringLiteral("Connection closed before the whole body arrived");
    }
    if (errorString_.isEmpty() && error != QNetworkReply::NoError) {
        errorString_ = reply_->errorString();
    }
    releaseReply();
    pendingDone_ = true;
    // False means that the client is gone or that a failed write has already queued its own
    // ending, so nothing more may be done here.
    if (!rest.isEmpty() && !deliverData(rest)) {
        return;
    }
    finishLater(httpGET, HttpErrorNumber(error, responseReceived), responseReceived);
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

bool THttpCli::deliverData(const QByteArray& chunk) {
    received_ += chunk.size();
    if (RcvdStream && RcvdStream->write(chunk) != chunk.size()) {
        errorString_ =
            QStringLiteral("Couldn't store the received data: %1").arg(RcvdStream->errorString());
        // onFinished has already released the reply when it delivers the rest; onReadyRead has
        // not.
        if (reply_) {
            releaseReply();
        }
        finishLater(httpGET, httpErrAborted, false);
        return false;
    }
    const bool running = reply_ != nullptr;
    // Also false when the handler ended a request that was running. After a deletion the && stops
    // before reply_ is read.
    return dispatch(OnDocData, this, chunk.constData(), static_cast<qint64>(chunk.size())) &&
           (!running || reply_ != nullptr);
}

void THttpCli::finishLater(THttpRequest rqType, quint16 errCode, bool documentEnded) {
    pendingDone_ = true;
    // Queued with this as context, so the call is dropped if the client is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [this, rqType, errCode, documentEnded] {
            if (documentEnded && !dispatch(OnDocEnd, this)) {
                return;
            }
            // Still set during OnDocEnd and cleared before OnRequestDone, so the request no longer
            // counts as pending there.
            pendingDone_ = false;
            dispatch(OnRequestDone, this, rqType, errCode);
        },
        Qt::QueuedConnection);
}

// Callers make sure that reply_ is set. It is cleared and disconnected before abort, whose
// finished signal would otherwise reach onFinished again.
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
    // Tells the destructor that a handler is on the stack.
    ++dispatching_;
    try {
        call(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        // Nothing may leave a Qt slot; the request goes on.
        qWarning("Error in an HTTP event handler: %s", e.what());
    } catch (...) {
        qWarning("Unknown error in an HTTP event handler");
    }
    // A handler that deleted the client took the counter with it, so the decrement must be
    // skipped.
    if (!self) {
        return false;
    }
    --dispatching_;
    return true;
}

}  // namespace corvana
