/*
 * Runs a fixed set of worker threads over one queue of chunk tasks. Submit queues a task, a worker
 * fills in its output, CRC or failure, and Wait blocks until that task is marked done. The queue,
 * the stop flag and each done mark share one mutex.
 */
#include "archives/deflate_pool.h"

#include "archives/deflate_chunks.h"

#include <algorithm>
#include <cerrno>

namespace corvana {
namespace {

// Reads the chunk with the window before it, deflates it and takes its CRC.
void Run(ChunkDeflater& deflater, DeflateTask& task) {
    // At offset 0 there is no window. At offset 1048576 it is 32768 bytes, so the read starts at
    // 1015808.
    const auto before = static_cast<std::size_t>(
        std::min<std::int64_t>(task.offset, static_cast<std::int64_t>(kDeflateWindow)));
    std::vector<unsigned char> bytes(before + task.length);
    const std::int64_t got =
        fs::ReadAt(task.source->handle, task.offset - before, bytes, task.failure);
    if (got != static_cast<std::int64_t>(bytes.size())) {
        task.failed = true;
        return;
    }
    const std::span<const unsigned char> all(bytes);
    const auto input = all.subspan(before);
    task.output = deflater.Deflate(all.first(before), input, task.last);
    // Covers the chunk alone, without the window, and starts from 0, so Crc32Combine can join the
    // CRCs in chunk order.
    task.crc = Crc32(0, input);
}

}  // namespace

DeflatePool::DeflatePool(int threads) {
    for (int i = 0; i < std::max(threads, 1); ++i) {
        threads_.emplace_back(&DeflatePool::Work, this);
    }
}

DeflatePool::~DeflatePool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Dropped tasks never become done, so nobody may still be waiting for one.
        queue_.clear();
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void DeflatePool::Submit(DeflateTask* task) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(task);
    }
    queued_.notify_one();
}

void DeflatePool::Wait(const DeflateTask& task) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return task.done; });
}

void DeflatePool::Work() {
    // A thread that cannot get zlib's state fails every task it takes instead of throwing.
    std::unique_ptr<ChunkDeflater> deflater;
    try {
        deflater = std::make_unique<ChunkDeflater>();
    } catch (const std::bad_alloc&) {
    }
    for (;;) {
        DeflateTask* task = nullptr;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping wins over tasks still queued.
            if (stopping_) {
                return;
            }
            task = queue_.front();
            queue_.pop_front();
        }
        try {
            if (deflater == nullptr) {
                throw std::bad_alloc();
            }
            Run(*deflater, *task);
        } catch (const std::bad_alloc&) {
            task->output.clear();
            task->failed = true;
            task->failure.code = ENOMEM;
        }
        {
            const std::lock_guard lock(mutex_);
            // Set under the mutex, so a waiter that sees it also sees the results written before
            // it.
            task->done = true;
        }
        // Waiters for different tasks share this condition, so all must wake to check their own.
        finished_.notify_all();
    }
}

int DeflateThreads(int requested) {
    if (requested > 0) {
        return requested;
    }
    // hardware_concurrency may report 0 when the count is unknown.
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

}  // namespace corvana
