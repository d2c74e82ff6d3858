/*
 * Reads a local file for a GET in small steps driven by a zero-interval timer, so that the event
 * loop keeps running between pieces. A read first needs one of its thread's slots; the timer then
 * tells the listener it is due, and the listener calls start. That opens the file, lets
 * AnswerLocalFile choose status and byte span, and starts the timer again, whether or not the open
 * succeeded. Each later turn reads one piece and reports it, until the span is done or endWith
 * records an error. Destroying a read passes its slot on.
 */
#include "http/local_file_read.h"

#include "http/THttpCli.h"
#include "http/local_file_answer.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvana {

namespace {

// The reads of this thread that hold a file, and those waiting for a slot.
struct ReadSlots {
    int held = 0;
    std::deque<LocalFileRead*> waiting;
};

// One set of slots per thread, used without a lock: a read must be made and destroyed on the same
// thread, or its slot is returned to the wrong count.
ReadSlots& ThisThreadsSlots() {
    thread_local ReadSlots reads;
    return reads;
}

QByteArray TypeOf(const QByteArray& path) {
    const QByteArray lower = path.toLower();
    if (lower.endsWith(".htm") || lower.endsWith(".html")) {
        return "text/html";
    }
    return lower.endsWith(".zip") ? "application/zip" : "application/octet-stream";
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

std::optional<QByteArray> LocalFileRead::LocalPath(const QByteArray& encodedUrl) {
    if (encodedUrl.left(7).compare("file://", Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const QByteArrayView rest = QByteArrayView(encodedUrl).sliced(7);
    const qsizetype slash = rest.indexOf('/');
    // Only a literal "?" or "#" is refused; a name holding one can still be reached as %3F or %23.
    if (slash < 0 || rest.contains('?') || rest.contains('#')) {
        return std::nullopt;
    }
    const QByteArrayView host = rest.first(slash);
    if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) {
        return std::nullopt;  // another machine's file
    }
    QByteArray path;
    for (const QByteArray& segment : rest.sliced(slash + 1).toByteArray().split('/')) {
        const QByteArray name = QByteArray::fromPercentEncoding(segment);
        if (name == "." || name == ".." || name.contains('/') || name.contains('\0')) {
            return std::nullopt;
        }
        path += '/' + name;
    }
    return path;
}

LocalFileRead::LocalFileRead(Listener& listener) : listener_(listener) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { onTimer(); });
    ReadSlots& reads = ThisThreadsSlots();
    if (reads.held < kOpenLimit) {
        takeSlot();
    } else {
        reads.waiting.push_back(this);
    }
}

LocalFileRead::~LocalFileRead() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    ReadSlots& reads = ThisThreadsSlots();
    // A read that never got a slot was not counted in held; it must leave the queue, or a later
    // destructor would start a dangling pointer.
    if (!holdsSlot_) {
        std::erase(reads.waiting, this);
        return;
    }
    // The count drops before takeSlot raises it again, so a handover leaves held unchanged. The
    // next read only has its timer started here; its listener is called on a later turn.
    --reads.held;
    if (!reads.waiting.empty()) {
        LocalFileRead* next = reads.waiting.front();
        reads.waiting.pop_front();
        next->takeSlot();
    }
}

void LocalFileRead::takeSlot() {
    ++ThisThreadsSlots().held;
    holdsSlot_ = true;
    timer_.start();
}

// The listener may end this read inside either call: nothing of it is touched after them.
void LocalFileRead::onTimer() {
    if (!started_) {
        listener_.fileReadDue();
        return;
    }
    // A read that ended inside start still comes through here once, to tell its listener without
    // touching the file.
    if (!ended_) {
        readPiece();
    }
    listener_.fileReadProgressed();
}

void LocalFileRead::start(const QByteArray& encodedUrl, const QList<HttpHeader>& requestHeaders,
                          qint64 maxBodySize, HttpResponse& response) {
    // Set before the timer runs again, so that its next timeout reports progress instead of asking
    // for another start.
    started_ = true;
    open(encodedUrl, requestHeaders, maxBodySize, response);
    timer_.start();
}

