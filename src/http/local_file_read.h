#pragma once

#include "http/http_transfer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>

#include <optional>

namespace corvana {

// A GET of a file:/// URL (a mirror of the site on a disk), answered as a plain web server
// answers it (LocalFileAnswer: 200, 206, 304, 416; 404 for no regular file there; 403 for one
// this user may not read) and its body read a piece per event-loop turn. At most kOpenLimit
// reads of a thread hold their file at once; the others wait in the order they were made,
// holding nothing.
class LocalFileRead {
public:
    // Told through the event loop, never inside a call of this class.
    class Listener {
    public:
        // The read got its slot: the last moment to ready the body's destination; then start.
        virtual void fileReadDue() = 0;
        // Body bytes are waiting (takeBody), or the read ended (ended()), or both.
        virtual void fileReadProgressed() = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr int kOpenLimit = 8;
    static constexpr qsizetype kPieceBytes = 256 * 1024;

    // The path on this machine that an encoded file URL names: no host (or "localhost"), no
    // query or fragment, and no segment that decodes to ".", ".." or holds a "/" or NUL, so
    // that a name percent-encoded into the URL stays inside its folder; nullopt otherwise.
    static std::optional<QByteArray> LocalPath(const QByteArray& encodedUrl);

    // Waits for a slot; fileReadDue follows through the event loop.
    explicit LocalFileRead(Listener& listener);
    // Gives its slot to the next read waiting; the listener hears nothing more.
    ~LocalFileRead();
    LocalFileRead(const LocalFileRead&) = delete;
    LocalFileRead& operator=(const LocalFileRead&) = delete;

    // Opens the file encodedUrl names and answers the request into response; a 2xx body then
    // arrives piece by piece, anything else ends the read; fileReadProgressed follows either way.
    // A body beyond maxBodySize ends it with 20001 before its headers.
    void start(const QByteArray& encodedUrl, const QList<HttpHeader>& requestHeaders,
               qint64 maxBodySize, HttpResponse& response);

    // The body bytes read since the last call.
    QByteArray takeBody();
    // Takes back takeBody's buffer once its bytes were used, for the next piece.
    void giveBack(QByteArray buffer);
    qint64 bodyReceived() const { return received_; }
    // Never: a piece is read only once the last one was taken.
    bool paused() const { return false; }
    // The answer is a 2xx: what follows is its body.
    bool headersComplete() const { return bodyFollows_; }
    bool ended() const { return ended_; }
    // The error number (0 = complete, else the answer's status or one of THttpError's) and its
    // description; valid once ended.
    quint16 errorNumber() const { return errorNumber_; }
    const QString& errorText() const { return errorText_; }
    // The whole 2xx body was read.
    bool documentArrived() const { return ended_ && bodyFollows_ && errorNumber_ == 0; }

private:
    void onTimer();
    void open(const QByteArray& encodedUrl, const QList<HttpHeader>& requestHeaders,
              qint64 maxBodySize, HttpResponse& response);
    void readPiece();
    void endWith(quint16 errorNumber, const QString& text);
    void takeSlot();

    Listener& listener_;
    QTimer timer_;
    bool holdsSlot_ = false;
    bool started_ = false;
    int fd_ = -1;
    QByteArray path_;
    qint64 position_ = 0;
    qint64 end_ = 0;
    QByteArray pending_;
    QByteArray spare_;
    qint64 received_ = 0;
    bool bodyFollows_ = false;
    bool ended_ = false;
    quint16 errorNumber_ = 0;
    QString errorText_;
};

}  // namespace corvana
