/*
 * Runs many transfers at once on a thread's Qt event loop through one libcurl multi handle.
 * Requests queue until a slot is free, and only then is their transfer made and handed to libcurl.
 * libcurl's sockets and its timeout become socket notifiers and one QTimer, which all lead back to
 * act(): it lets libcurl work, collects what ended, fills free slots and then tells the listeners.
 * Each start gets a serial number, by which notices for a cancelled transfer are recognised and
 * dropped.
 */
#include "http/http_transport.h"

#include "core/errors.h"
#include "http/http_transfer.h"

#include <QSocketNotifier>

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace corvana {

namespace {

// Past this many connections to the one server nothing is gained, and each holds its buffers.
constexpr int kMostInFlight = 64;
constexpr long kDescriptorsKept = 64;        // for the program's own files, pipes and Qt
constexpr long kDescriptorsPerTransfer = 4;  // socket, resolver, a file being written, slack
constexpr int kRoundsPerWakeUp = 16;
constexpr std::size_t kBodyBuffersKept = 16;

}  // namespace

long OpenFileSoftLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;  // the common default
    }
    // rlim_t is unsigned and can hold more than a long, so larger limits are cut to the largest
    // long.
    if (limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<long>::max())) {
        return std::numeric_limits<long>::max();
    }
    return static_cast<long>(limit.rlim_cur);
}

std::shared_ptr<HttpTransport> HttpTransport::ForThisThread() {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // A multi handle and its Qt objects belong to one thread. The weak pointer lets the transport
    // end with its last client; the next call makes a new one.
    thread_local std::weak_ptr<HttpTransport> current;
    std::shared_ptr<HttpTransport> transport = current.lock();
    if (!transport) {
        transport = std::make_shared<HttpTransport>(InFlightLimitFor(OpenFileSoftLimit()));
        current = transport;
    }
    return transport;
}

int HttpTransport::InFlightLimitFor(long openFileLimit) {
    // A limit of 256 gives (256 - 64) / 4 = 48 transfers, 1024 gives 240, cut to 64, and one of 64
    // or less still gives 1.
    const long spare = std::max(0L, openFileLimit - kDescriptorsKept);
    return static_cast<int>(std::clamp(spare / kDescriptorsPerTransfer, 1L, long{kMostInFlight}));
}

HttpTransport::HttpTransport(int inFlightLimit)
    : multi_(curl_multi_init()), inFlightLimit_(std::max(1, inFlightLimit)) {
    if (multi_ == nullptr) {
        throw Exception(QStringLiteral("libcurl could not make its transfer set"));
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &HttpTransport::OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &HttpTransport::OnTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(inFlightLimit_));
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(inFlightLimit_));
    // Every transfer on a connection of its own, as before: on a lossy line a lost packet
    // stalls one archive, not all that HTTP/2 would multiplex onto one connection.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

HttpTransport::~HttpTransport() {
    timer_.stop();
    // The easy handles belong to their transfers and must leave the set before it is cleaned up.
    for (const auto& [transfer, serial] : running_) {
        curl_multi_remove_handle(multi_, transfer->handle());
    }
    curl_multi_cleanup(multi_);  // closes the kept connections, telling OnSocket
    for (auto& [socket, watch] : watches_) {
        dropNotifier(watch.read);
        dropNotifier(watch.write);
    }
}

// The requester may be asked for its transfer, and its listener told of the start, before this
// returns.
void HttpTransport::submit(HttpTransfer::Requester& requester) {
    waiting_.push_back(&requester);
    startWaiting();
    if (!progressed_.empty()) {
        timer_.start(0);  // listeners hear of it from the event loop
    }
}

void HttpTransport::withdraw(HttpTransfer::Requester& requester) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &requester), waiting_.end());
}

