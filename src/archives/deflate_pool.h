#pragma once

#include "platform/file_system.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvana {

// An open source file that the tasks of its chunks share; closed with the last of them.
struct DeflateSource {
    fs::Handle handle = fs::kNoHandle;
    ~DeflateSource() { fs::Close(handle); }
};

// One chunk of a source to deflate (see deflate_chunks.h), and what came of it.
struct DeflateTask {
    std::shared_ptr<const DeflateSource> source;
    std::int64_t offset = 0;
    std::size_t length = 0;
    bool last = false;

    std::vector<unsigned char> output;
    std::uint32_t crc = 0;
    bool failed = false;  // the chunk could not be read whole (failure below, 0: it was short)
    fs::SystemError failure;
    bool done = false;
};

// Threads that deflate submitted tasks in any order; the submitter waits for each in its own.
class DeflatePool {
public:
    // Starts threads workers (at least one).
    explicit DeflatePool(int threads);
    // Drops the tasks not yet started and waits for the running ones.
    ~DeflatePool();
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    // Queues task, which must outlive the pool or its own completion.
    void Submit(DeflateTask* task);
    // Returns when task is done.
    void Wait(const DeflateTask& task);

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<DeflateTask*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The number of threads for a requested count: 0 means one per core.
int DeflateThreads(int requested);

}  // namespace corvana
