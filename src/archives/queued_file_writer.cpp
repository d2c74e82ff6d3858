#include "archives/queued_file_writer.h"

#include "platform/file_system.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace corvana {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes that arrive slowly still reach the disk within this of their arrival.
constexpr auto kLongestHold = std::chrono::seconds(1);
// More writers contend in the file system (its locks spin) and gain nothing measurable.
constexpr unsigned kMostThreads = 1;
constexpr std::size_t kQueuedBatchesPerThread = 2;
constexpr std::size_t kSpareBatches = 2;

}  // namespace

// One file's part in the pool; every field but fd and lane under its lane's mutex.
struct QueuedFileWriter::Share {
    int fd = -1;
    Lane* lane = nullptr;
    std::int64_t next = 0;  // where the next byte queued goes
    qint64 unstored = 0;    // queued, neither stored nor skipped yet
    int error = 0;
    std::int64_t gapAt = std::numeric_limits<std::int64_t>::max();  // first piece not stored
    bool dropped = false;
};

// Batches of the files given to it, stored by a thread of its own.
class QueuedFileWriter::Lane {
public:
    Lane() = default;

    // Every writer has stopped: nothing is queued.
    ~Lane() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    bool append(Share& file, const char* data, qint64 size) {
        std::unique_lock lock(mutex_);
        stored_.wait(lock, [&] { return queue_.size() < queueLimit() || file.error != 0; });
        if (file.error != 0 || file.dropped) {
            return false;
        }
        if (size <= 0) {
            return true;  // a piece of nothing would outlive its file's count
        }
        const Clock::time_point now = Clock::now();
        if (filling_.pieces.empty()) {
            filling_.opened = now;
            if (!spare_.empty()) {
                filling_.bytes = std::move(spare_.back());
                spare_.pop_back();
            }
            filling_.bytes.reserve(kBatchBytes + size);
            // An idle writer hands over a batch that waited too long when nothing appends.
            if (threads_.empty()) {
                threads_.emplace_back([this] { run(); });
            }
        }
        Piece* last = filling_.pieces.empty() ? nullptr : &filling_.pieces.back();
        if (last != nullptr && last->file == &file && last->offset + last->size == file.next) {
            last->size += size;
        } else {
            filling_.pieces.push_back({&file, file.next, filling_.bytes.size(), size});
        }
        filling_.bytes.append(data, size);
        file.next += size;
        file.unstored += size;
        if (filling_.bytes.size() >= kBatchBytes || now - filling_.opened >= kLongestHold) {
            handOver();
        }
        return true;
    }

    int finish(Share& file, bool drop) {
        std::unique_lock lock(mutex_);
        file.dropped = file.dropped || drop;
        const auto mine = [&](const Piece& piece) { return piece.file == &file; };
        if (std::any_of(filling_.pieces.begin(), filling_.pieces.end(), mine)) {
            if (file.dropped) {
                for (const Piece& piece : filling_.pieces) {
                    if (mine(piece)) {
                        skipped(file, piece);
                    }
                }
                std::erase_if(filling_.pieces, mine);
            } else {
                handOver();
            }
        }
        stored_.wait(lock, [&] { return file.unstored == 0; });
        return file.error;
    }

    int error(const Share& file) {
        const std::lock_guard lock(mutex_);
        return file.error;
    }

private:
    struct Piece {
        Share* file;
        std::int64_t offset;
        qsizetype at;  // in the batch's bytes
        qint64 size;
    };
    struct Batch {
        QByteArray bytes;
        std::vector<Piece> pieces;
        Clock::time_point opened;
    };

    std::size_t queueLimit() const { return kQueuedBatchesPerThread * threadCount_; }

    static void skipped(Share& file, const Piece& piece) {
        file.gapAt = std::min(file.gapAt, piece.offset);
        file.unstored -= piece.size;
    }

