/*
 * Adds up bytes in one of up to three kernels that give the same total and differ in width.
 * SumOfBytes picks the widest one that the build and the processor allow; the AVX2 loop hands its
 * leftover bytes to the SSE2 function, and that one hands its own to the portable loop, which
 * finishes byte by byte. The table of kernels exposes the same functions one at a time, cut down
 * to what the processor can run.
 */
#include "local_installation/byte_sum.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVANA_HAVE_AVX2_PATH 1
#endif

namespace corvana {

namespace {

constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
constexpr std::uint64_t kLowHalves = 0x0000FFFF0000FFFFull;
// Each 16-bit lane gains at most 2 * 255 per word: 128 words fit before it could overflow.
constexpr std::size_t kWordsPerFlush = 128;

// Adds the four 16-bit lanes by first pairing them into two 32-bit halves, where the sums have
// room. 0x0004000300020001 becomes the halves 7 and 3, which give 10.
std::uint64_t FoldLanes(std::uint64_t lanes) {
    const std::uint64_t halves = (lanes & kLowHalves) + ((lanes >> 16) & kLowHalves);
    return (halves & 0xFFFFFFFFu) + (halves >> 32);
}

}  // namespace

std::uint64_t SumOfBytesPortable(std::span<const unsigned char> bytes) {
    // Eight bytes per step in 16-bit lanes of a word: fast without any vector unit.
    const unsigned char* data = bytes.data();
    std::size_t size = bytes.size();
    std::uint64_t total = 0;
    while (size >= 8) {
        std::uint64_t lanes = 0;
        // A block ends after 128 words or with the last whole word: 20 bytes give one block of 2
        // words and leave 4 bytes for the loop at the end.
        std::size_t words = std::min(size / 8, kWordsPerFlush);
        size -= words * 8;
        for (; words > 0; --words, data += 8) {
            std::uint64_t w;
            std::memcpy(&w, data, 8);
            // Even and odd bytes are masked apart so that each lands in a lane with a spare upper
            // byte; byte order does not matter to a sum.
            lanes += (w & kLowBytes) + ((w >> 8) & kLowBytes);
        }
        total += FoldLanes(lanes);
    }
    for (; size > 0; --size) {
        total += *data++;
    }
    return total;
}

namespace {

#ifdef __SSE2__
// psadbw adds eight bytes into a 64-bit lane per instruction: no overflow handling needed.
std::uint64_t SumOfBytesSse2(const unsigned char* data, std::size_t size) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero;
    __m128i acc1 = zero;
    __m128i acc2 = zero;
    __m128i acc3 = zero;
    std::size_t i = 0;
    // Loads are unaligned, so data may start anywhere. Of 100 bytes one round takes 64 and the
    // other 36 go to the portable loop.
    for (; i + 64 <= size; i += 64) {
        const auto* p = reinterpret_cast<const __m128i*>(data + i);
        acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(_mm_loadu_si128(p), zero));
        acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(_mm_loadu_si128(p + 1), zero));
        acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(_mm_loadu_si128(p + 2), zero));
        acc3 = _mm_add_epi64(acc3, _mm_sad_epu8(_mm_loadu_si128(p + 3), zero));
    }
    const __m128i acc = _mm_add_epi64(_mm_add_epi64(acc0, acc1), _mm_add_epi64(acc2, acc3));
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    const std::uint64_t vectorSum = lanes[0] + lanes[1];
    return vectorSum + SumOfBytesPortable({data + i, size - i});
}
#endif

#ifdef CORVANA_HAVE_AVX2_PATH
// Twice the width of the SSE2 loop, used only when the processor has AVX2.
__attribute__((target("avx2"))) std::uint64_t SumOfBytesAvx2(const unsigned char* data,
                                                             std::size_t size) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc0 = zero;
    __m256i acc1 = zero;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const auto* p = reinterpret_cast<const __m256i*>(data + i);
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(_mm256_loadu_si256(p), zero));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(_mm256_loadu_si256(p + 1), zero));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(acc0, acc1));
    // Fewer than 64 bytes remain here, so the SSE2 function skips its vector loop and passes them
    // on to the portable one.
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + SumOfBytesSse2(data + i, size - i);
}

bool HasAvx2() {
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

#ifdef __SSE2__
std::uint64_t Sse2Kernel(std::span<const unsigned char> bytes) {
    return SumOfBytesSse2(bytes.data(), bytes.size());
}
#endif
#ifdef CORVANA_HAVE_AVX2_PATH
std::uint64_t Avx2Kernel(std::span<const unsigned char> bytes) {
    return SumOfBytesAvx2(bytes.data(), bytes.size());
}
#endif

// The AVX2 entry has to stay last, because AvailableByteSumKernels drops the final entry when the
// processor lacks AVX2.
constexpr ByteSumKernel kKernels[] = {
    {"portable", &SumOfBytesPortable},
#ifdef __SSE2__
    {"sse2", &Sse2Kernel},
#endif
#ifdef CORVANA_HAVE_AVX2_PATH
    {"avx2", &Avx2Kernel},
#endif
};

}  // namespace

std::uint64_t SumOfBytes(std::span<const unsigned char> bytes) {
#ifdef CORVANA_HAVE_AVX2_PATH
    if (HasAvx2()) {
        return SumOfBytesAvx2(bytes.data(), bytes.size());
    }
#endif
#ifdef __SSE2__
    return SumOfBytesSse2(bytes.data(), bytes.size());
#else
    return SumOfBytesPortable(bytes);
#endif
}

std::span<const ByteSumKernel> AvailableByteSumKernels() {
    std::span<const ByteSumKernel> kernels(kKernels);
#ifdef CORVANA_HAVE_AVX2_PATH
    if (!HasAvx2()) {
        kernels = kernels.first(kernels.size() - 1);
    }
#endif
    return kernels;
}

}  // namespace corvana