void HttpTransport::cancel(HttpTransfer& transfer) {
    const auto found = submitted_.find(&transfer);
    if (found == submitted_.end()) {
        return;
    }
    // Erased first, so that notices already queued for this transfer are no longer known and get
    // dropped. A transfer that ended has left running_ and the multi handle already.
    submitted_.erase(found);
    transfer.setTransport(nullptr);
    if (running_.erase(&transfer) > 0) {
        curl_multi_remove_handle(multi_, transfer.handle());
    }
    startWaiting();
    if (!progressed_.empty()) {
        timer_.start(0);
    }
}

void HttpTransport::resume(HttpTransfer& transfer) {
    if (transfer.paused() && running_.contains(&transfer)) {
        // Cleared before libcurl continues, because it may deliver the held piece within this call
        // and pause the transfer again.
        transfer.clearPaused();
        curl_easy_pause(transfer.handle(), CURLPAUSE_CONT);
        resumed_ = true;
    }
}

void HttpTransport::markProgressed(HttpTransfer& transfer) {
    // Saves a notice per piece while one transfer receives. Only the last entry is compared, so
    // transfers that alternate can be listed more than once.
    if (!progressed_.empty() && progressed_.back().first == &transfer) {
        return;
    }
    const auto found = submitted_.find(&transfer);
    if (found != submitted_.end()) {
        progressed_.emplace_back(&transfer, found->second);
    }
}

QByteArray HttpTransport::takeBodyBuffer() {
    if (bodyBuffers_.empty()) {
        QByteArray buffer;
        buffer.reserve(HttpTransfer::kPendingLimit);
        return buffer;
    }
    QByteArray buffer = std::move(bodyBuffers_.back());
    bodyBuffers_.pop_back();
    return buffer;
}

void HttpTransport::keepBodyBuffer(QByteArray buffer) {
    // Most transfers wait for their socket with nothing held: a few buffers go round them all.
    if (bodyBuffers_.size() < kBodyBuffersKept &&
        buffer.capacity() >= HttpTransfer::kPendingLimit) {
        // Empties the buffer but keeps its capacity, which is what makes it worth keeping.
        buffer.resize(0);
        bodyBuffers_.push_back(std::move(buffer));
    }
}

int HttpTransport::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<HttpTransport*>(self)->watch(socket, what);
    return 0;
}

int HttpTransport::OnTimer(CURLM*, long timeoutMs, void* self) {
    QTimer& timer = static_cast<HttpTransport*>(self)->timer_;
    // A negative time is libcurl's request for no timer at all.
    if (timeoutMs < 0) {
        timer.stop();
    } else {
        // The cap of a day, 86,400,000 ms, keeps the long within QTimer's int.
        timer.start(static_cast<int>(std::min(timeoutMs, 24L * 3600 * 1000)));
    }
    return 0;
}

void HttpTransport::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        if (const auto found = watches_.find(socket); found != watches_.end()) {
            dropNotifier(found->second.read);
            dropNotifier(found->second.write);
            watches_.erase(found);
        }
        return;
    }
    Watch& watch = watches_[socket];
    // Notifiers are made when first wanted and afterwards only switched on and off, as libcurl's
    // interest in a socket changes. Each passes on its own event bit.
    const auto want = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool wanted,
                          int events) {
        if (notifier == nullptr && wanted) {
            notifier = new QSocketNotifier(socket, type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, events] { act(socket, events); });
        }
        if (notifier != nullptr) {
            notifier->setEnabled(wanted);
        }
    };
    want(watch.read, QSocketNotifier::Read, (what & CURL_POLL_IN) != 0, CURL_CSELECT_IN);
    want(watch.write, QSocketNotifier::Write, (what & CURL_POLL_OUT) != 0, CURL_CSELECT_OUT);
}

void HttpTransport::dropNotifier(QSocketNotifier*& notifier) {
    if (notifier == nullptr) {
        return;
    }
    // Switched off at once even if deleted later, so it cannot fire for a socket libcurl has
    // finished with.
    notifier->setEnabled(false);
    if (acting_ > 0) {
        notifier->deleteLater();  // it may be the one whose signal we are in
    } else {
        delete notifier;
    }
    notifier = nullptr;
}

