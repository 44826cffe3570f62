// The print path for runs of text from the parser. Plain ASCII goes to the
// buffer as one run. Everything else is decoded here: runs of scalars go to
// the buffer in batches of cells of both widths, taking on the way the joins
// whose clusters the arena's memo already knows; the rest is printed one
// scalar at a time, joining the cell before the cursor where the grapheme
// rules say so and widening or narrowing that cell when its presentation
// changes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tervix/core/storage/grapheme_join_memo.h"
#include "tervix/core/unicode/grapheme_segmenter.h"
#include "tervix/core/buffer/mixed_width_run.h"
#include "tervix/core/storage/packed_cell_runs.h"
#include "tervix/core/buffer/print_batch.h"
#include "tervix/core/unicode/scalar_info.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/unicode_util.h"
#include "tervix/core/unicode/unicode_width.h"
#include "tervix/core/parser/utf8_decoder.h"

namespace tervix {
namespace {

// ASCII stretches up to this long are copied into a batch's cells; longer
// ones are written from the bytes as runs of their own.
constexpr std::size_t kAsciiCopyLength = 24;
constexpr std::uint16_t kPlainWide = ScalarInfo::plainWide;
constexpr std::size_t kClusterCapacity = Terminal::maximumClusterScalars + 1;
using ClusterScalars = std::array<std::uint32_t, kClusterCapacity>;

// Whether 1 to 32 bytes of a print run are all printable ASCII, by
// overlapping loads (three bytes below four, which between them cover every
// index, compared by the largest). A run holds no C0 control, so that is
// every byte below 0x7F; a word plus one in each byte sets the high bit of
// a DEL, and a carry leaves only a byte that is itself above ASCII. Every
// case ORs its loads into one word for the one test, which the caller's
// branch takes.
bool isShortAscii(const std::uint8_t* bytes, std::size_t n) {
    // The first and the last word of n >= sizeof(Word) bytes, ORed.
    const auto ends = [](const std::uint8_t* at, std::size_t size, auto word) {
        using Word = decltype(word);
        constexpr Word ones = static_cast<Word>(0x0101010101010101ull);
        Word head;
        Word tail;
        std::memcpy(&head, at, sizeof head);
        std::memcpy(&tail, at + size - sizeof tail, sizeof tail);
        return std::uint64_t{static_cast<Word>(head | tail | (head + ones) | (tail + ones))};
    };
    std::uint64_t bits = 0;
    if (n > 16) {
        bits = ends(bytes, 16, std::uint64_t{}) | ends(bytes + n - 16, 16, std::uint64_t{});
    } else if (n >= 8) {
        bits = ends(bytes, n, std::uint64_t{});
    } else if (n >= 4) {
        bits = ends(bytes, n, std::uint32_t{});
    } else {
        return std::max({bytes[0], bytes[n / 2], bytes[n - 1]}) < 0x7F;
    }
    return (bits & 0x8080808080808080ull) == 0;
}

// Length of the leading run of printable ASCII of a print run (bytes below
// 0x7F: the parser leaves no C0 control in it), sixteen or eight bytes at a
// time: runs between escape sequences are mostly a word or a few, and the
// parser's chunk usually holds sixteen more. DEL is not text, and the
// slow path drops it.
std::size_t asciiPrefixLength(const std::uint8_t* bytes, std::size_t n) {
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    // A short run all of ASCII, the usual one, settles with two overlapping
    // loads; plus one in each byte marks a DEL (see isShortAscii).
    if (n >= 8 && n <= 16) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, bytes, 8);
        std::memcpy(&tail, bytes + n - 8, 8);
        if (((head | tail | (head + ones) | (tail + ones)) & highs) == 0) return n;
    } else if (n >= 4 && n < 8) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + n - 4, 4);
        constexpr std::uint32_t ones32 = 0x01010101u;
        if (((head | tail | (head + ones32) | (tail + ones32)) & 0x80808080u) == 0) return n;
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    // Plus one, saturating, sets the high bit of exactly the bytes from DEL up.
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const int high = _mm_movemask_epi8(_mm_adds_epu8(v, one));
        if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(high));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t a;
        std::memcpy(&a, bytes + i, 8);
        if ((a | (a + ones)) & highs) break;
    }
    while (i < n && bytes[i] < 0x7F)
        ++i;
    return i;
}

// The end of the stretch of printable ASCII (0x20-0x7E) from p, eight
// bytes at a time while they last.
inline const std::uint8_t* printableAsciiEnd(const std::uint8_t* p, const std::uint8_t* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        // A byte below 0x20, or of 0x7F and above, sets its high bit here;
        // borrows and carries reach only bytes above the first such byte.
        const std::uint64_t stops = (((v - 0x20 * ones) & ~v) | (v + ones) | v) & highs;
        static_assert(std::endian::native == std::endian::little);
        if (stops != 0) return p + (std::countr_zero(stops) >> 3);
        p += 8;
    }
    while (p < end && static_cast<std::uint32_t>(*p - 0x20) < 0x5F)
        ++p;
    return p;
}

// Stores the n bytes of printable ASCII at p, which the run holds up to
// end, as narrow cells of the style at out: four at once where n <= 4 and
// the run holds four bytes, else eight at a time where it holds eight. The
// cells past the n written then are scratch.
inline void copyAsciiCells(const std::uint8_t* p, std::size_t n, const std::uint8_t* end,
                           const MixedWidthRun::Style& style, std::uint64_t* out) {
#if defined(__SSE2__)
    static_assert(sizeof(PackedCell) == sizeof(std::uint64_t));
    const PackedCellRuns::AsciiCellLanes cells(style.narrow);
    auto* const to = reinterpret_cast<PackedCell*>(out);
    if (n <= 4 && end - p >= 4) {
        cells.storeFourBytes(to, p);
        return;
    }
    if (end - p >= 8) {
        for (std::size_t i = 0;; i += 8) {
            // The last eight of a longer stretch end where it ends.
            const std::size_t at = n > 8 && i + 8 > n ? n - 8 : i;
            cells.storeEightBytes(to + at, p + at);
            if (at + 8 >= n) return;
        }
    }
#endif
    for (std::size_t i = 0; i < n; ++i)
        out[i] = style.scalar(p[i], false);
}

enum class Join : std::uint8_t { none, extend, conditional };

// Decodes the complete, valid UTF-8 sequence of a scalar at p (not
// ASCII): its byte length, or 0 when the bytes up to end are not one.
inline unsigned decodeSequence(const std::uint8_t* p, const std::uint8_t* end,
                               std::uint32_t& scalar) {
    const std::uint32_t lead = p[0];
    // Continuation bytes become 0x00-0x3F, every other byte something larger.
    if ((lead & 0xF0) == 0xE0) {
        if (end - p < 3) return 0;
        const std::uint32_t b1 = p[1] ^ 0x80u;
        const std::uint32_t b2 = p[2] ^ 0x80u;
        if ((b1 | b2) > 0x3F) return 0;
        const std::uint32_t s = ((lead & 0x0Fu) << 12) | (b1 << 6) | b2;
        // Overlong (below U+0800) or a surrogate (U+D800-U+DFFF).
        const std::uint32_t top = s >> 11;
        if (top == 0 || top == 0x1B) return 0;
        scalar = s;
        return 3;
    }
    if (lead >= 0xC2 && lead < 0xE0) {
        if (end - p < 2) return 0;
        const std::uint32_t b1 = p[1] ^ 0x80u;
        if (b1 > 0x3F) return 0;
        scalar = ((lead & 0x1Fu) << 6) | b1;
        return 2;
    }
    if (lead >= 0xF0 && lead < 0xF5) {
        if (end - p < 4) return 0;
        const std::uint32_t b1 = p[1] ^ 0x80u;
        const std::uint32_t b2 = p[2] ^ 0x80u;
        const std::uint32_t b3 = p[3] ^ 0x80u;
        if ((b1 | b2 | b3) > 0x3F) return 0;
        const std::uint32_t s = ((lead & 0x07u) << 18) | (b1 << 12) | (b2 << 6) | b3;
        if (s < 0x10000 || s > 0x10FFFF) return 0;
        scalar = s;
        return 4;
    }
    return 0;
}

