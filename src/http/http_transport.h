#pragma once

#include "http/http_transfer.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

class QSocketNotifier;

namespace corvana {

// The process's current soft limit of open files (a large number when unlimited).
long OpenFileSoftLimit();

// The one libcurl multi handle of a thread, driven by its Qt event loop through socket
// notifiers and a timer: no thread and no wake-up pipe per client. At most inFlightLimit()
// transfers run at once (what the open-file limit allows); the other requests wait, without a
// transfer or anything else made for them, and start in submission order as others end.
// Lives while a client holds it.
class HttpTransport : public QObject, public std::enable_shared_from_this<HttpTransport> {
    Q_OBJECT

public:
    // This thread's transport, made when no client holds one.
    static std::shared_ptr<HttpTransport> ForThisThread();
    // Transfers in flight for a soft open-file limit: a socket each, and room for files; 64 at
    // most.
    static int InFlightLimitFor(long openFileLimit);

    explicit HttpTransport(int inFlightLimit);
    ~HttpTransport() override;
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Queues a request; once a slot is free (within this call when one is) its listener's
    // transferDue makes the transfer, which then runs.
    void submit(HttpTransfer::Requester& requester);
    // Takes a request that has not started off the queue; nothing when it is not waiting.
    void withdraw(HttpTransfer::Requester& requester);
    // Stops a running transfer; its listener hears nothing more. Never from inside libcurl.
    void cancel(HttpTransfer& transfer);
    // Lets a paused transfer go on once its listener took the body.
    void resume(HttpTransfer& transfer);
    // Called from a transfer's callback: its listener has something to hear.
    void markProgressed(HttpTransfer& transfer);

    // An empty buffer for a transfer's body bytes, from those kept, else a new one.
    QByteArray takeBodyBuffer();
    // Keeps an unshared buffer whose bytes were used, emptied, for the next takeBodyBuffer.
    void keepBodyBuffer(QByteArray buffer);

    int inFlightLimit() const { return inFlightLimit_; }
    int running() const { return static_cast<int>(running_.size()); }
    int waiting() const { return static_cast<int>(waiting_.size()); }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketp);
    static int OnTimer(CURLM* multi, long timeoutMs, void* self);

    void watch(curl_socket_t socket, int what);
    void dropNotifier(QSocketNotifier*& notifier);
    void act(curl_socket_t socket, int events);
    void collectEnded();
    void startWaiting();
    void tellListeners();
    bool known(const HttpTransfer* transfer, quint64 serial) const;

    CURLM* multi_ = nullptr;
    QTimer timer_;
    int inFlightLimit_;
    int acting_ = 0;        // socket actions on the stack
    bool resumed_ = false;  // a paused transfer was let go on since the last socket action
    std::unordered_map<curl_socket_t, Watch> watches_;
    std::deque<HttpTransfer::Requester*> waiting_;
    std::unordered_map<HttpTransfer*, quint64> running_;  // with the serial of its submission
    std::unordered_map<HttpTransfer*, quint64> submitted_;
    std::vector<std::pair<HttpTransfer*, quint64>> progressed_;
    quint64 nextSerial_ = 1;
    std::vector<QByteArray> bodyBuffers_;
};

}  // namespace corvana