    // Under the mutex.
    void handOver() {
        if (filling_.pieces.empty()) {
            return;
        }
        queue_.push_back(std::exchange(filling_, Batch{}));
        if (idle_ == 0 && threads_.size() < threadCount_) {
            threads_.emplace_back([this] { run(); });
        }
        work_.notify_one();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            // Waking once in a while is cheaper than being woken for every new batch.
            while (!stopping_ && queue_.empty()) {
                if (!filling_.pieces.empty() && Clock::now() >= filling_.opened + kLongestHold) {
                    handOver();
                } else {
                    work_.wait_for(lock, kLongestHold);
                }
            }
            --idle_;
            if (queue_.empty()) {
                return;  // stopping, and everything is stored
            }
            Batch batch = std::move(queue_.front());
            queue_.pop_front();
            for (const Piece& piece : batch.pieces) {
                store(lock, batch, piece);
            }
            // Its buffer serves again: a steady download allocates nothing per batch.
            if (spare_.size() < kSpareBatches) {
                batch.bytes.resize(0);
                spare_.push_back(std::move(batch.bytes));
            }
            stored_.notify_all();
        }
    }

    // Stores one piece with the mutex released; a file that has failed or was dropped is
    // skipped. The file is not touched once its last piece is counted: its owner may go.
    void store(std::unique_lock<std::mutex>& lock, const Batch& batch, const Piece& piece) {
        Share& file = *piece.file;
        if (file.error != 0 || file.dropped) {
            skipped(file, piece);
            return;
        }
        lock.unlock();
        const int failure =
            fs::WriteAt(file.fd, piece.offset,
                        {reinterpret_cast<const unsigned char*>(batch.bytes.constData()) + piece.at,
                         static_cast<std::size_t>(piece.size)})
                .code;
        lock.lock();
        if (failure != 0) {
            file.error = file.error != 0 ? file.error : failure;
            skipped(file, piece);
            return;
        }
        file.unstored -= piece.size;
    }

    const unsigned threadCount_ = 1;
    std::mutex mutex_;
    std::condition_variable work_;    // a batch was handed over, or stop
    std::condition_variable stored_;  // a batch was stored
    Batch filling_;
    std::deque<Batch> queue_;
    std::vector<QByteArray> spare_;  // emptied buffers of stored batches
    std::vector<std::thread> threads_;
    unsigned idle_ = 0;
    bool stopping_ = false;
};

// The process's lanes, one per core at most (see kMostThreads). A file keeps the lane it was
// given: its pieces are stored by one thread only, so that no two contend for its inode.
class QueuedFileWriter::Pool {
public:
    static std::shared_ptr<Pool> Shared() {
        static std::mutex mutex;
        static std::weak_ptr<Pool> current;
        const std::lock_guard lock(mutex);
        std::shared_ptr<Pool> pool = current.lock();
        if (!pool) {
            const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
            pool = std::make_shared<Pool>(std::min(cores, kMostThreads));
            current = pool;
        }
        return pool;
    }

    explicit Pool(unsigned lanes) {
        for (unsigned i = 0; i < lanes; ++i) {
            lanes_.push_back(std::make_unique<Lane>());
        }
    }

    // The lanes in turn.
    Lane& nextLane() { return *lanes_[next_.fetch_add(1) % lanes_.size()]; }

private:
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::atomic<unsigned> next_{0};
};

QueuedFileWriter::QueuedFileWriter(int handle)
    : pool_(Pool::Shared()), share_(std::make_unique<Share>()) {
    share_->fd = handle;
    share_->next = std::max<std::int64_t>(fs::Position(handle), 0);
    share_->lane = &pool_->nextLane();
}

QueuedFileWriter::~QueuedFileWriter() {
    stop(true);
}

bool QueuedFileWriter::write(const char* data, qint64 size) {
    return !stopped_ && share_->lane->append(*share_, data, size);
}

int QueuedFileWriter::stop(bool dropQueued) {
    stopped_ = true;
    return share_->lane->finish(*share_, dropQueued);
}

int QueuedFileWriter::error() {
    return share_->lane->error(*share_);
}

std::int64_t QueuedFileWriter::intactEnd() {
    return std::min(share_->gapAt, share_->next);
}

}  // namespace corvana
