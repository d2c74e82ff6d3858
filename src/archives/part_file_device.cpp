#include "archives/part_file_device.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvana {

namespace {

QString CannotWrite(const QString& path, int error) {
    return QStringLiteral("Cannot write %1: %2")
        .arg(QDir::toNativeSeparators(path), fs::SystemError{error}.message());
}

}  // namespace

// Stores queued chunks into the part's descriptor in order, on a thread of its own.
class PartFileDevice::Writer {
public:
    explicit Writer(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~Writer() { stop(true); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Queues a copy of the bytes; waits while too much is queued. False after a failure.
    bool write(const char* data, qint64 size) {
        std::unique_lock lock(mutex_);
        space_.wait(lock,
                    [&] { return error_ != 0 || queued_ == 0 || queued_ + size <= kQueuedBytes; });
        if (error_ != 0) {
            return false;
        }
        // The writer only waits on an empty queue: waking it for every chunk costs more than
        // the copy.
        const bool wasEmpty = queue_.empty();
        queue_.emplace_back(data, static_cast<qsizetype>(size));
        queued_ += size;
        if (wasEmpty) {
            work_.notify_one();
        }
        return true;
    }

    // Ends the thread after storing what is queued, or at once when dropping; the first error
    // number, 0 when none.
    int stop(bool dropQueued) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            if (dropQueued) {
                queue_.clear();
                queued_ = 0;
            }
            work_.notify_one();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        return error_;
    }

    int error() {
        const std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopping, and everything is stored
            }
            const QByteArray chunk = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            const int error = store(chunk);
            lock.lock();
            queued_ -= chunk.size();
            if (error != 0) {
                // The part is lost: nothing more is stored, and the next write hears of it.
                error_ = error;
                queue_.clear();
                queued_ = 0;
                space_.notify_all();
                return;
            }
            space_.notify_all();
        }
    }

    int store(const QByteArray& chunk) const {
        return fs::WriteAll(fd_, {reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  static_cast<std::size_t>(chunk.size())})
            .code;
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable work_;   // a chunk was queued, or stop
    std::condition_variable space_;  // a chunk was stored
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    int error_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is set up
};

PartFileDevice::PartFileDevice(const QString& targetPath, QObject* parent)
    : QIODevice(parent),
      targetPath_(targetPath),
      part_(std::make_unique<PartFile>(QFileInfo(targetPath).path(), 0666)),
      writer_(std::make_unique<Writer>(part_->descriptor())) {
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

PartFileDevice::~PartFileDevice() {
    Discard();
}

QString PartFileDevice::partPath() const {
    return part_ ? part_->path() : QString();
}

qint64 PartFileDevice::readData(char*, qint64) {
    return -1;
}

qint64 PartFileDevice::writeData(const char* data, qint64 size) {
    if (!writer_) {
        setErrorString(QStringLiteral("The part file is closed"));
        return -1;
    }
    if (!writer_->write(data, size)) {
        setErrorString(CannotWrite(part_->path(), writer_->error()));
        return -1;
    }
    written_ += size;
    return size;
}

QString PartFileDevice::stopWriter(bool dropQueued) {
    if (!writer_) {
        return {};
    }
    const int error = writer_->stop(dropQueued);
    writer_.reset();
    return error == 0 || !part_ ? QString() : CannotWrite(part_->path(), error);
}

bool PartFileDevice::Commit(bool syncToDisk) {
    if (!part_) {
        setErrorString(QStringLiteral("The part file is closed"));
        return false;
    }
    QString failure = stopWriter(false);
    if (failure.isEmpty()) {
        try {
            part_->CommitAs(targetPath_, syncToDisk);
        } catch (const Exception& e) {
            failure = e.message();
        }
    }
    if (!failure.isEmpty()) {
        setErrorString(failure);
        Discard();
        return false;
    }
    part_.reset();
    QIODevice::close();
    return true;
}

void PartFileDevice::Discard() {
    stopWriter(true);
    part_.reset();  // removes an uncommitted part
    if (isOpen()) {
        QIODevice::close();
    }
}

}  // namespace corvana
