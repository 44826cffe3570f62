// The print path for runs of text from the parser. ASCII goes through the
// buffer's row-segment fast path; other scalars are decoded from UTF-8 and
// printed one column wide through the scalar path. Wide characters and
// grapheme joining replace printScalars later.
#include <algorithm>
#include <array>
#include <cstring>

#include "tervix/core/terminal.h"

namespace tervix {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// Expected length of a UTF-8 sequence from its lead byte; 0 for a byte that
// cannot start one.
int utf8Length(std::uint8_t b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Decodes one complete sequence, or the replacement character when it is
// malformed (overlong, surrogate, out of range, bad continuation).
std::uint32_t decodeUtf8(const std::uint8_t* s, int n) {
    std::uint32_t c = 0;
    switch (n) {
        case 2:
            c = s[0] & 0x1Fu;
            break;
        case 3:
            c = s[0] & 0x0Fu;
            break;
        default:
            c = s[0] & 0x07u;
            break;
    }
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return kReplacement;
    return c;
}

// Index of the first byte at or after `from` with the high bit set, or `n`;
// eight bytes at a time, since nearly all output is ASCII.
std::size_t firstNonAscii(const std::uint8_t* bytes, std::size_t from, std::size_t n) {
    std::size_t i = from;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < n && bytes[i] < 0x80)
        ++i;
    return i;
}

}  // namespace

void Terminal::handlePrintBorrowed(std::span<const std::uint8_t> run) {
    std::array<std::uint32_t, 256> scalars;
    std::size_t count = 0;
    auto flush = [&] {
        if (count) printScalars({scalars.data(), count});
        count = 0;
    };
    std::size_t i = 0;
    const std::size_t n = run.size();

    // Finish a sequence cut at the end of the previous run.
    while (pendingUtf8Count_ > 0 && i < n) {
        const int need = utf8Length(pendingUtf8_[0]);
        if ((run[i] & 0xC0) != 0x80) {
            scalars[count++] = kReplacement;
            pendingUtf8Count_ = 0;
            break;
        }
        pendingUtf8_[static_cast<std::size_t>(pendingUtf8Count_++)] = run[i++];
        if (pendingUtf8Count_ == need) {
            scalars[count++] = decodeUtf8(pendingUtf8_.data(), need);
            pendingUtf8Count_ = 0;
        }
    }

    while (i < n) {
        if (run[i] < 0x80) {
            const std::size_t e = firstNonAscii(run.data(), i, n);
            flush();
            printAscii(run.subspan(i, e - i));
            i = e;
            continue;
        }
        const int need = utf8Length(run[i]);
        if (need == 0) {
            scalars[count++] = kReplacement;
            ++i;
        } else if (i + static_cast<std::size_t>(need) > n) {
            // Cut at the end of the run: keep it for the next one, unless
            // what is there already cannot continue it.
            bool valid = true;
            for (std::size_t k = i + 1; k < n; ++k)
                valid = valid && (run[k] & 0xC0) == 0x80;
            if (valid) {
                pendingUtf8Count_ = 0;
                for (std::size_t k = i; k < n; ++k)
                    pendingUtf8_[static_cast<std::size_t>(pendingUtf8Count_++)] = run[k];
                i = n;
            } else {
                scalars[count++] = kReplacement;
                ++i;
                while (i < n && (run[i] & 0xC0) == 0x80)
                    ++i;
            }
        } else {
            const std::uint32_t c = decodeUtf8(run.data() + i, need);
            if (c == kReplacement && (run[i + 1] & 0xC0) != 0x80) {
                ++i;  // only the lead byte is bad; resynchronise on the next
            } else {
                i += static_cast<std::size_t>(need);
            }
            scalars[count++] = c;
        }
        if (count == scalars.size()) flush();
    }
    flush();
}

void Terminal::printAscii(std::span<const std::uint8_t> run) {
    Buffer& b = *buffer_;
    const int y0 = b.y();
    if (charset_ == nullptr && !insertMode) {
        const int written = b.insertAsciiRun(run, curStyleID_, 0);
        // Autowrap off: the rest overwrites the last column, one after another.
        for (std::size_t k = static_cast<std::size_t>(written); k < run.size(); ++k)
            printCell(PackedCell::make(PackedCell::tagScalar, run[k], curStyleID_, 0, false, 0, 0));
    } else {
        for (std::uint8_t byte : run) {
            const char32_t c = charset_ ? charset_->translate(byte) : byte;
            printCell(PackedCell::make(PackedCell::tagScalar, static_cast<std::uint32_t>(c),
                                       curStyleID_, 0, false, 0, 0));
        }
    }
    // The run touched the rows from where it began to where the cursor
    // stopped (only the cursor's row when it scrolled): marking the two ends
    // covers them, and a run that stayed on one row, the usual case, needs
    // one mark.
    const int top = std::min(y0, b.y());
    updateRange(top);
    if (b.y() != top) updateRange(b.y());
}

void Terminal::printScalars(std::span<const std::uint32_t> scalars) {
    Buffer& b = *buffer_;
    const int y0 = b.y();
    std::size_t done = 0;
    if (!insertMode) done = static_cast<std::size_t>(b.insertScalarRun(scalars, 1, curStyleID_, 0));
    for (std::size_t k = done; k < scalars.size(); ++k)
        printCell(PackedCell::make(PackedCell::tagScalar, scalars[k], curStyleID_, 0, false, 0, 0));
    // As for ASCII runs: one mark when the run stayed on one row.
    const int top = std::min(y0, b.y());
    updateRange(top);
    if (b.y() != top) updateRange(b.y());
}

void Terminal::printCell(PackedCell cell) {
    buffer_->insertCharacter(cell);
}

}  // namespace tervix
