// Writing runs of packed cells: one word repeated (blank lines, erases) and a
// word with ASCII bytes in its content bits (the print fast path). Both are
// on the per-line path of scrolling output, so they store 16 bytes per step.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tervix/core/storage/packed_cell.h"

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

#if defined(__SSE2__)
// A cell word made ready for cells from bytes. A byte << 2 fits a 16-bit
// lane, which becomes a whole cell by unpacking it with the word's bits
// 16-31 and then with its bits 32-63: no OR with the word per cell. So the
// word's bits 0-15, tag and low content, must be zero.
struct AsciiCellLanes {
    __m128i bits16to31;  // in every 16-bit lane
    __m128i bits32to63;  // in every 32-bit lane

    explicit AsciiCellLanes(std::uint64_t word)
        : bits16to31(_mm_set1_epi16(static_cast<short>(word >> 16))),
          bits32to63(_mm_set1_epi32(static_cast<int>(word >> 32))) {
        assert((word & 0xFFFF) == 0);
    }

    // The low eight bytes as 16-bit lanes of content bits.
    static __m128i lanes(__m128i bytes) {
        static_assert(PackedCell::contentShift == 2, "a shifted byte must fit 16 bits");
        return _mm_slli_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), 2);
    }
    // The high eight.
    static __m128i highLanes(__m128i bytes) {
        return _mm_slli_epi16(_mm_unpackhi_epi8(bytes, _mm_setzero_si128()), 2);
    }
    // The cells of the low four lanes.
    void storeFour(PackedCell* out, __m128i lanes16) const {
        storeWidened(out, _mm_unpacklo_epi16(lanes16, bits16to31));
    }
    void storeEight(PackedCell* out, __m128i lanes16) const {
        storeWidened(out, _mm_unpacklo_epi16(lanes16, bits16to31));
        storeWidened(out + 4, _mm_unpackhi_epi16(lanes16, bits16to31));
    }
    // Four bytes at in as four cells at out.
    void storeFourBytes(PackedCell* out, const std::uint8_t* in) const {
        std::uint32_t bytes;
        std::memcpy(&bytes, in, 4);
        storeFour(out, lanes(_mm_cvtsi32_si128(static_cast<int>(bytes))));
    }
    // Eight bytes at in as eight cells at out.
    void storeEightBytes(PackedCell* out, const std::uint8_t* in) const {
        storeEight(out, lanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in))));
    }

  private:
    // Four 32-bit lanes of cells' low halves.
    void storeWidened(PackedCell* out, __m128i low32) const {
        auto* const o = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(o, _mm_unpacklo_epi32(low32, bits32to63));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(low32, bits32to63));
    }
};
#endif

// out[i] = word | in[i] << contentShift for i < n. The bytes are taken as
// they are: the caller passes printable ASCII, and a word whose tag and
// content bits are zero (AsciiCellLanes).
inline void writeAscii(PackedCell* out, const std::uint8_t* in, std::size_t n, std::uint64_t word) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        const AsciiCellLanes cells(word);
        if (n < 8) {
            // Four, and the last four, overlapping: the same words land twice.
            cells.storeFourBytes(out, in);
            cells.storeFourBytes(out + n - 4, in + n - 4);
            return;
        }
        for (; i + 16 <= n; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            cells.storeEight(out + i, AsciiCellLanes::lanes(b));
            cells.storeEight(out + i + 8, AsciiCellLanes::highLanes(b));
        }
        if (i + 8 <= n) {
            cells.storeEightBytes(out + i, in + i);
            i += 8;
        }
        // The last eight again, covering what is left.
        if (i < n) cells.storeEightBytes(out + n - 8, in + n - 8);
        return;
    }
#endif
    for (; i < n; ++i)
        out[i].rawValue = word | (std::uint64_t{in[i]} << PackedCell::contentShift);
}

// writeAscii for 1 to 32 bytes, the words between escape sequences: eight
// at a time from each end, without the loop of the general form.
[[gnu::always_inline]] inline void writeShortAscii(PackedCell* out, const std::uint8_t* in,
                                                   std::size_t n, std::uint64_t word) {
#if defined(__SSE2__)
    if (n >= 8) {
        const AsciiCellLanes cells(word);
        cells.storeEightBytes(out, in);
        if (n > 8) {
            if (n > 16) {
                cells.storeEightBytes(out + 8, in + 8);
                if (n > 24) cells.storeEightBytes(out + 16, in + 16);
            }
            // The last eight, overlapping what is written: the same words.
            cells.storeEightBytes(out + n - 8, in + n - 8);
        }
        return;
    }
#endif
    writeAscii(out, in, n, word);
}

}  // namespace tervix::PackedCellRuns
