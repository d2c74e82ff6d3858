#pragma once

// Scans over UTF-16 text eight characters at a time where SSE2 is there; the catalogue page is
// large and its tags lie only a few characters apart, too close for a library call to pay.

#include <QChar>

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvana::text_scan {

// The first c in [begin, end), or end.
inline const QChar* Find(const QChar* begin, const QChar* end, QChar c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c.unicode()));
    while (end - begin >= 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted));
        if (mask != 0) {
            return begin + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        }
        begin += 8;
    }
#endif
    while (begin != end && *begin != c) {
        ++begin;
    }
    return begin;
}

// The first character of code 32 or less in [begin, end), or end.
inline const QChar* FindSpaceOrControl(const QChar* begin, const QChar* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(32);
    const __m128i zero = _mm_setzero_si128();
    while (end - begin >= 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
        // c - 32 saturates to 0 exactly when c <= 32 (unsigned)
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(block, space), zero));
        if (mask != 0) {
            return begin + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        }
        begin += 8;
    }
#endif
    while (begin != end && begin->unicode() > 32) {
        ++begin;
    }
    return begin;
}

}  // namespace corvana::text_scan
