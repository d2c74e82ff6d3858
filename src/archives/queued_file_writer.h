#pragma once

#include <QtGlobal>

#include <memory>

namespace corvana {

// Stores chunks into an open file in order, on a thread of its own, so that the caller's thread
// is not held up by the disk; a caller that gets ahead by more than queueLimit bytes waits.
// After the first failure nothing more is stored.
class QueuedFileWriter {
public:
    // Starts the thread for the open file handle (which the caller keeps and closes).
    QueuedFileWriter(int handle, qint64 queueLimit);
    // stop(true).
    ~QueuedFileWriter();
    QueuedFileWriter(const QueuedFileWriter&) = delete;
    QueuedFileWriter& operator=(const QueuedFileWriter&) = delete;

    // Queues a copy of the bytes; waits while too much is queued. False after a failure.
    bool write(const char* data, qint64 size);
    // Ends the thread after storing what is queued, or at once when dropping; the first error
    // number, 0 when none.
    int stop(bool dropQueued);
    // The first error number so far, 0 when none.
    int error();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace corvana