void HttpTransport::act(curl_socket_t socket, int events) {
    // A listener may release the last client while it is being told; this reference keeps the
    // object alive to the end of the call.
    const std::shared_ptr<HttpTransport> self = shared_from_this();
    ++acting_;
    // Transfers that their listeners let go on are run again at once, a few rounds, rather
    // than after another pass of the event loop.
    for (int round = 0; round < kRoundsPerWakeUp; ++round) {
        resumed_ = false;
        int stillRunning = 0;
        curl_multi_socket_action(multi_, socket, events, &stillRunning);
        collectEnded();
        startWaiting();
        tellListeners();
        if (!resumed_) {
            break;
        }
        // The socket's event was handled in the first round; later ones only let libcurl go on
        // with the resumed transfers.
        socket = CURL_SOCKET_TIMEOUT;
        events = 0;
    }
    --acting_;
    if (self.use_count() == 1) {
        // The last client went inside a handler: end outside this notifier's signal.
        QTimer::singleShot(0, [self] {});
    }
}

void HttpTransport::collectEnded() {
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* easy = message->easy_handle;
        // Copied now, because removing the handle from the set invalidates the message.
        const CURLcode code = message->data.result;
        char* owner = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
        curl_multi_remove_handle(multi_, easy);
        auto* transfer = reinterpret_cast<HttpTransfer*>(owner);
        const auto found = running_.find(transfer);
        if (found == running_.end()) {
            continue;
        }
        const quint64 serial = found->second;
        running_.erase(found);
        transfer->end(code);
        progressed_.emplace_back(transfer, serial);
    }
}

void HttpTransport::startWaiting() {
    while (running_.size() < static_cast<size_t>(inFlightLimit_) && !waiting_.empty()) {
        HttpTransfer::Requester* requester = waiting_.front();
        // Taken off the queue before the call, which may itself submit or withdraw requests.
        waiting_.pop_front();
        HttpTransfer* transfer = requester->transferDue();
        if (transfer == nullptr) {
            continue;
        }
        transfer->setTransport(this);
        const quint64 serial = nextSerial_++;
        submitted_[transfer] = serial;
        // The wait for a slot must not count as inactivity.
        transfer->noteStarted();
        if (curl_multi_add_handle(multi_, transfer->handle()) != CURLM_OK) {
            // The transfer never takes a slot; its listener hears of the failure with the other
            // notices.
            transfer->end(CURLE_OUT_OF_MEMORY);
            progressed_.emplace_back(transfer, serial);
            continue;
        }
        running_.emplace(transfer, serial);
        // Called once all records are in place, so the listener may cancel the transfer from here.
        transfer->listener().transferStarted();
    }
}

void HttpTransport::tellListeners() {
    while (!progressed_.empty()) {
        // The list is swapped out because listeners can add to it while being told; the outer loop
        // takes up what they add.
        const auto batch = std::exchange(progressed_, {});
        for (const auto& [transfer, serial] : batch) {
            if (!known(transfer, serial)) {
                continue;  // cancelled, or already told of its end
            }
            if (transfer->ended()) {
                // Forgotten before the call, since the listener may destroy the transfer. Further
                // entries for it in this batch are then skipped.
                submitted_.erase(transfer);
            }
            transfer->listener().transferProgressed();
        }
    }
}

// The pointer serves only as a key and is not followed, as its transfer may be gone. The serial
// tells a new transfer at the same address from the old one.
bool HttpTransport::known(const HttpTransfer* transfer, quint64 serial) const {
    const auto found = submitted_.find(const_cast<HttpTransfer*>(transfer));
    return found != submitted_.end() && found->second == serial;
}

}  // namespace corvana
