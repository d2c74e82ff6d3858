#include "local_installation/byte_sum.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace corvana {

namespace {

// Portable form: 32-bit lanes cannot overflow within a block of 2^24 bytes, and the
// compiler turns the inner loop into vector adds.
std::uint64_t SumOfBytesPortable(const unsigned char* data, std::size_t size) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::uint64_t total = 0;
    while (size > 0) {
        const std::size_t n = size < kBlock ? size : kBlock;
        std::uint32_t block = 0;
        for (std::size_t i = 0; i < n; ++i) {
            block += data[i];
        }
        total += block;
        data += n;
        size -= n;
    }
    return total;
}

#ifdef __SSE2__
// psadbw adds eight bytes into a 64-bit lane per instruction: no overflow handling needed.
std::uint64_t SumOfBytesSse2(const unsigned char* data, std::size_t size) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero;
    __m128i acc1 = zero;
    __m128i acc2 = zero;
    __m128i acc3 = zero;
    std::size_t i = 0;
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
    return vectorSum + SumOfBytesPortable(data + i, size - i);
}
#endif

}  // namespace

std::uint64_t SumOfBytes(std::span<const unsigned char> bytes) {
#ifdef __SSE2__
    return SumOfBytesSse2(bytes.data(), bytes.size());
#else
    return SumOfBytesPortable(bytes.data(), bytes.size());
#endif
}

}  // namespace corvana
