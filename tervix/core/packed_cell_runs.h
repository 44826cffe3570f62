// Writing runs of packed cells: one word repeated (blank lines, erases) and a
// word with ASCII bytes in its content bits (the print fast path). Both are
// on the per-line path of scrolling output, so they store 16 bytes per step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tervix/core/packed_cell.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tervix::PackedCellRuns {

// n copies of cell from out on.
inline void fill(PackedCell* out, std::size_t n, PackedCell cell) {
    // The default blank is all zero bits, which memset writes fastest; rows
    // are mostly erased and recycled to it.
    if (cell.rawValue == 0) {
        std::memset(static_cast<void*>(out), 0, n * sizeof(PackedCell));
        return;
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128i v = _mm_set1_epi64x(static_cast<long long>(cell.rawValue));
        for (; i + 2 <= n; i += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#endif
    for (; i < n; ++i)
        out[i] = cell;
}

// out[i] = word | in[i] << contentShift for i < n. The bytes are taken as
// they are: the caller passes printable ASCII.
inline void writeAscii(PackedCell* out, const std::uint8_t* in, std::size_t n, std::uint64_t word) {
    static_assert(PackedCell::contentShift == 2, "the vector step shifts 16-bit lanes by 2");
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i w = _mm_set1_epi64x(static_cast<long long>(word));
        // Eight bytes, already in 16-bit lanes shifted into place (a byte << 2
        // fits), widened twice to 64-bit lanes and combined with the word.
        const auto storeEight = [&](__m128i* o, __m128i lanes16) {
            const __m128i lo32 = _mm_unpacklo_epi16(lanes16, zero);
            const __m128i hi32 = _mm_unpackhi_epi16(lanes16, zero);
            _mm_storeu_si128(o + 0, _mm_or_si128(_mm_unpacklo_epi32(lo32, zero), w));
            _mm_storeu_si128(o + 1, _mm_or_si128(_mm_unpackhi_epi32(lo32, zero), w));
            _mm_storeu_si128(o + 2, _mm_or_si128(_mm_unpacklo_epi32(hi32, zero), w));
            _mm_storeu_si128(o + 3, _mm_or_si128(_mm_unpackhi_epi32(hi32, zero), w));
        };
        for (; i + 16 <= n; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            auto* o = reinterpret_cast<__m128i*>(out + i);
            storeEight(o, _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 2));
            storeEight(o + 4, _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 2));
        }
        if (i + 8 <= n) {
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
            storeEight(reinterpret_cast<__m128i*>(out + i),
                       _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 2));
            i += 8;
        }
    }
#endif
    for (; i < n; ++i)
        out[i].rawValue = word | (std::uint64_t{in[i]} << PackedCell::contentShift);
}

}  // namespace tervix::PackedCellRuns
