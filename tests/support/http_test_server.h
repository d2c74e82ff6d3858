#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <memory>
#include <utility>

class QTcpSocket;

namespace corvana::testing {

struct ServerIdentity;

// In-process HTTP/1.1 server on 127.0.0.1 with canned answers per path, for tests that need a
// real socket peer. Answers GETs (request bodies are not read); keeps connections alive.
class HttpTestServer : public QObject {
    Q_OBJECT

public:
    enum class Behaviour {
        Answer,             // status line, headers, whole body
        HeadersThenStall,   // status line, headers and cutAfter body bytes, then silence
        ResetMidBody,       // headers and cutAfter body bytes, then a TCP reset
        CloseMidBody,       // headers and cutAfter body bytes, then an orderly close
                            // (with neither length nor chunks: the whole body, then close)
        NeverAnswer,        // read the request, say nothing
        EndlessBody,        // headers, then body bytes without end while the peer reads
        EndlessHeaders,     // status line, then header lines without end
        EndlessHeaderLine,  // status line, then one header line that never ends
        Paced,              // headers, then the body cutAfter bytes at a time, one piece per pace
        CloseAtByte,        // the whole answer cut after cutAfter bytes, then an orderly close
        ResetAtByte,        // the whole answer cut after cutAfter bytes, then a TCP reset
    };
    using Header = std::pair<QByteArray, QByteArray>;

    struct Response {
        int status = 200;
        QList<Header> headers;  // Content-Length is added unless given here
        QByteArray body;
        std::chrono::milliseconds delay{0};  // before anything is sent
        Behaviour behaviour = Behaviour::Answer;
        qsizetype cutAfter = 0;
        std::chrono::milliseconds pace{0};  // Paced: between two pieces of the body
        bool announceLength = true;         // add Content-Length when headers lack it
        // A request's single Range ("bytes=A-", "bytes=A-B", "bytes=-N") is answered 206 with
        // its Content-Range, or 416 past the end, when it has no If-Range or one equal to the
        // ETag (else Last-Modified) in headers; otherwise the whole body with status. The
        // behaviour and cutAfter then apply to the answer's part.
        bool servesRanges = false;
    };

    struct Request {
        QByteArray method;
        QByteArray target;  // as sent: absolute when it came through a proxy
        QString path;       // the target's path, without query
        QList<Header> headers;
        // The first header of that name (ignoring case); empty when absent.
        QByteArray header(const QByteArray& name) const;
    };

    explicit HttpTestServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 on a free port; false when that fails.
    bool listen();
    // The same over TLS with this certificate and key (the peer is not asked for one).
    bool listenTls(const ServerIdentity& identity);
    quint16 port() const { return port_; }
    // Accepts no more connections (new ones are refused); open ones go on.
    void stopListening() { server_->close(); }
    // "http://127.0.0.1:<port>" (https after listenTls) followed by path.
    QString url(const QString& path) const;

    // The answer for path; a path without one gets 404 "no such page".
    void setResponse(const QString& path, Response response);
    // The answer to request when response serves ranges (see Response::servesRanges).
    static Response rangeAnswer(const Request& request, Response response);
    // The bytes that Behaviour::Answer sends for response.
    static QByteArray onTheWire(const Response& response);
    // 200 with body and the given Content-Type.
    static Response ok(QByteArray body, QByteArray contentType = "text/html");

    // Every request whose header block arrived, in arrival order.
    const QList<Request>& requests() const { return requests_; }
    // Number of connections accepted so far.
    int connectionCount() const { return connections_; }
    // Number of those that have ended (closed by either side).
    int closedCount() const { return closed_; }

private:
    void onNewConnection();
    void onReadable(QTcpSocket* socket, QByteArray& pending);
    void answer(QTcpSocket* socket, const Response& response);
    void send(QTcpSocket* socket, const Response& response);
    void sendCut(QTcpSocket* socket, const QByteArray& bytes, bool reset);
    void sendWithoutEnd(QTcpSocket* socket, QByteArray piece);
    void sendPaced(QTcpSocket* socket, QByteArray rest, qsizetype pieceSize,
                   std::chrono::milliseconds pace);

    std::unique_ptr<QTcpServer> server_;
    QString scheme_ = QStringLiteral("http");
    quint16 port_ = 0;  // kept when listening stops
    QHash<QString, Response> responses_;
    QList<Request> requests_;
    int connections_ = 0;
    int closed_ = 0;
};

}  // namespace corvana::testing
