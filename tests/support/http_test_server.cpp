/*
 * Serves canned HTTP answers inside the test process, driven by Qt's event loop, which must run
 * for anything to be accepted or answered. Each connection has its own input buffer; onReadable
 * cuts complete header blocks out of it, finds the answer by path, narrows it to the asked range
 * if it serves ranges, and records the request. The answer then goes through answer, which may
 * hold it back, to send, which picks how its bytes are written. Delays, paced pieces and resets
 * are timers bound to the socket, so they lapse once it is deleted.
 */
#include "support/http_test_server.h"

#include "support/test_certificates.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace corvana::testing {

namespace {

QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 416:
            return "Range Not Satisfiable";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

bool HasHeader(const QList<HttpTestServer::Header>& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QByteArray HeaderBlock(const HttpTestServer::Response& response) {
    QByteArray block = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                       ReasonPhrase(response.status) + "\r\n";
    for (const auto& [key, value] : response.headers) {
        block += key + ": " + value + "\r\n";
    }
    // The length is that of the whole body, even when send cuts it later, so the client can tell
    // that a cut answer is short. Without a length, only the close marks the end of the body.
    if (response.announceLength && !HasHeader(response.headers, "Content-Length")) {
        block += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    return block + "\r\n";
}

// Closing with a zero linger time sends RST instead of FIN.
void Reset(QTcpSocket* socket) {
    const linger hard{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                 sizeof hard);
    // Unlike disconnectFromHost, abort does not wait for unwritten bytes: it closes the descriptor
    // at once, and the linger option set above acts on that close.
    socket->abort();
}

// Hands out sockets that speak TLS; their readyRead carries the plain text.
class TlsServer final : public QTcpServer {
public:
    explicit TlsServer(const ServerIdentity& identity) : identity_(identity) {}

protected:
    // QTcpServer's own version would make a plain QTcpSocket. This one makes the encrypted socket
    // and must queue it itself, or nextPendingConnection would never hand it out.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        socket->setLocalCertificate(identity_.certificate);
        socket->setPrivateKey(identity_.key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // A client that refuses the certificate ends the handshake: nothing more to do.
        connect(socket, &QSslSocket::errorOccurred, socket, &QObject::deleteLater);
        socket->startServerEncryption();
        // Queued before the handshake is over. That is enough, because readyRead comes only with
        // decrypted bytes, so the rest of the server needs no TLS case.
        addPendingConnection(socket);
    }

private:
    ServerIdentity identity_;
};

QByteArray HeaderValue(const QList<HttpTestServer::Header>& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Bytes [first, end) of a body of size bytes that a Range value asks for; nothing when it is
// not one range of the forms served; first == end == -1 when past the end.
std::optional<std::pair<qint64, qint64>> AskedRange(const QByteArray& value, qint64 size) {
    // A comma means several ranges, which are not served; the caller then sends the whole body.
    if (!value.startsWith("bytes=") || value.contains(',')) {
        return std::nullopt;
    }
    const QByteArray rangeText = value.mid(6);
    const qsizetype dash = rangeText.indexOf('-');
    if (dash < 0) {
        return std::nullopt;
    }
    bool firstOk = false, lastOk = false;
    // With a size of 10, "bytes=2-5" gives [2, 6), "bytes=4-" gives [4, 10), "bytes=2-50" gives
    // [2, 10) and "bytes=-3" gives [7, 10). An empty side of the dash fails to parse, so each form
    // below checks only the flags it needs.
    const qint64 first = rangeText.left(dash).toLongLong(&firstOk);
    const qint64 last = rangeText.mid(dash + 1).toLongLong(&lastOk);
    if (dash == 0) {
        // Here last is a count from the end. One larger than the body is held at 0, so "bytes=-50"
        // of 10 bytes gives all of them.
        return lastOk && last > 0
                   ? std::make_optional(std::pair{std::max<qint64>(size - last, 0), size})
                   : std::nullopt;
    }
    // Text after the dash must be a number no smaller than first; "bytes=5-2" is refused as a
    // form, not as past the end.
    if (!firstOk || (dash + 1 < rangeText.size() && (!lastOk || last < first))) {
        return std::nullopt;
    }
    // Tested after the form, so a malformed range never leads to a 416. In an empty body even
    // first = 0 is past the end.
    if (first >= size) {
        return std::pair<qint64, qint64>{-1, -1};
    }
    return std::pair{first, dash + 1 < rangeText.size() ? std::min(last + 1, size) : size};
}

HttpTestServer::Request ParseRequest(const QByteArray& block) {
    HttpTestServer::Request request;
    const QList<QByteArray> lines = block.split('\n');
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off. value() gives an
    // empty text for a missing word, so a garbled request line yields empty fields instead of an
    // index out of range.
    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    request.method = words.value(0);
    request.target = words.value(1);
    const QUrl url =
        request.target.startsWith('/')
            ? QUrl(QStringLiteral("http://localhost") + QString::fromLatin1(request.target))
            : QUrl(QString::fromLatin1(request.target));
    request.path = url.path();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon or without a name before it are dropped. Only the first colon
        // splits, so "Host: localhost:80" keeps its port in the value.
        if (colon > 0) {
            request.headers.append(
                {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
    }
    return request;
}

}  // namespace

QByteArray HttpTestServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

HttpTestServer::HttpTestServer(QObject* parent)
    : QObject(parent), server_(std::make_unique<QTcpServer>()) {
    connect(server_.get(), &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

bool HttpTestServer::listen() {
    // Hundreds of clients may connect at once.
    server_->setListenBacklogSize(1024);
    server_->setMaxPendingConnections(1024);
    // Port 0 lets the system choose, so the number can be read only after this call.
    const bool listening = server_->listen(QHostAddress::LocalHost, 0);
    port_ = server_->serverPort();
    return listening;
}

bool HttpTestServer::listenTls(const ServerIdentity& identity) {
    // The plain server from the constructor is destroyed here and its newConnection link goes with
    // it, so the new server must be connected again before it listens.
    server_ = std::make_unique<TlsServer>(identity);
    scheme_ = QStringLiteral("https");
    connect(server_.get(), &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
    return listen();
}

QString HttpTestServer::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme_).arg(port()).arg(path);
}

void HttpTestServer::setResponse(const QString& path, Response response) {
    responses_.insert(path, std::move(response));
}

HttpTestServer::Response HttpTestServer::rangeAnswer(const Request& request, Response response) {
    const QByteArray range = request.header("Range");
    const QByteArray ifRange = request.header("If-Range");
    // ETag comes before Last-Modified, and If-Range must equal the chosen one byte for byte. If
    // the response has neither, any non-empty If-Range brings the whole body.
    QByteArray validator = HeaderValue(response.headers, "ETag");
    if (validator.isEmpty()) {
        validator = HeaderValue(response.headers, "Last-Modified");
    }
    const auto asked = AskedRange(range, response.body.size());
    if (range.isEmpty() || !asked || (!ifRange.isEmpty() && ifRange != validator)) {
        return response;
    }
    const qint64 size = response.body.size();
    if (asked->first < 0) {
        response.status = 416;
        response.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        response.body.clear();
        // A cut, stall or pace set for the body must not spoil the 416, which has none.
        response.behaviour = Behaviour::Answer;
        return response;
    }
    response.status = 206;
    // The end turns from exclusive to inclusive: [2, 6) of 10 bytes reads "bytes 2-5/10".
    response.headers.append({"Content-Range", "bytes " + QByteArray::number(asked->first) + '-' +
                                                  QByteArray::number(asked->second - 1) + '/' +
                                                  QByteArray::number(size)});
    // HeaderBlock counts this shortened body, so the added Content-Length is that of the part: 4
    // for [2, 6).
    response.body = response.body.mid(asked->first, asked->second - asked->first);
    return response;
}

QByteArray HttpTestServer::onTheWire(const Response& response) {
    return HeaderBlock(response) + response.body;
}

HttpTestServer::Response HttpTestServer::ok(QByteArray body, QByteArray contentType) {
    Response response;
    response.headers.append({"Content-Type", std::move(contentType)});
    response.body = std::move(body);
    return response;
}

void HttpTestServer::onNewConnection() {
    // Takes every waiting connection, as more than one may be queued by the time this runs.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++connections_;
        // The lambda below owns the buffer, so a request that arrives in several reads is pieced
        // together and never mixes with another connection's.
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, pending] { onReadable(socket, *pending); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++closed_; });
        // Deletion waits for the event loop, because the socket is still emitting its own signal
        // here.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpTestServer::onReadable(QTcpSocket* socket, QByteArray& pending) {
    pending += socket->readAll();
    // One read may bring several requests or only part of one. Complete blocks are answered in
    // order, and a partial one stays in pending for the next read.
    for (qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0; end = pending.indexOf("\r\n\r\n")) {
        Request request = ParseRequest(pending.left(end));
        pending.remove(0, end + 4);
        Response response;
        if (auto it = responses_.constFind(request.path); it != responses_.constEnd()) {
            // A copy, so narrowing it to a range leaves the stored answer whole for later
            // requests.
            response = *it;
        } else {
            response.status = 404;
            response.body = "no such page";
        }
        if (response.servesRanges) {
            response = rangeAnswer(request, std::move(response));
        }
        // The move empties request, so it comes after rangeAnswer has read it. It comes before
        // answer, so requests that are never answered are listed too.
        requests_.append(std::move(request));
        answer(socket, response);
    }
}

void HttpTestServer::answer(QTcpSocket* socket, const Response& response) {
    if (response.behaviour == Behaviour::NeverAnswer) {
        return;
    }
    if (response.delay.count() > 0) {
        // The response is captured by value, since the caller's copy is gone when the timer fires.
        QTimer::singleShot(response.delay, socket,
                           [this, socket, response] { send(socket, response); });
        return;
    }
    send(socket, response);
}

void HttpTestServer::send(QTcpSocket* socket, const Response& response) {
    // This switch takes the behaviours that write their own header lines or may cut inside them;
    // the others share the HeaderBlock written below it.
    switch (response.behaviour) {
        case Behaviour::EndlessHeaders:
            socket->write("HTTP/1.1 200 OK\r\n");
            sendWithoutEnd(socket, QByteArray("X-More: 0123456789abcdef\r\n").repeated(2048));
            return;
        case Behaviour::EndlessHeaderLine:
            socket->write("HTTP/1.1 200 OK\r\nX-Long: ");
            sendWithoutEnd(socket, QByteArray(64 * 1024, 'h'));
            return;
        case Behaviour::EndlessBody:
            socket->write(HeaderBlock(response));
            sendWithoutEnd(socket, QByteArray(64 * 1024, 'b'));
            return;
        case Behaviour::CloseAtByte:
        case Behaviour::ResetAtByte:
            // The count starts at the status line, so the cut can fall in the headers: cutAfter =
            // 5 sends just "HTTP/". The mid-body behaviours count from the first body byte.
            sendCut(socket, (HeaderBlock(response) + response.body).left(response.cutAfter),
                    response.behaviour == Behaviour::ResetAtByte);
            return;
        default:
            break;
    }
    socket->write(HeaderBlock(response));
    switch (response.behaviour) {
        case Behaviour::Answer:
            socket->write(response.body);
            break;
        case Behaviour::ResetMidBody:
            sendCut(socket, response.body.left(response.cutAfter), true);
            break;
        case Behaviour::CloseMidBody:
            socket->write(response.body.left(response.cutAfter));
            socket->disconnectFromHost();
            break;
        case Behaviour::HeadersThenStall:
            // The connection stays open, so a client that was told the full length goes on waiting
            // for the rest.
            socket->write(response.body.left(response.cutAfter));
            break;
        case Behaviour::Paced:
            // At least one byte a piece: with 0 the rest would never shrink and the timers never
            // end.
            sendPaced(socket, response.body, std::max<qsizetype>(response.cutAfter, 1),
                      response.pace);
            return;
        default:
            break;
    }
    socket->flush();
}

void HttpTestServer::sendPaced(QTcpSocket* socket, QByteArray rest, qsizetype pieceSize,
                               std::chrono::milliseconds pace) {
    // The first piece goes out at once and each timer sends the next: 10 bytes in pieces of 4 go
    // as 4, 4 and 2, with two waits.
    socket->write(rest.left(pieceSize));
    socket->flush();
    rest.remove(0, std::min(pieceSize, rest.size()));
    if (rest.isEmpty()) {
        return;
    }
    QTimer::singleShot(pace, socket, [this, socket, rest, pieceSize, pace] {
        // The peer may have hung up during the wait, while the socket still awaits its deletion.
        if (socket->state() == QAbstractSocket::ConnectedState) {
            sendPaced(socket, rest, pieceSize, pace);
        }
    });
}

void HttpTestServer::sendCut(QTcpSocket* socket, const QByteArray& bytes, bool reset) {
    socket->write(bytes);
    socket->flush();
    if (!reset) {
        // An orderly close still writes out whatever flush left behind.
        socket->disconnectFromHost();
        return;
    }
    // Let the client read what was sent before the reset discards it.
    QTimer::singleShot(std::chrono::milliseconds(50), socket, [socket] { Reset(socket); });
}

void HttpTestServer::sendWithoutEnd(QTcpSocket* socket, QByteArray piece) {
    // Refilled as the peer drains it, so the server itself holds little.
    constexpr qint64 kInFlight = 1024 * 1024;
    // Each write raises bytesWritten until the limit stops the loop: with pieces of 64 KiB, 16 of
    // them fill an empty buffer to 1 MiB.
    auto refill = [socket, piece] {
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < kInFlight) {
            socket->write(piece);
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

}  // namespace corvana::testing