void LocalFileRead::open(const QByteArray& encodedUrl, const QList<HttpHeader>& requestHeaders,
                         qint64 maxBodySize, HttpResponse& response) {
    const std::optional<QByteArray> path = LocalPath(encodedUrl);
    if (!path) {
        response.status = 400;
        return endWith(400, QStringLiteral("Not a file on this machine: %1")
                                .arg(QString::fromUtf8(encodedUrl.left(300))));
    }
    path_ = *path;
    // O_NONBLOCK: a FIFO put there must not hold the read; only a regular file is answered.
    fd_ = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat facts {};
    if (fd_ < 0 || ::fstat(fd_, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        // errno is saved before other calls can change it. Zero stands for a file that opened but
        // could not be examined or is not a regular one, which is answered with 404.
        const int error = fd_ < 0 ? errno : 0;
        const QString file = QString::fromUtf8(path_);
        // Running out of descriptors or memory says nothing about the file, so response.status is
        // left alone and only the error number tells.
        if (error == EMFILE || error == ENFILE || error == ENOMEM) {
            return endWith(httpErrNoResources,
                           QStringLiteral("Cannot open %1: %2").arg(file, ErrnoText(error)));
        }
        response.status = error == EACCES || error == EPERM ? 403 : 404;
        return endWith(response.status,
                       error != 0 ? QStringLiteral("Cannot open %1: %2").arg(file, ErrnoText(error))
                                  : QStringLiteral("No regular file at %1").arg(file));
    }
    // The facts come from the open descriptor, not the path, so they describe the same file that
    // pread reads even if another is renamed into its place.
    const LocalFileAnswer answer =
        AnswerLocalFile({.size = facts.st_size,
                         .modified = QDateTime::fromSecsSinceEpoch(facts.st_mtim.tv_sec, Qt::UTC),
                         .nanoseconds = facts.st_mtim.tv_nsec,
                         .inode = facts.st_ino},
                        TypeOf(path_), requestHeaders);
    response.status = answer.status;
    response.headers = answer.headers;
    if (answer.status < 200 || answer.status > 299) {
        return endWith(answer.status,
                       QStringLiteral("The file answered with status %1").arg(answer.status));
    }
    // The limit applies to the bytes to be sent, not to the file: a small range of a huge file
    // passes. bodyFollows_ is still false here, so headersComplete stays false.
    if (answer.bodyEnd - answer.bodyStart > maxBodySize) {
        return endWith(httpErrBodyTooLarge, QStringLiteral("The body's %1 bytes pass %2")
                                                .arg(answer.bodyEnd - answer.bodyStart)
                                                .arg(maxBodySize));
    }
    bodyFollows_ = true;
    position_ = answer.bodyStart;
    end_ = answer.bodyEnd;
    // An empty body ends at once, since a read of zero bytes would look like a file that was cut.
    if (position_ == end_) {
        ended_ = true;
    }
}

void LocalFileRead::readPiece() {
    // A body of 600000 bytes arrives as pieces of 262144, 262144 and 75712, if no read comes back
    // short.
    const qint64 want = std::min<qint64>(kPieceBytes, end_ - position_);
    QByteArray piece = std::move(spare_);
    piece.resize(want);
    ssize_t got = -1;
    do {
        got = ::pread(fd_, piece.data(), static_cast<size_t>(want), position_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // The file was cut while it was read: the body is as short as a cut connection's.
        return endWith(httpErrReset, got < 0 ? QStringLiteral("Cannot read %1: %2")
                                                   .arg(QString::fromUtf8(path_), ErrnoText(errno))
                                             : QStringLiteral("%1 ended at byte %2")
                                                   .arg(QString::fromUtf8(path_))
                                                   .arg(position_));
    }
    // A short read is no error: the piece shrinks to what came, and the next turn goes on from the
    // new position.
    piece.resize(got);
    position_ += got;
    received_ += got;
    // Bytes the listener has not taken yet stay in front of the new ones.
    if (pending_.isEmpty()) {
        pending_ = std::move(piece);
    } else {
        pending_ += piece;
    }
    // The end is set in the same turn as the last bytes, so the listener can find both at once and
    // must still take the body.
    if (position_ == end_) {
        ended_ = true;
    } else {
        timer_.start();
    }
}

void LocalFileRead::endWith(quint16 errorNumber, const QString& text) {
    ended_ = true;
    errorNumber_ = errorNumber;
    errorText_ = text;
}

QByteArray LocalFileRead::takeBody() {
    return std::exchange(pending_, QByteArray());
}

void LocalFileRead::giveBack(QByteArray buffer) {
    buffer.clear();
    spare_ = std::move(buffer);
}

}  // namespace corvana