// Decodes the scalar at p when a batch may hold it: a complete, valid UTF-8
// sequence (or, with `ascii`, a printable ASCII byte) of a scalar that is
// printable, one or two columns wide, and joins nothing by value alone. Its
// byte length, or 0 when it is not such a scalar. Reads no byte at or past
// end.
inline unsigned decodeBatchable(const std::uint8_t* p, const std::uint8_t* end, bool ascii,
                                std::uint32_t& scalar, ScalarInfo& info) {
    const std::uint32_t lead = p[0];
    if (lead < 0x80) {
        if (!ascii || lead < 0x20 || lead == 0x7F) return 0;
        scalar = lead;
        info = {ScalarInfo::printableAscii};
        return 1;
    }
    std::uint32_t s = 0;
    const unsigned n = decodeSequence(p, end, s);
    if (n == 0) return 0;
    info = ScalarInfo::ofScalar(s);
    if (!info.batchable()) return 0;
    scalar = s;
    return n;
}

// The scalar of a three-byte sequence when it is a valid one.
inline bool decodeThreeBytes(std::uint32_t lead, std::uint32_t b1, std::uint32_t b2,
                             std::uint32_t& scalar) {
    b1 ^= 0x80u;
    b2 ^= 0x80u;
    if ((lead & 0xF0) != 0xE0 || (b1 | b2) > 0x3F) return false;
    const std::uint32_t s = ((lead & 0x0Fu) << 12) | (b1 << 6) | b2;
    const std::uint32_t top = s >> 11;
    scalar = s;
    return top != 0 && top != 0x1B;
}

// Whether a scalar with this table entry takes two columns and joins no
// scalar of the same kind before or after it: no properties (CJK) or a
// Hangul LV or LVT syllable, which take nothing but V and T.
inline bool isPlainWide(std::uint16_t bits) {
    return bits == kPlainWide || (bits & ~1u) == (kPlainWide | GraphemeProperty::hangulLV);
}

// Plain wide by the code point alone: the unified ideographs, the kana
// but for the combining sound marks (U+3099, U+309A) and the unassigned
// points beside them, and the Hangul syllables; the bulk of CJK text.
inline bool isPlainWideByRange(std::uint32_t s) {
    return s - 0x4E00 < 0x5200 || (s - 0x3041 < 0xBA && s - 0x3097 >= 4) || s - 0xAC00 < 0x2BA4;
}

// The same for any scalar.
inline bool isPlainWideScalar(std::uint32_t s) {
    return isPlainWideByRange(s) || isPlainWide(ScalarInfo::ofScalar(s).bits);
}

