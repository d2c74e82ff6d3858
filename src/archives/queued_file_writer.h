#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace corvana {

// Stores a file's bytes in order from the handle's position when made, on the writer threads
// that all files of the process share (one per core at most; one today, each file on one of
// them), so that the caller's thread is held up neither by the disk nor by waking a thread per
// piece: pieces are copied into batches of many files together and handed over once a batch
// holds 256 KiB (or its first piece waited a second or two, or the file is stopped). A caller
// that gets ahead of its thread by a few batches waits. After a file's first failure nothing
// more of it is stored.
class QueuedFileWriter {
public:
    static constexpr qint64 kBatchBytes = 256 * 1024;

    // For the open file handle (which the caller keeps and closes after stop).
    explicit QueuedFileWriter(int handle);
    // stop(true).
    ~QueuedFileWriter();
    QueuedFileWriter(const QueuedFileWriter&) = delete;
    QueuedFileWriter& operator=(const QueuedFileWriter&) = delete;

    // Queues a copy of the bytes after the earlier ones; may wait for the pool. False after a
    // failure or a stop.
    bool write(const char* data, qint64 size);
    // Returns once every byte queued is stored, or, when dropping, once none is being stored;
    // the first error number, 0 when none. Nothing is taken afterwards.
    int stop(bool dropQueued);
    // The first error number so far, 0 when none.
    int error();
    // After stop: where the bytes stored without a gap from the start end (short of a failed
    // or dropped piece).
    std::int64_t intactEnd();

private:
    struct Share;
    class Lane;
    class Pool;
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Share> share_;
    bool stopped_ = false;
};

}  // namespace corvana
