// Finding the end of a run of bytes many bytes at a time: the parser's
// ground state and its OSC and APC strings stop only at C0 controls (and OSC
// strings at the 8-bit string terminator), so whole runs go over in one step.
//
// Inline: the parser calls it for every run of text, and most runs between
// two controls are a few bytes long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tervix::ByteRunScanner {

namespace detail {

inline constexpr std::uint8_t kStringTerminator = 0x9C;

template <bool kStopAtSt>
inline bool stops(std::uint8_t b) {
    return b < 0x20 || (kStopAtSt && b == kStringTerminator);
}

template <bool kStopAtSt>
inline std::size_t scan(std::span<const std::uint8_t> bytes, std::size_t from) {
    const std::size_t n = bytes.size();
    if (from > n) __builtin_trap();
    const std::uint8_t* p = bytes.data();
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen bytes from the start: a short run (a word between two
    // controls) is then settled by one compare, where a byte loop takes
    // several instructions per byte.
    const __m128i c0Max = _mm_set1_epi8(0x1F);
    const __m128i st = _mm_set1_epi8(static_cast<char>(kStringTerminator));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Unsigned v <= 0x1F exactly when min(v, 0x1F) == v.
        __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(v, c0Max), v);
        if constexpr (kStopAtSt) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, st));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Flags every byte below 0x20 (and possibly false positives above,
        // which the exact check below sorts out).
        std::uint64_t hit = (w - ones * 0x20) & ~w & highs;
        if constexpr (kStopAtSt) {
            const std::uint64_t x = w ^ (ones * kStringTerminator);
            hit |= (x - ones) & ~x & highs;
        }
        if (hit != 0) {
            for (std::size_t k = 0; k < 8; ++k) {
                if (stops<kStopAtSt>(p[i + k])) return i + k;
            }
        }
    }
#endif
    for (; i < n; ++i) {
        if (stops<kStopAtSt>(p[i])) return i;
    }
    return n;
}

}  // namespace detail

// Index of the first byte below 0x20 at or after `from`, or bytes.size().
// DEL and every byte from 0x80 up are passed over. `from` beyond the size traps.
inline std::size_t firstC0(std::span<const std::uint8_t> bytes, std::size_t from) {
    return detail::scan<false>(bytes, from);
}

// As firstC0, also stopping at 0x9C (ST).
inline std::size_t firstC0OrStringTerminator(std::span<const std::uint8_t> bytes,
                                             std::size_t from) {
    return detail::scan<true>(bytes, from);
}

}  // namespace tervix::ByteRunScanner
