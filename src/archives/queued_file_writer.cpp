#include "archives/queued_file_writer.h"

#include "platform/file_system.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvana {

struct QueuedFileWriter::State {
    State(int handle, qint64 limit) : fd(handle), queueLimit(limit), thread([this] { run(); }) {}

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                return;  // stopping, and everything is stored
            }
            const QByteArray chunk = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            const int failure = store(chunk);
            lock.lock();
            queued -= chunk.size();
            if (failure != 0) {
                // The file is lost: nothing more is stored, and the next write hears of it.
                error = failure;
                queue.clear();
                queued = 0;
                space.notify_all();
                return;
            }
            space.notify_all();
        }
    }

    int store(const QByteArray& chunk) const {
        return fs::WriteAll(fd, {reinterpret_cast<const unsigned char*>(chunk.constData()),
                                 static_cast<std::size_t>(chunk.size())})
            .code;
    }

    const int fd;
    const qint64 queueLimit;
    std::mutex mutex;
    std::condition_variable work;   // a chunk was queued, or stop
    std::condition_variable space;  // a chunk was stored
    std::deque<QByteArray> queue;
    qint64 queued = 0;
    int error = 0;
    bool stopping = false;
    std::thread thread;  // last: starts once the rest is set up
};

QueuedFileWriter::QueuedFileWriter(int handle, qint64 queueLimit)
    : state_(std::make_unique<State>(handle, queueLimit)) {}

QueuedFileWriter::~QueuedFileWriter() {
    stop(true);
}

bool QueuedFileWriter::write(const char* data, qint64 size) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.space.wait(lock,
                 [&] { return s.error != 0 || s.queued == 0 || s.queued + size <= s.queueLimit; });
    if (s.error != 0 || s.stopping) {
        return false;
    }
    // The writer only waits on an empty queue: waking it for every chunk costs more than the
    // copy.
    const bool wasEmpty = s.queue.empty();
    s.queue.emplace_back(data, static_cast<qsizetype>(size));
    s.queued += size;
    if (wasEmpty) {
        s.work.notify_one();
    }
    return true;
}

int QueuedFileWriter::stop(bool dropQueued) {
    State& s = *state_;
    {
        const std::lock_guard lock(s.mutex);
        s.stopping = true;
        if (dropQueued) {
            s.queue.clear();
            s.queued = 0;
        }
        s.work.notify_one();
    }
    if (s.thread.joinable()) {
        s.thread.join();
    }
    return s.error;
}

int QueuedFileWriter::error() {
    const std::lock_guard lock(state_->mutex);
    return state_->error;
}

}  // namespace corvana
