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
    if (n >= 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i w = _mm_set1_epi64x(static_cast<long long>(word));
        // Four bytes, already in 16-bit lanes shifted into place (a byte << 2
        // fits), widened twice to 64-bit lanes and combined with the word.
        const auto storeFour = [&](__m128i* o, __m128i lanes16) {
            const __m128i lo32 = _mm_unpacklo_epi16(lanes16, zero);
            _mm_storeu_si128(o + 0, _mm_or_si128(_mm_unpacklo_epi32(lo32, zero), w));
            _mm_storeu_si128(o + 1, _mm_or_si128(_mm_unpackhi_epi32(lo32, zero), w));
        };
        const auto storeEight = [&](__m128i* o, __m128i lanes16) {
            storeFour(o, lanes16);
            storeFour(o + 2, _mm_unpackhi_epi64(lanes16, zero));
        };
        const auto lanes = [&](__m128i bytes) {
            return _mm_slli_epi16(_mm_unpacklo_epi8(bytes, zero), 2);
        };
        const auto cellsAt = [&](std::size_t k) { return reinterpret_cast<__m128i*>(out + k); };
        if (n < 8) {
            // Four, and the last four, overlapping: the same words land twice.
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, in, 4);
            std::memcpy(&tail, in + n - 4, 4);
            storeFour(cellsAt(0), lanes(_mm_cvtsi32_si128(static_cast<int>(head))));
            storeFour(cellsAt(n - 4), lanes(_mm_cvtsi32_si128(static_cast<int>(tail))));
            return;
        }
        for (; i + 16 <= n; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            storeEight(cellsAt(i), lanes(b));
            storeEight(cellsAt(i + 8), _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 2));
        }
        if (i + 8 <= n) {
            storeEight(cellsAt(i),
                       lanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i))));
            i += 8;
        }
        // The last eight again, covering what is left.
        if (i < n) {
            storeEight(cellsAt(n - 8),
                       lanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + n - 8))));
        }
        return;
    }
#endif
    for (; i < n; ++i)
        out[i].rawValue = word | (std::uint64_t{in[i]} << PackedCell::contentShift);
}

#if defined(__SSE2__)
// Eight bytes at in as eight cells of the word w at out.
[[gnu::always_inline]] inline void storeEightAscii(PackedCell* out, const std::uint8_t* in,
                                                   __m128i w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes16 = _mm_slli_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), zero), 2);
    const __m128i low32 = _mm_unpacklo_epi16(lanes16, zero);
    const __m128i high32 = _mm_unpackhi_epi16(lanes16, zero);
    auto* const o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_or_si128(_mm_unpacklo_epi32(low32, zero), w));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_unpackhi_epi32(low32, zero), w));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_unpacklo_epi32(high32, zero), w));
    _mm_storeu_si128(o + 3, _mm_or_si128(_mm_unpackhi_epi32(high32, zero), w));
}
#endif

// writeAscii for 1 to 32 bytes, the words between escape sequences: eight
// at a time from each end, without the loop of the general form.
[[gnu::always_inline]] inline void writeShortAscii(PackedCell* out, const std::uint8_t* in,
                                                   std::size_t n, std::uint64_t word) {
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i w = _mm_set1_epi64x(static_cast<long long>(word));
        storeEightAscii(out, in, w);
        if (n > 8) {
            if (n > 16) {
                storeEightAscii(out + 8, in + 8, w);
                if (n > 24) storeEightAscii(out + 16, in + 16, w);
            }
            // The last eight, overlapping what is written: the same words.
            storeEightAscii(out + n - 8, in + n - 8, w);
        }
        return;
    }
#endif
    writeAscii(out, in, n, word);
}

}  // namespace tervix::PackedCellRuns