// Decodes the stretch of three-byte sequences at p of plain wide scalars
// (above), at most `room` of them, into wide cells of the style at out; how
// many. The caller has checked that the first joins nothing before it; the
// others join nothing by isPlainWide.
inline std::size_t takeWideStretch(const std::uint8_t* p, const std::uint8_t* end,
                                   const MixedWidthRun::Style& style, std::uint64_t* out,
                                   std::size_t room) {
    static_assert(std::endian::native == std::endian::little && PackedCell::contentShift == 2);
    const std::uint64_t leading = style.narrow | MixedWidthRun::wideLeadingBits;
    const std::uint64_t trailing = style.trailing;
    // Offsets from p: the stretch ends by `limit` (the run's end, or room
    // for no more), and eight bytes are read from i while i <= pairLast,
    // four while i <= singleLast.
    const std::ptrdiff_t available = end - p;
    const std::ptrdiff_t limit =
        std::min(available, static_cast<std::ptrdiff_t>(std::min<std::size_t>(room, 1024) * 3));
    const std::ptrdiff_t pairLast = std::min(limit - 6, available - 8);
    const std::ptrdiff_t singleLast = std::min(limit - 3, available - 4);
    std::ptrdiff_t i = 0;
    std::uint64_t* o = out;
    std::uint32_t s = 0;
    for (;;) {
        // Two at a time: both leads 1110xxxx with two continuations each, in
        // little-endian order, decoded at once, the first into bits 0-15 and
        // the second into bits 24-39; taken when plain wide by their range.
        if (i <= pairLast) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            if ((v & 0xC0C0F0C0C0F0ull) == 0x8080E08080E0ull) {
                const std::uint64_t both = ((v << 12) & 0xF000'00F000ull) |
                                           ((v >> 2) & 0xFC0'000FC0ull) |
                                           ((v >> 16) & 0x3F'00003Full);
                const auto first = static_cast<std::uint32_t>(both & 0xFFFF);
                if (!isPlainWideByRange(first) && !isPlainWide(ScalarInfo::ofScalar(first).bits))
                    break;
                o[0] = leading | (both & 0xFFFF) << 2;
                o[1] = trailing;
                if (isPlainWideByRange(static_cast<std::uint32_t>(both >> 24))) {
                    o[2] = leading | both >> 22;
                    o[3] = trailing;
                    o += 4;
                    i += 6;
                } else {
                    o += 2;
                    i += 3;
                }
                continue;
            }
        }
        // Else one.
        if (i > singleLast) break;
        std::uint32_t v;
        std::memcpy(&v, p + i, 4);
        if ((v & 0xC0C0F0u) != 0x8080E0u) break;
        s = ((v & 0x0Fu) << 12) | ((v & 0x3F00u) >> 2) | ((v >> 16) & 0x3Fu);
        // Overlong forms (below U+0800) and surrogates are not two columns
        // wide in the table, so this turns them away too.
        if (!isPlainWideScalar(s)) break;
        o[0] = leading | std::uint64_t{s} << 2;
        o[1] = trailing;
        o += 2;
        i += 3;
    }
    // The last sequence of the run, when it ends there.
    if (i + 3 == available && i + 3 <= limit && decodeThreeBytes(p[i], p[i + 1], p[i + 2], s) &&
        isPlainWideScalar(s)) {
        o[0] = leading | std::uint64_t{s} << 2;
        o[1] = trailing;
        o += 2;
    }
    return static_cast<std::size_t>(o - out) / 2;
}

// Whether a Hangul syllable type may follow another in one syllable: bit n
// of the mask of the first type is set when type n may follow.
bool hangulPairJoins(std::uint8_t first, std::uint8_t second) {
    static constexpr std::array<std::uint8_t, 6> follows = {0, 0x36, 0x0C, 0x08, 0x0C, 0x08};
    return first >= 1 && first <= 5 && ((follows[first] >> second) & 1) != 0;
}

// Whether s (properties sp, width w) joins p (properties pp) directly
// before it, for scalars a batch may hold.
inline bool pairJoins(std::uint32_t p, std::uint8_t pp, std::uint8_t sp, int w) {
    using G = GraphemeProperty;
    if ((pp | sp) == 0) return false;
    if (G::isControl(pp) || G::isControl(sp)) return false;
    if ((pp & G::prepend) || (sp & (G::extend | G::spacingMark))) return true;
    if (G::hangul(sp)) return hangulPairJoins(G::hangul(pp), G::hangul(sp));
    return p == kZeroWidthJoiner ||
           (G::conjunct(sp) == G::conjunctConsonant && G::conjunct(pp) >= G::conjunctLinker) ||
           w == 0;
}

// How s (properties p, width w) joins the cell whose last scalar is q (0:
// no cell to join), of table entry `previous`.
[[gnu::always_inline]] inline Join joinKind(std::uint32_t q, ScalarInfo previous, std::uint32_t s,
                                            std::uint8_t p, int w) {
    using G = GraphemeProperty;
    if (q == 0) return Join::none;
    if (isSkinToneModifier(s))
        return previous.has(ScalarInfo::emojiModifierBase) ? Join::extend : Join::none;
    const std::uint8_t e = previous.properties();
    if (e != 0 || p != 0 || w == 0) {
        if (G::isControl(e) || G::isControl(p)) return Join::none;
        if ((p & (G::extend | G::spacingMark)) || (e & G::prepend)) return Join::extend;
        if (G::hangul(p)) {
            return hangulPairJoins(G::hangul(e), G::hangul(p)) ? Join::extend : Join::none;
        }
        if (q == kZeroWidthJoiner) return Join::conditional;
        if (isRegionalIndicator(s)) {
            return isRegionalIndicator(q) ? Join::conditional : Join::none;
        }
        if (G::conjunct(p) == G::conjunctConsonant) {
            return G::conjunct(e) >= G::conjunctLinker ? Join::conditional : Join::none;
        }
        return w == 0 ? Join::conditional : Join::none;
    }
    return isRegionalIndicator(q) && isRegionalIndicator(s) ? Join::conditional : Join::none;
}

// What joining s (width w, after the RI option) does to the width of a
// cell whose last scalar is `base` (applyJoin below): keeps it, widens a
// narrow cell (where the row has room), narrows a wide one (blanking its
// trailing half and moving the cursor back), or something else.
enum class JoinedWidth : std::uint8_t { kept, widened, narrowed, other };

JoinedWidth joinedWidth(std::uint32_t base, bool wide, std::uint32_t s, ScalarInfo info, int w,
                        bool narrowIndicators) {
    using G = GraphemeProperty;
    if (s == kTextPresentationSelector || s == kEmojiPresentationSelector) {
        // After anything but an emoji base a selector changes nothing at all.
        if (!ScalarInfo::of(base).has(ScalarInfo::emojiVs16Base)) return JoinedWidth::other;
        if (s == kEmojiPresentationSelector) return wide ? JoinedWidth::kept : JoinedWidth::widened;
        return wide ? JoinedWidth::narrowed : JoinedWidth::kept;
    }
    if (wide) return JoinedWidth::kept;
    if (narrowIndicators && isRegionalIndicator(s)) return JoinedWidth::widened;
    if (w != 0) return JoinedWidth::widened;
    return info.has(ScalarInfo::spacingMark) &&
                   G::conjunct(info.properties()) != G::conjunctLinker &&
                   !info.has(ScalarInfo::virama)
               ? JoinedWidth::widened
               : JoinedWidth::kept;
}

// The scalars of a cell, at most out.size(); the count it holds (which may
// be more than was copied), 0 for a blank.
std::size_t cellScalars(const CellArena& arena, PackedCell cell, std::span<std::uint32_t> out) {
    if (cell.tag() == PackedCell::tagScalar) {
        out[0] = cell.content();
        return 1;
    }
    if (cell.tag() != PackedCell::tagGrapheme) return 0;
    const auto scalars = arena.graphemeScalars(cell.content());
    std::copy_n(scalars.begin(), std::min(scalars.size(), out.size()), out.begin());
    return scalars.size();
}

std::uint32_t lastScalar(const CellArena& arena, PackedCell cell) {
    if (cell.tag() == PackedCell::tagScalar) return cell.content();
    if (cell.tag() != PackedCell::tagGrapheme) return 0;
    const auto scalars = arena.graphemeScalars(cell.content());
    return scalars.empty() ? 0 : scalars.back();
}

}  // namespace

class Terminal::SlowPrinter {
  public:
    SlowPrinter(Terminal& terminal, std::span<const std::uint8_t> run,
                std::optional<std::uint32_t> previousScalar)
        : t_(terminal),
          b_(*terminal.buffer_),
          arena_(*terminal.cellArena_),
          run_(run),
          carriedBytes_(terminal.pendingUtf8_),
          carried_(terminal.printState_.pendingUtf8Count),
          total_(carried_ + run.size()),
          previous_(previousScalar.value_or(0)),
          previousResolved_(previousScalar.has_value()) {}

    // False when nothing was printed: the run only began a character,
    // whose bytes wait for the next feed.
    bool print();

  private:
    struct Scalar {
        std::uint32_t value = 0;
        std::uint8_t length = 0;
        std::uint8_t width = 0;
        std::uint8_t properties = 0;
    };
    // What a join makes of the target cell: the cluster's id when the arena
    // holds it already, else its scalars.
    struct Joined {
        std::span<const std::uint32_t> scalars;
        std::uint32_t id = 0;
        // The cell's last scalar before the join.
        std::uint32_t base = 0;
        // Where the join memo keeps the answer.
        std::uint64_t key = 0;
        // False when the scalars hold more than the one scalar the key names.
        bool remember = true;
    };
    using ClusterScalarsRef = std::span<std::uint32_t, kClusterCapacity>;

    // Bytes held back from the previous run come first.
    std::uint8_t byteAt(std::size_t i) const {
        return i < carried_ ? carriedBytes_[i] : run_[i - carried_];
    }
    void markCursorRow() { t_.updateRange(b_.y()); }
    void setPrevious(std::uint32_t scalar) {
        previous_ = scalar;
        previousResolved_ = true;
        afterCursorMove_ = false;
    }
    // A character the buffer dropped (wide at the edge, autowrap off) is
    // not on the screen: what follows joins what is, as it would in a later
    // feed.
    void forgetPrevious() { previousResolved_ = false; }
    std::uint32_t resolvePreviousScalar(std::uint32_t next);
    Join joinWithPrevious(std::uint32_t s, std::uint8_t p, int w);

    bool batchableScalar(std::size_t at, Scalar& out) const;
    // Whether the sequence at `at` is a zero-width mark, which the batch
    // may join to its first scalar from the memo.
    bool markFollows(std::size_t at, std::uint32_t base);
    bool insertScalarBatch();
    // The position after n valid sequences from byte `from`.
    std::size_t utf8End(std::size_t from, std::size_t n) const {
        for (; n > 0; --n)
            from += static_cast<std::size_t>(Utf8::sequenceLength(byteAt(from)));
        return from;
    }

    void printByte(std::uint8_t byte);
    void printScalar(std::uint32_t s);
    // Writes a cell at the cursor; when the buffer takes it, it becomes the
    // scalar before the next one.
    void writeCell(std::uint32_t s, int width);
    // The same for a scalar just read, with the marks that follow it.
    void writeCellTakingMarks(std::uint32_t s, int width);
    bool joinIntoTarget(std::uint32_t s, std::uint8_t p, int w, Join join);
    // Whether joining a scalar of this kind to the cell is no more than
    // appending it (no widening, narrowing or presentation change).
    static bool keepsWidth(bool wide, ScalarInfo info);
    // Appends the marks that follow in the run and join the cell the same
    // way, up to a full cluster; the new count.
    std::size_t takeFollowingMarks(bool wide, ClusterScalarsRef combined, std::size_t n,
                                   Joined& joined);
    void applyJoin(CellLocation at, std::uint32_t s, std::uint8_t p, int w, const Joined& joined);
    std::optional<PackedCell> withContent(PackedCell cell, const Joined& joined,
                                          PackedCell::WidthState state);
    bool replaceCell(CellLocation at, const Joined& joined, PackedCell::WidthState state);
    bool widenCombinedCell(CellLocation at, const Joined& joined);
    void widenOrReplace(CellLocation at, const Joined& joined) {
        if (!widenCombinedCell(at, joined)) replaceCell(at, joined, PackedCell::WidthState::narrow);
    }

    Terminal& t_;
    Buffer& b_;
    CellArena& arena_;
    std::span<const std::uint8_t> run_;
    // A copy: keeping a new cut sequence overwrites the terminal's buffer.
    std::array<std::uint8_t, 4> carriedBytes_;
    std::size_t carried_;
    std::size_t total_;
    std::size_t pos_ = 0;
    std::uint32_t previous_;
    bool previousResolved_;
    // Nothing is written yet, and the cursor moved after the last print to
    // beside a character: a combining mark here starts a cell of its own
    // instead of joining that character.
    bool afterCursorMove_ = false;
    bool batching_ = true;
    std::uint16_t payload_ = 0;
};

void Terminal::handleShortPrint(std::span<const std::uint8_t> run) {
    // The word or two between escape sequences of colourful or cursor-
    // addressed output: written without a call.
    const std::size_t n = run.size();
    if (printsDirectly() && !activeHyperlink_ && isShortAscii(run.data(), n) &&
        buffer_->tryInsertShortAscii(run.data(), static_cast<int>(n), curStyleID_)) {
        updateScreenRow(buffer_->y());
        cursorMovedSincePrint_ = false;
        return;
    }
    handlePrintRun(run);
}

void Terminal::handlePrintRun(std::span<const std::uint8_t> run) {
    if (charset_ != nullptr || printState_.pendingUtf8Count > 0 || run.empty()) {
        handlePrintSlow(run, std::nullopt);
        return;
    }
    std::size_t prefix = asciiPrefixLength(run.data(), run.size());
    // Text that goes on past its ASCII leaves the last ASCII byte to the
    // batch, which joins a mark after it without a look at the row.
    if (prefix < run.size() && prefix > 0) --prefix;
    std::size_t written = 0;
    if (prefix > 0) {
        Buffer& b = *buffer_;
        const int y0 = b.y();
        written = static_cast<std::size_t>(
            b.insertAsciiRun(run.first(prefix), curStyleID_,
                             activeHyperlink_ ? hyperlinkPayloadCode() : std::uint16_t{0}));
        // The run touched the rows from where it began to where the cursor
        // stopped (only the cursor's row when it scrolled): marking the two
        // ends covers them, and a run that stayed on one row needs one mark.
        const int top = std::min(y0, b.y());
        updateRange(top);
        if (b.y() != top) updateRange(b.y());
        cursorMovedSincePrint_ = false;
        if (written == run.size()) return;
    }
    // An ordinary letter stands for the ASCII just written: nothing joins
    // it by its properties.
    handlePrintSlow(run.subspan(written),
                    written > 0 ? std::optional<std::uint32_t>(U'A') : std::nullopt);
}

void Terminal::handlePrintSlow(std::span<const std::uint8_t> run,
                               std::optional<std::uint32_t> previousScalar) {
    // In slices that cannot fill the arena's cluster table, which is
    // compacted only between slices (terminal_arena_compaction.cpp).
    for (;;) {
        const std::size_t slice = graphemeSafeSliceLength(run.size());
        // A cursor move before a character cut between feeds still counts
        // for it when its last bytes come.
        if (SlowPrinter(*this, run.first(slice), previousScalar).print())
            cursorMovedSincePrint_ = false;
        if (slice == run.size()) return;
        run = run.subspan(slice);
        previousScalar.reset();
    }
}

bool Terminal::SlowPrinter::print() {
    payload_ = t_.hyperlinkPayloadCode();
    markCursorRow();
    bool keptTail = false;
    std::size_t printedUpTo = total_;
    while (pos_ < total_) {
        // Only the first character of a run can follow a cursor move; the
        // rest follow it, as they would one per feed.
        if (pos_ != 0) t_.cursorMovedSincePrint_ = false;
        if (batching_ && insertScalarBatch()) continue;
        const std::uint8_t lead = byteAt(pos_);
        const int n = Utf8::sequenceLength(lead);
        if (n <= 1) {
            printByte(lead);
            ++pos_;
            continue;
        }
        std::size_t k = 1;
        while (k < static_cast<std::size_t>(n) && pos_ + k < total_ &&
               Utf8::isContinuation(byteAt(pos_ + k)))
            ++k;
        if (k < static_cast<std::size_t>(n)) {
            if (pos_ + k == total_) {
                // Cut at the end of the run: the rest comes with the next one.
                std::array<std::uint8_t, 4> tail{};
                for (std::size_t i = 0; i < k; ++i)
                    tail[i] = byteAt(pos_ + i);
                t_.pendingUtf8_ = tail;
                t_.printState_.pendingUtf8Count = static_cast<std::uint8_t>(k);
                keptTail = true;
                printedUpTo = pos_;
                pos_ = total_;
                break;
            }
            // A byte that cannot continue the sequence ends it: the lead
            // shows alone and that byte is read again for itself.
            printByte(lead);
            pos_ += k;
            continue;
        }
        const std::uint32_t s =
            Utf8::decode(n, lead, byteAt(pos_ + 1), n > 2 ? byteAt(pos_ + 2) : 0x80,
                         n > 3 ? byteAt(pos_ + 3) : 0x80);
        pos_ += static_cast<std::size_t>(n);
        if (s == Utf8::invalid) {
            // Overlong, surrogate or out of range: the lead byte stands for
            // the whole sequence.
            printByte(lead);
        } else {
            printScalar(s);
        }
    }
    markCursorRow();
    if (!keptTail) t_.printState_.pendingUtf8Count = 0;
    return printedUpTo > 0;
}

std::uint32_t Terminal::SlowPrinter::resolvePreviousScalar(std::uint32_t next) {
    if (previousResolved_) return previous_;
    std::uint32_t scalar = 0;
    // A mark that arrives in a later feed still joins the character on the
    // screen, unless the cursor moved since it was printed: then it is not
    // the character the mark was meant for. A presentation selector still
    // restyles the character left of the cursor, which is how a program
    // widens an emoji it printed before.
    const bool moved = t_.cursorMovedSincePrint_ && next != kTextPresentationSelector &&
                       next != kEmojiPresentationSelector;
    const auto target = t_.combiningTarget(b_);
    if (target && !moved) scalar = lastScalar(arena_, b_.lines()[target->y].cells()[target->x]);
    setPrevious(scalar);
    afterCursorMove_ = target && moved;
    return scalar;
}

Join Terminal::SlowPrinter::joinWithPrevious(std::uint32_t s, std::uint8_t p, int w) {
    const std::uint32_t q = resolvePreviousScalar(s);
    return joinKind(q, ScalarInfo::of(q), s, p, w);
}

inline bool Terminal::SlowPrinter::batchableScalar(std::size_t at, Scalar& out) const {
    if (at >= total_) return false;
    std::array<std::uint8_t, 4> carried;
    const std::uint8_t* p;
    const std::uint8_t* end;
    if (at >= carried_) {
        p = run_.data() + (at - carried_);
        end = run_.data() + run_.size();
    } else {
        // The sequence starts in the bytes held back from the last run.
        const std::size_t k = std::min<std::size_t>(carried.size(), total_ - at);
        for (std::size_t i = 0; i < k; ++i)
            carried[i] = byteAt(at + i);
        p = carried.data();
        end = p + k;
    }
    std::uint32_t s = 0;
    ScalarInfo info;
    const unsigned n = decodeBatchable(p, end, t_.charset_ == nullptr, s, info);
    if (n == 0) return false;
    out = {s, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(info.widthClass() - 1),
           info.properties()};
    return true;
}

inline bool Terminal::SlowPrinter::markFollows(std::size_t at, std::uint32_t base) {
    if (at >= total_ || at < carried_) return false;
    const std::uint8_t* const p = run_.data() + (at - carried_);
    if (*p < 0x80) return false;
    std::uint32_t s = 0;
    if (decodeSequence(p, run_.data() + run_.size(), s) == 0) return false;
    const ScalarInfo info = ScalarInfo::ofScalar(s);
    if (info.widthClass() != 1 || info.has(ScalarInfo::joinsBefore)) return false;
    // The batch joins only what the memo knows; marks that rarely repeat
    // are taken with their letter by the single-scalar path.
    const Join join = joinKind(base, ScalarInfo::of(base), s, info.properties(), 0);
    if (join == Join::none) return false;
    const GraphemeJoinMemo::Answer known = arena_.joinMemo().find(GraphemeJoinMemo::key(
        PackedCell::make(PackedCell::tagScalar, base, 0, 0, false, 0, 0), s,
        join == Join::conditional));
    return known.outcome == GraphemeJoinMemo::Outcome::joined && known.id != 0;
}

bool Terminal::SlowPrinter::insertScalarBatch() {
    if (b_.insertMode) return false;
    Scalar first;
    Scalar second;
    if (!batchableScalar(pos_, first)) return false;
    if (joinWithPrevious(first.value, first.properties, first.width) != Join::none) return false;
    const bool pair = batchableScalar(pos_ + first.length, second) &&
                      !pairJoins(first.value, first.properties, second.properties, second.width);
    const auto writeFirstAlone = [&] {
        // The first scalar is already known to start a cell of its own,
        // which is all the single-scalar path would find out.
        pos_ += first.length;
        writeCellTakingMarks(first.value, first.width);
        return true;
    };
    if (!pair && !markFollows(pos_ + first.length, first.value)) return writeFirstAlone();

    // The batch as runs for the buffer (print_batch.h): ASCII runs left in
    // the bytes, and runs of cells whose characters may be clusters.
    namespace Run = MixedWidthRun;
    const Run::Style style = Run::Style::of(b_, t_.curStyleID_, payload_);
    PrintBatch batch(style);
    batch.putScalar(first.value, first.width == 2);
    if (pair) batch.putScalar(second.value, second.width == 2);
    const Scalar& lastTaken = pair ? second : first;
    std::size_t scanned = first.length + (pair ? second.length : 0);
    std::uint32_t lastValue = lastTaken.value;
    int columns = first.width + (pair ? second.width : 0);

    const std::size_t at = pos_ + scanned;
    // The held-back bytes end inside the first scalar, so the rest of the
    // batch is read straight from the run.
    if (at >= carried_) {
        const std::uint8_t* const begin = run_.data() + (at - carried_);
        const std::uint8_t* const end = run_.data() + run_.size();
        const std::uint8_t* p = begin;
        const bool asciiAllowed = t_.charset_ == nullptr;
        const bool narrowIndicators =
            t_.options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow;
        GraphemeJoinMemo& memo = arena_.joinMemo();
        // The table entry of lastValue, and its grapheme properties.
        ScalarInfo lastInfo = ScalarInfo::of(lastTaken.value);
        std::uint8_t lastProperties = lastTaken.properties;
        // How many of the batch's columns are certain to land on the cursor
        // row as they are: only there may a scalar join a cell of the batch
        // or start one that a batch would not.
        const int room = Run::clusterRoom(b_);
        // A cell widened by a join gets the blank of its attribute as its
        // trailing half; the buffer writes the plain form of the style.
        int trailingIsPlain = -1;
        const auto widenedTrailingIsPlain = [&] {
            if (trailingIsPlain < 0) {
                const PackedCell blank = arena_.blankCell(arena_.attribute(t_.curStyleID_));
                trailingIsPlain = blank.rawValue == PackedCell::make(PackedCell::tagScalar, 0,
                                                                     t_.curStyleID_, 0, false, 0, 0)
                                                        .rawValue;
            }
            return trailingIsPlain == 1;
        };
        const auto offset = [&](const std::uint8_t* q) {
            return static_cast<std::uint32_t>(scanned + static_cast<std::size_t>(q - begin));
        };
        while (p < end) {
            const std::uint32_t lead = *p;
            if (lead < 0x80) {
                if (!asciiAllowed || lead - 0x20 >= 0x5F) break;
                // Printable ASCII has no properties: only its first byte can
                // join what precedes it.
                if (pairJoins(lastValue, lastProperties, 0, 1)) break;
                const std::uint8_t* const stretchEnd = printableAsciiEnd(p + 1, end);
                const auto length = static_cast<std::size_t>(stretchEnd - p);
                if (length <= kAsciiCopyLength) {
                    if (!batch.hasRoomForCells(length)) break;
                    copyAsciiCells(p, length, end, style, batch.freeCells());
                    batch.addCells(length, 1);
                } else {
                    // Left in the bytes but for the last, which opens the
                    // next run so that a mark after it can still join it.
                    if (!batch.hasRoomForRuns(3) || !batch.hasRoomForCells(2)) break;
                    batch.startRun(offset(p), p, lastValue);
                    batch.startRun(offset(stretchEnd - 1), nullptr, lastValue);
                    batch.putScalar(stretchEnd[-1], false);
                }
                columns += static_cast<int>(length);
                lastValue = stretchEnd[-1];
                lastInfo = {ScalarInfo::printableAscii};
                lastProperties = 0;
                p = stretchEnd;
                continue;
            }
            // CJK text starts at U+3000 (a lead of E3); the few wide
            // scalars below it (radicals, angle brackets) go one by one
            // below, and box drawing and the like do not try a stretch.
            if (lead >= 0xE3 && lead < 0xF0 &&
                (lastProperties == 0 || (lastProperties & ~1u) == GraphemeProperty::hangulLV)) {
                const std::size_t taken =
                    takeWideStretch(p, end, style, batch.freeCells(), batch.roomForCells() / 2);
                if (taken > 0) {
                    batch.addCells(taken * 2, 2);
                    columns += static_cast<int>(taken) * 2;
                    p += taken * 3;
                    const auto last = PackedCell(batch.cell(batch.lastCharacterAt())).content();
                    lastValue = last;
                    lastInfo = ScalarInfo::ofScalar(last);
                    lastProperties = lastInfo.properties();
                    continue;
                }
            }
            std::uint32_t s = 0;
            const unsigned n = decodeSequence(p, end, s);
            if (n == 0 || !batch.hasRoomForCells(2)) break;
            const ScalarInfo info = ScalarInfo::ofScalar(s);
            const std::uint8_t properties = info.properties();
            if (info.batchable()) {
                const int w = info.widthClass() - 1;
                // Two scalars without properties never join.
                if ((lastProperties | properties) == 0 ||
                    !pairJoins(lastValue, lastProperties, properties, w)) {
                    batch.putScalar(s, w == 2);
                    columns += w;
                    p += n;
                    lastValue = s;
                    lastInfo = info;
                    lastProperties = properties;
                    continue;
                }
            }
            // What the scalar-by-scalar path would do with s, where that is
            // to join the last cell into a cluster the memo knows, keeping
            // its width, or to start a cell on the cursor row.
            if (info.widthClass() == 0) break;
            int w = info.widthClass() - 1;
            if (w == 2 && narrowIndicators && isRegionalIndicator(s)) w = 1;
            const Join join = joinKind(lastValue, lastInfo, s, properties, w);
            if (join == Join::none) {
                if (w == 0 || columns + w > room) break;
                batch.putScalar(s, w == 2);
                columns += w;
            } else {
                // Only a run of cells follows an ASCII run (see above).
                const std::size_t baseAt = batch.lastCharacterAt();
                if (columns > room) break;
                const PackedCell cell(batch.cell(baseAt) & Run::cellBits);
                const std::uint64_t key = GraphemeJoinMemo::key(cell, s, join == Join::conditional);
                const GraphemeJoinMemo::Answer known = memo.find(key);
                if (known.outcome != GraphemeJoinMemo::Outcome::joined || known.id == 0) {
                    // Marks the memo has not seen join here too when they only
                    // lengthen the cell: its cluster is interned once, with
                    // all of them, and a full one is left to the slow path.
                    const bool wideBase = batch.cellCount() - baseAt == 2;
                    if (join != Join::extend || !keepsWidth(wideBase, info)) break;
                    ClusterScalars scalars;
                    std::size_t count = cellScalars(arena_, cell, scalars);
                    if (count >= Terminal::maximumClusterScalars) break;
                    scalars[count++] = s;
                    const std::uint8_t* q = p + n;
                    int marks = 1;
                    while (count < Terminal::maximumClusterScalars && q < end && *q >= 0x80) {
                        std::uint32_t m = 0;
                        const unsigned k = decodeSequence(q, end, m);
                        if (k == 0 || !keepsWidth(wideBase, ScalarInfo::ofScalar(m))) break;
                        scalars[count++] = m;
                        q += k;
                        ++marks;
                    }
                    const auto id =
                        arena_.intern(std::span<const std::uint32_t>(scalars.data(), count));
                    if (!id) break;
                    if (marks == 1) memo.remember(key, {GraphemeJoinMemo::Outcome::joined, *id});
                    batch.dropLastCharacter();
                    batch.putGrapheme(*id, wideBase);
                    for (; marks > 0; --marks)
                        batch.noteJoined();
                    p = q;
                    lastValue = scalars[count - 1];
                    lastInfo = ScalarInfo::ofScalar(lastValue);
                    lastProperties = lastInfo.properties();
                    continue;
                }
                bool wide = batch.cellCount() - baseAt == 2;
                switch (joinedWidth(lastValue, wide, s, info, w, narrowIndicators)) {
                    case JoinedWidth::kept:
                        break;
                    case JoinedWidth::widened:
                        // Away from the edge a widened cell is a wide cell
                        // like any other, when its trailing half is too.
                        if (columns + 1 > room || !batch.hasRoomForCells(1) ||
                            !widenedTrailingIsPlain())
                            goto done;
                        wide = true;
                        ++columns;
                        break;
                    case JoinedWidth::narrowed: {
                        // Taken only with the printable ASCII after it, which
                        // then takes the column of the blanked trailing half.
                        const std::uint8_t* const next = p + n;
                        if (!asciiAllowed || next == end ||
                            static_cast<std::uint32_t>(*next - 0x20) >= 0x5F || columns > room)
                            goto done;
                        batch.dropLastCharacter();
                        batch.putGrapheme(known.id, false);
                        batch.putScalar(*next, false);
                        batch.noteJoined();
                        p = next + 1;
                        lastValue = *next;
                        lastInfo = {ScalarInfo::printableAscii};
                        lastProperties = 0;
                        continue;
                    }
                    case JoinedWidth::other:
                        goto done;
                }
                batch.dropLastCharacter();
                batch.putGrapheme(known.id, wide);
                batch.noteJoined();
            }
            p += n;
            lastValue = s;
            lastInfo = info;
            lastProperties = properties;
        }
    done:
        scanned = offset(p);
    }
    if (batch.cellCount() == first.width && batch.joinedInRun() == 0 && batch.openRun() == 0)
        return writeFirstAlone();
    batch.finish(static_cast<std::uint32_t>(scanned), lastValue);

    const std::size_t start = pos_;
    bool wrote = false;
    for (std::size_t k = 0; k < batch.runs(); ++k) {
        const PrintBatch::Run r = batch.run(k);
        const int y0 = b_.y();
        const int x0 = b_.x();
        std::size_t wanted;
        std::size_t n;
        std::uint32_t last = 0;
        // Of a run of cells cut short: the characters the buffer took.
        std::size_t characters = 0;
        if (r.ascii != nullptr) {
            wanted = r.endByte - r.firstByte;
            n = static_cast<std::size_t>(
                b_.insertAsciiRun({r.ascii, wanted}, t_.curStyleID_, payload_));
            if (n > 0) last = r.ascii[n - 1];
        } else {
            wanted = r.cells.size();
            n = static_cast<std::size_t>(Run::insert(b_, r.cells, t_.curStyleID_, payload_));
            if (n == wanted) {
                last = r.last;
            } else if (n > 0) {
                const std::uint64_t cell =
                    r.cells[n - 1 - PackedCell(r.cells[n - 1]).isWideTrailing()];
                last = lastScalar(arena_, PackedCell(cell & Run::cellBits));
                characters = static_cast<std::size_t>(Run::characterCount(r.cells.first(n)));
            }
            if (b_.y() == y0) PrintBatch::checkWrittenRow(b_.cursorLine(), x0, b_.x());
        }
        const int top = std::min(y0, b_.y());
        t_.updateRange(top);
        if (b_.y() != top) t_.updateRange(b_.y());
        if (n > 0) {
            wrote = true;
            setPrevious(last);
            // Joined scalars lie within the columns the cursor row took,
            // which the buffer always writes.
            pos_ = n == wanted          ? start + r.endByte
                   : r.ascii != nullptr ? start + r.firstByte + n
                                        : utf8End(start + r.firstByte, characters + r.joined);
        }
        if (n < wanted) {
            // The buffer stopped at the edge (autowrap off): the rest of this
            // call goes scalar by scalar.
            batching_ = false;
            break;
        }
    }
    return wrote;
}

void Terminal::SlowPrinter::printByte(std::uint8_t byte) {
    if (byte < 0x7F && t_.charset_ != nullptr) {
        if (const auto mapped = t_.charset_->entry(byte)) {
            writeCell(static_cast<std::uint32_t>(*mapped), 1);
            return;
        }
    }
    // Printable ASCII, and stray bytes shown as the Latin-1 character of the
    // same value; controls and the C1 range are not shown.
    const std::uint8_t widthClass = unicodeWidthClass(byte);
    if (widthClass < 2) return;
    writeCell(byte, widthClass - 1);
}

void Terminal::SlowPrinter::writeCell(std::uint32_t s, int width) {
    markCursorRow();
    const int x = b_.x();
    const int y = b_.y();
    b_.insertCharacter(PackedCell::make(PackedCell::tagScalar, s, t_.curStyleID_,
                                        width == 2 ? 1 : 0, false, payload_, 0));
    markCursorRow();
    // A written wide cell always moves the cursor; a dropped one never does.
    if (width == 2 && b_.x() == x && b_.y() == y) {
        forgetPrevious();
    } else {
        setPrevious(s);
    }
}

void Terminal::SlowPrinter::printScalar(std::uint32_t s) {
    const ScalarInfo info = ScalarInfo::of(s);
    const std::uint8_t widthClass = info.widthClass();
    if (widthClass == 0) return;
    int w = widthClass - 1;
    if (w == 2 && isRegionalIndicator(s) &&
        t_.options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow) {
        w = 1;
    }
    const std::uint8_t p = info.properties();
    const Join join = joinWithPrevious(s, p, w);
    if (join != Join::none && joinIntoTarget(s, p, w, join)) return;
    // A zero-width scalar that joins nothing is not shown, but for a mark
    // placed with a cursor move, which shows alone where it was put.
    if (w == 0) {
        if (!afterCursorMove_ || info.has(ScalarInfo::joinsBefore)) return;
        w = 1;
    }
    writeCellTakingMarks(s, w);
}

void Terminal::SlowPrinter::writeCellTakingMarks(std::uint32_t s, int width) {
    // Marks that would join the new cell one by one, keeping it narrow, are
    // taken now: the cell is written once, its cluster interned once.
    if (width != 1 || pos_ >= total_ || byteAt(pos_) < 0xC0) {
        writeCell(s, width);
        return;
    }
    ClusterScalars combined;
    combined[0] = s;
    Joined joined;
    const std::size_t n = takeFollowingMarks(false, combined, 1, joined);
    if (n == 1) {
        writeCell(s, width);
        return;
    }
    const auto id = arena_.intern(std::span<const std::uint32_t>(combined.data(), n));
    if (!id) {
        // No room for the cluster: the letter shows without its marks, as
        // when they are joined one by one.
        writeCell(s, width);
    } else {
        markCursorRow();
        b_.insertCharacter(PackedCell::make(PackedCell::tagGrapheme, *id, t_.curStyleID_, 0, false,
                                            payload_, 0));
        markCursorRow();
    }
    setPrevious(combined[n - 1]);
}

bool Terminal::SlowPrinter::joinIntoTarget(std::uint32_t s, std::uint8_t p, int w, Join join) {
    const auto target = t_.combiningTarget(b_);
    if (!target) {
        setPrevious(0);
        return false;
    }
    using Outcome = GraphemeJoinMemo::Outcome;
    const PackedCell cell = b_.lines()[target->y].cells()[target->x];
    GraphemeJoinMemo& memo = arena_.joinMemo();
    Joined joined;
    joined.key = GraphemeJoinMemo::key(cell, s, join == Join::conditional);
    // The target holds a scalar or a cluster of at least one (combiningTarget).
    joined.base = lastScalar(arena_, cell);
    setPrevious(joined.base);
    const GraphemeJoinMemo::Answer known = memo.find(joined.key);
    if (known.outcome == Outcome::refused) return false;
    if (known.outcome == Outcome::full) return true;
    if (known.id != 0) {
        joined.id = known.id;
        applyJoin(*target, s, p, w, joined);
        return true;
    }

    ClusterScalars scalars;
    const std::size_t count = cellScalars(arena_, cell, scalars);
    ClusterScalars combined;
    std::size_t n = 0;
    if (join == Join::extend) {
        // A full cluster takes nothing more.
        if (count >= Terminal::maximumClusterScalars) {
            memo.remember(joined.key, {Outcome::full, 0});
            return true;
        }
        std::copy_n(scalars.begin(), count, combined.begin());
        combined[count] = s;
        n = count + 1;
        if (keepsWidth(cell.isWideLeading(), ScalarInfo::of(s)))
            n = takeFollowingMarks(cell.isWideLeading(), combined, n, joined);
    } else {
        if (count <= Terminal::maximumClusterScalars)
            n = combinedGraphemeScalars({scalars.data(), count}, s, combined);
        if (n == 0) {
            memo.remember(joined.key, {Outcome::refused, 0});
            return false;
        }
        if (n > Terminal::maximumClusterScalars) {
            memo.remember(joined.key, {Outcome::full, 0});
            return true;
        }
    }
    joined.scalars = {combined.data(), n};
    applyJoin(*target, s, p, w, joined);
    if (!joined.remember) setPrevious(combined[n - 1]);
    return true;
}

bool Terminal::SlowPrinter::keepsWidth(bool wide, ScalarInfo info) {
    using G = GraphemeProperty;
    // A zero-width mark that is no selector, joiner or the like (joinsBefore)
    // leaves a cell as wide as it was, unless it is a spacing mark that
    // widens a narrow one (applyJoin).
    if (info.widthClass() != 1 || info.has(ScalarInfo::joinsBefore)) return false;
    if ((info.properties() & G::extend) == 0 || G::isControl(info.properties())) return false;
    return wide || !info.has(ScalarInfo::spacingMark) ||
           G::conjunct(info.properties()) == G::conjunctLinker || info.has(ScalarInfo::virama);
}

std::size_t Terminal::SlowPrinter::takeFollowingMarks(bool wide, ClusterScalarsRef combined,
                                                      std::size_t n, Joined& joined) {
    // Each such mark would join the cell on its own, keeping its width, and
    // be dropped once the cluster is full: taking them together makes one
    // cluster instead of one per mark on the way.
    while (pos_ < total_) {
        const std::uint8_t lead = byteAt(pos_);
        const auto length = static_cast<std::size_t>(Utf8::sequenceLength(lead));
        if (length <= 1 || pos_ + length > total_) break;
        bool complete = true;
        for (std::size_t k = 1; k < length; ++k)
            complete = complete && Utf8::isContinuation(byteAt(pos_ + k));
        if (!complete) break;
        const std::uint32_t m =
            Utf8::decode(static_cast<int>(length), lead, byteAt(pos_ + 1),
                         length > 2 ? byteAt(pos_ + 2) : 0x80, length > 3 ? byteAt(pos_ + 3) : 0x80);
        if (m == Utf8::invalid || !keepsWidth(wide, ScalarInfo::ofScalar(m))) break;
        if (n < Terminal::maximumClusterScalars) combined[n++] = m;
        pos_ += length;
        joined.remember = false;
    }
    return n;
}

void Terminal::SlowPrinter::applyJoin(CellLocation at, std::uint32_t s, std::uint8_t p, int w,
                                      const Joined& joined) {
    using G = GraphemeProperty;
    using State = PackedCell::WidthState;
    BufferLine& line = b_.lines()[at.y];
    const bool wide = line.cells()[at.x].isWideLeading();
    if (s == kTextPresentationSelector || s == kEmojiPresentationSelector) {
        // A selector after anything but an emoji base changes nothing.
        if (!ScalarInfo::of(joined.base).has(ScalarInfo::emojiVs16Base)) return;
        if (s == kEmojiPresentationSelector) {
            if (wide) {
                replaceCell(at, joined, State::wideLeading);
            } else {
                widenOrReplace(at, joined);
            }
        } else if (replaceCell(at, joined, State::narrow) && wide) {
            const int trailing = at.x + 1;
            if (trailing < line.count()) {
                line.cells()[trailing] = line.cells()[trailing].withoutContent();
                line.raiseGeneration();
            }
            if (b_.x() > 0) b_.setX(b_.x() - 1);
        }
    } else if (wide) {
        replaceCell(at, joined, State::wideLeading);
    } else if (isRegionalIndicator(s) &&
               t_.options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow) {
        widenOrReplace(at, joined);
    } else if (w == 0) {
        const ScalarInfo info = ScalarInfo::of(s);
        if (info.has(ScalarInfo::spacingMark) && G::conjunct(p) != G::conjunctLinker &&
            !info.has(ScalarInfo::virama)) {
            widenOrReplace(at, joined);
        } else {
            replaceCell(at, joined, State::narrow);
        }
    } else {
        widenOrReplace(at, joined);
    }
    setPrevious(s);
    markCursorRow();
}

std::optional<PackedCell> Terminal::SlowPrinter::withContent(PackedCell cell, const Joined& joined,
                                                             PackedCell::WidthState state) {
    if (joined.id != 0) return arena_.replacingContentWithGrapheme(cell, joined.id, state);
    auto result = arena_.replacingContent(cell, joined.scalars, state);
    if (!result) return result;
    // With the arena's cluster table full the arena would keep only the first
    // scalar; the joining scalar is dropped instead, and the cell keeps what
    // it holds.
    if (result->tag() != PackedCell::tagGrapheme) return {};
    if (joined.remember)
        arena_.joinMemo().remember(joined.key, {GraphemeJoinMemo::Outcome::joined, result->content()});
    return result;
}

bool Terminal::SlowPrinter::replaceCell(CellLocation at, const Joined& joined,
                                        PackedCell::WidthState state) {
    BufferLine& line = b_.lines()[at.y];
    const auto cell = withContent(line.cells()[at.x], joined, state);
    if (!cell) return false;
    line.cells()[at.x] = *cell;
    line.raiseUsedLength(at.x + 1);
    line.raiseGeneration();
    return true;
}

bool Terminal::SlowPrinter::widenCombinedCell(CellLocation at, const Joined& joined) {
    BufferLine& line = b_.lines()[at.y];
    const PackedCell cell = line.cells()[at.x];
    const int limit = b_.marginMode ? b_.marginRight() : t_.cols_ - 1;
    const auto wideCell = withContent(cell, joined, PackedCell::WidthState::wideLeading);
    if (!wideCell) return false;
    const int x = at.x;
    if (x + 1 > limit || x + 1 >= line.count()) {
        // At the right edge the character moves to the next line whole.
        if (!b_.wraparound || x != limit || at.y != b_.yBase() + b_.y()) return false;
        line.cells()[x] = cell.withoutContent();
        line.raiseGeneration();
        const int row = b_.y();
        b_.setX(x);
        b_.insertCharacter(*wideCell);
        t_.updateRange(row);
        t_.updateRange(b_.y());
        return true;
    }
    if (b_.insertMode) line.insertPackedCells(x + 1, 1, limit, cell.withoutContent());
    line.repairWideSeam(x + 2);
    // The trailing half is the blank of the cell's attribute, compact when
    // that is only a background colour.
    const PackedCell blank = arena_.blankCell(arena_.attribute(cell.attributeIndex()));
    const PackedCell trailing(
        blank.rawValue |
        (std::uint64_t{static_cast<std::uint8_t>(PackedCell::WidthState::wideTrailing)}
         << PackedCell::widthShift) |
        (cell.rawValue & (PackedCell::payloadMask | PackedCell::semanticMask)));
    line.cells()[x] = *wideCell;
    line.cells()[x + 1] = trailing;
    line.raiseUsedLength(x + 2);
    line.raiseGeneration();
    b_.setX(b_.x() + 1);
    // Widened into the last column: the next character wraps, as after any print there.
    if (b_.x() > limit) b_.markWrapPending();
    return true;
}

std::optional<Terminal::CellLocation> Terminal::combiningTarget(Buffer& buffer) const {
    const int x = buffer.x();
    if (x <= 0) return std::nullopt;
    const int y = buffer.yBase() + buffer.y();
    const BufferLine& line = buffer.lines()[y];
    if (line.count() == 0) return std::nullopt;
    // From the pending-wrap column the last cell is the one before the cursor.
    int col = std::min(x, line.count()) - 1;
    const PackedCell* cells = line.cells();
    while (col > 0 && cells[col].isWideTrailing())
        --col;
    const PackedCell cell = cells[col];
    if (cell.isWideTrailing()) return std::nullopt;
    if (cell.tag() == PackedCell::tagScalar) {
        if (cell.content() == 0) return std::nullopt;
    } else if (cell.tag() == PackedCell::tagGrapheme) {
        const auto scalars = buffer.cellArena()->graphemeScalars(cell.content());
        if (scalars.empty() || scalars.front() == 0) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return CellLocation{y, col};
}

std::size_t Terminal::combinedGraphemeScalars(std::span<const std::uint32_t> cellScalars,
                                              std::uint32_t scalar, std::span<std::uint32_t> out) {
    using G = GraphemeProperty;
    const std::size_t n = cellScalars.size() + 1;
    if (cellScalars.empty() || n > out.size()) return 0;
    std::copy(cellScalars.begin(), cellScalars.end(), out.begin());
    out[n - 1] = scalar;
    if (GraphemeSegmenter::isSingleCluster(out.first(n))) return n;

    const std::uint8_t k = G::conjunct(graphemeProperties(scalar));
    // Once a cell holds more than one cluster by the conjunct rule, linkers
    // and extenders keep growing it.
    if ((k == G::conjunctLinker || k == G::conjunctExtend) &&
        GraphemeSegmenter::clusterCount(cellScalars) >= 2) {
        return n;
    }
    if (k != G::conjunctConsonant) return 0;
    // A consonant joins Consonant (Extend | Linker)* with at least one Linker.
    bool linker = false;
    for (std::size_t i = cellScalars.size(); i-- > 0;) {
        switch (G::conjunct(graphemeProperties(cellScalars[i]))) {
            case G::conjunctExtend:
                if (i == 0) return 0;
                break;
            case G::conjunctLinker:
                linker = true;
                break;
            case G::conjunctConsonant:
                return linker ? n : 0;
            default:
                return 0;
        }
    }
    return 0;
}

}  // namespace tervix
