#pragma once

// Large buffers filled in one go (a whole page read, its decoded text): backed by huge pages
// where the system offers them on request, filling one costs a few page faults instead of one
// per 4 KiB, which on a 10 MB page is a good part of the whole parse.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace corvana {

// Asks for huge pages behind the whole 2 MiB blocks of [data, data + size), a buffer not yet
// written; a hint only: contents and lifetime stay the allocator's, a refusal costs only speed.
inline void AdviseHugePages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t Block = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + Block - 1) & ~(Block - 1);
    const std::uintptr_t end = (start + size) & ~(Block - 1);
    if (begin < end) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    static_cast<void>(data);
    static_cast<void>(size);
#endif
}

}  // namespace corvana
