#pragma once

// Scans over UTF-16 text eight characters at a time where SSE2 is there; the catalogue page is
// large and its tags lie only a few characters apart, too close for a library call to pay.

#include <QChar>
#include <QStringView>

#include <algorithm>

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

// The first occurrence of pattern (not empty) in [begin, end), or end. Eight places at a time
// are tested on the pattern's first and last characters, which rarely both match, and only
// those that do are compared whole.
inline const QChar* FindText(const QChar* begin, const QChar* end, QStringView pattern) {
    const qsizetype length = pattern.size();
    if (end - begin < length) {
        return end;
    }
    const QChar* const lastStart = end - length;  // the last place an occurrence can start
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(pattern.front().unicode()));
    const __m128i last = _mm_set1_epi16(static_cast<short>(pattern.back().unicode()));
    while (lastStart - begin >= 7) {  // all eight starts fit, their last characters too
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + length - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(heads, first), _mm_cmpeq_epi16(tails, last))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);  // even: two mask bits per character
            const QChar* const at = begin + bit / 2;
            if (std::equal(pattern.begin() + 1, pattern.end(), at + 1)) {
                return at;
            }
            mask &= ~(3u << bit);
        }
        begin += 8;
    }
#endif
    for (; begin <= lastStart; ++begin) {
        if (*begin == pattern.front() &&
            std::equal(pattern.begin() + 1, pattern.end(), begin + 1)) {
            return begin;
        }
    }
    return end;
}

}  // namespace corvana::text_scan
