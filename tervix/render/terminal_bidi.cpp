/*
 * Works out in which visual columns the cells of rows with right-to-left text are drawn. Rows
 * joined by wrapping form one paragraph and are ordered together. The work has two stages:
 * collecting reads the buffer and returns either a cached result or a job holding copies of the
 * cells, and finishing lays the job out with ICU from those copies alone. Both stages share one
 * mutex-guarded cache, keyed once by line identity and revision and once by content. The
 * UnicodeTerminalBidi methods at the end forward to these functions.
 */
#include "tervix/render/terminal_bidi.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "tervix/core/buffer/buffer.h"
#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/render/object_ids.h"

namespace tervix::render::TerminalBidi {

namespace {

// Applies to each of the two maps separately.
constexpr std::size_t cacheLimit = 256;

// The running hash is shifted into every step, so the result depends on the order in which values
// are mixed in.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // splitmix64 step over the running hash.
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// Each field gets its own byte, which keeps states from overlapping: mode 1 with autodetection,
// fallback 0 and mirroring packs to 0x01000101. The casts to uint8_t stop a negative enum value
// from spilling into the other fields.
std::uint64_t stateBits(BidiPresentationState s) {
    return std::uint64_t{static_cast<std::uint8_t>(s.supportMode)} |
           std::uint64_t{s.autodetectDirection} << 8 |
           std::uint64_t{static_cast<std::uint8_t>(s.fallbackDirection)} << 16 |
           std::uint64_t{s.boxMirroring} << 24;
}

// The line identities are left out, because the revision already folds them in.
struct ParagraphKeyHash {
    std::size_t operator()(const ParagraphKey& k) const {
        std::uint64_t h = mix(k.buffer, static_cast<std::uint64_t>(k.firstRow));
        h = mix(h, static_cast<std::uint64_t>(k.lastRow));
        h = mix(h, k.revision);
        h = mix(h, static_cast<std::uint64_t>(k.cols));
        return static_cast<std::size_t>(mix(h, stateBits(k.state)));
    }
};

// Carries neither row numbers nor line identities, so the same text elsewhere in a buffer, or in
// another one, finds the same entry. The hash may collide, so a hit counts only once
// CachedParagraph::matches has compared the cells.
struct ContentKey {
    std::uint64_t contentHash = 0;
    int rowCount = 0;
    int cols = 0;
    BidiPresentationState state;
    friend bool operator==(const ContentKey&, const ContentKey&) = default;
};

struct ContentKeyHash {
    std::size_t operator()(const ContentKey& k) const {
        std::uint64_t h = mix(k.contentHash, static_cast<std::uint64_t>(k.rowCount));
        h = mix(h, static_cast<std::uint64_t>(k.cols));
        return static_cast<std::size_t>(mix(h, stateBits(k.state)));
    }
};

// A laid-out paragraph by content, its rows as offsets from the first.
struct CachedParagraph {
    std::vector<BidiParagraphCell> cells;  // row = offset
    std::vector<BidiRowLayoutReference> rowsByOffset;
    BidiDirection baseDirection = BidiDirection::leftToRight;

    // Compares cell by cell with the row made relative: a cached cell at offset 1 matches one in
    // row 41 when firstRow is 40.
    bool matches(std::span<const BidiParagraphCell> other, int firstRow) const {
        if (other.size() != cells.size()) return false;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const BidiParagraphCell& a = cells[i];
            const BidiParagraphCell& b = other[i];
            if (a.row != b.row - firstRow || a.logicalCol != b.logicalCol || a.width != b.width ||
                a.text != b.text)
                return false;
        }
        return true;
    }
};

// The mutex guards both maps and both counters. Results in paragraphs are tied to absolute rows,
// while contents holds row offsets and can serve any position.
struct CacheState {
    std::mutex mutex;  // leaf lock, never held while laying out
    std::unordered_map<ParagraphKey, std::shared_ptr<const ParagraphResult>, ParagraphKeyHash>
        paragraphs;
    std::unordered_map<ContentKey, CachedParagraph, ContentKeyHash> contents;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
};

// A function-local static, so it is constructed on first use and initialised once even when
// threads race for it.
CacheState& cache() {
    static CacheState state;
    return state;
}

// The caller must hold the cache mutex. A full map is emptied as a whole instead of evicting
// single entries, which keeps it at 256 at most but ends the life of every iterator into it.
template <class Map, class Key, class Value>
void boundedInsert(Map& map, Key&& key, Value&& value) {
    if (map.size() >= cacheLimit) map.clear();
    map.insert_or_assign(std::forward<Key>(key), std::forward<Value>(value));
}

// The scalars of a packed cell without allocating: tag 0 one scalar, tag 1
// its grapheme, blanks none.
template <class Visit>
void visitScalars(const BufferLine& line, PackedCell cell, Visit&& visit) {
    if (cell.tag() == PackedCell::tagScalar) {
        // Content 0 marks a blank cell and yields no scalar.
        if (cell.content() != 0) visit(static_cast<char32_t>(cell.content()));
    } else if (cell.tag() == PackedCell::tagGrapheme && line.arena()) {
        for (std::uint32_t s : line.arena()->graphemeScalars(cell.content()))
            visit(static_cast<char32_t>(s));
    }
}

std::u32string cellText(const BufferLine& line, PackedCell cell) {
    std::u32string text;
    visitScalars(line, cell, [&](char32_t s) { text.push_back(s); });
    // A blank still takes up a column in the ordering, so it is given a space and no cell leaves
    // here with empty text.
    if (text.empty()) text = U" ";
    return text;
}

bool isAlphabetic(char32_t s) { return u_hasBinaryProperty(static_cast<UChar32>(s), UCHAR_ALPHABETIC); }

// Cells of an order for one row: [lo, hi) of the paragraph, laid out on
// the paragraph object.
std::optional<VisualOrder> rowOrder(UBiDi* paragraph, int lo, int hi) {
    // An empty range is a valid empty order, which callers can tell apart from the nullopt of a
    // failed layout.
    const int len = hi - lo;
    if (len <= 0) return VisualOrder{};
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* line = ubidi_openSized(len, 0, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // The line object refers to the paragraph's data, so the paragraph has to stay open and
    // unchanged until the line is closed.
    ubidi_setLine(paragraph, lo, hi, line, &status);
    VisualOrder result;
    if (U_SUCCESS(status)) {
        // The order lists logical indices by visual position, relative to lo. In a left-to-right
        // paragraph, a Latin letter, a space and three Hebrew letters give 0 1 4 3 2.
        result.order.resize(static_cast<std::size_t>(len));
        ubidi_getVisualMap(line, result.order.data(), &status);
        result.rtl.resize(static_cast<std::size_t>(len));
        // Unlike order, rtl is indexed by logical position. Odd embedding levels run right to
        // left.
        for (int i = 0; i < len && U_SUCCESS(status); ++i)
            result.rtl[static_cast<std::size_t>(i)] = (ubidi_getLevelAt(line, i) & 1) != 0;
    }
    // Closed before the checks below, so that no early return leaks the line object.
    ubidi_close(line);
    if (U_FAILURE(status) || static_cast<int>(result.order.size()) != len) return std::nullopt;
    // Every index exactly once, or the order is not used.
    std::vector<bool> seen(static_cast<std::size_t>(len));
    for (int index : result.order) {
        if (index < 0 || index >= len || seen[static_cast<std::size_t>(index)]) return std::nullopt;
        seen[static_cast<std::size_t>(index)] = true;
    }
    return result;
}

// Owns the text together with the ICU object, because ubidi_setPara keeps a pointer to the text
// instead of copying it. The destructor body closes the object before the string member is
// destroyed.
struct ParagraphBidi {
    UBiDi* bidi = nullptr;
    std::u16string text;
    ~ParagraphBidi() {
        if (bidi) ubidi_close(bidi);
    }
};

bool openParagraph(ParagraphBidi& p, std::span<const BidiParagraphCell> cells,
                   BidiDirection base) {
    if (cells.empty()) return false;
    p.text.reserve(cells.size());
    // Exactly one UTF-16 unit per cell, whatever the cell holds. This makes every ICU index a cell
    // index, which rowOrder and the job's ranges rely on.
    for (const BidiParagraphCell& c : cells) p.text.push_back(probeScalar(c.text));
    UErrorCode status = U_ZERO_ERROR;
    p.bidi = ubidi_openSized(static_cast<int32_t>(p.text.size()), 0, &status);
    if (U_FAILURE(status)) return false;
    // The base level is passed as a plain 0 or 1, so ICU does no direction detection of its own;
    // buildParagraph has settled the direction by then.
    ubidi_setPara(p.bidi, p.text.data(), static_cast<int32_t>(p.text.size()),
                  base == BidiDirection::rightToLeft ? 1 : 0, nullptr, &status);
    return U_SUCCESS(status);
}

// Puts one cell at visual column v and moves v past it. Both columns of a wide cell are mapped,
// and both visual columns lead back to its leading one: logical column 4 at v = 7 gives 4 to 7, 5
// to 8, and 7 and 8 back to 4. The range checks protect the maps when a wide cell reaches past the
// last column.
void place(BidiRowLayout& layout, int& v, int logicalCol, int width, int cols,
           std::u32string display) {
    for (int offset = 0; offset < width; ++offset) {
        const int lc = logicalCol + offset, vc = v + offset;
        if (lc >= 0 && lc < cols) layout.logicalToVisualCol[static_cast<std::size_t>(lc)] = vc;
        if (vc >= 0 && vc < cols) layout.visualToLogicalCol[static_cast<std::size_t>(vc)] = logicalCol;
    }
    layout.visualCells.push_back({logicalCol, width, std::move(display)});
    v += width;
}

BidiRowLayout emptyLayout(int cols, BidiDirection base, int revision) {
    BidiRowLayout layout;
    layout.logicalToVisualCol.assign(static_cast<std::size_t>(cols), 0);
    layout.visualToLogicalCol.assign(static_cast<std::size_t>(cols), 0);
    layout.baseDirection = base;
    layout.paragraphRevision = revision;
    return layout;
}

}  // namespace

// A coarse test by block, not by bidi class: marks and digits inside these ranges count too. The
// four single values are the right-to-left mark, embedding, override and isolate.
bool isPotentialRightToLeft(char32_t s) {
    return (s >= 0x0590 && s <= 0x08FF) || (s >= 0xFB1D && s <= 0xFDFF) ||
           (s >= 0xFE70 && s <= 0xFEFC) || (s >= 0x10800 && s <= 0x10FFF) ||
           (s >= 0x1E800 && s <= 0x1EFFF) || s == 0x200F || s == 0x202B || s == 0x202E ||
           s == 0x2067;
}

// A row flagged as wrapped continues the one above it. The walk goes up to the first row that is
// not a continuation, then down over the continuations that follow.
std::optional<RowRange> paragraphBounds(int row, Buffer& buffer, int maximumRows) {
    auto& lines = buffer.lines();
    const int count = lines.count();
    if (row < 0 || row >= count) return std::nullopt;
    const int budget = std::max(1, maximumRows);
    int first = row;
    while (first > 0 && lines[first].isWrapped()) {
        // The sum is the row count after taking one more row above. With a budget of 3 and row 10,
        // taking row 9 makes 2 and row 8 makes 3; a further wrapped row makes 4 and is refused.
        if (row - first + 2 > budget) return std::nullopt;
        --first;
    }
    int last = row;
    while (last + 1 < count && lines[last + 1].isWrapped()) {
        // Rows found above count here as well, so an over-long paragraph is refused whichever of
        // its rows was asked for.
        if (last + 1 - first + 1 > budget) return std::nullopt;
        ++last;
    }
    return RowRange{first, last};
}

// Changes when a line is replaced, edited so that its generation moves, or gains or loses its wrap
// flag. The seed and the mixing order must stay the same as in collectParagraph, or the two would
// report different revisions for one paragraph.
std::uint64_t paragraphRevision(RowRange rows, Buffer& buffer) {
    std::uint64_t h = 0x2545F4914F6CDD1Dull;
    for (int r = rows.first; r <= rows.last; ++r) {
        const BufferLine& line = buffer.lines()[r];
        h = mix(h, ObjectIds::of(line.renderIdentity()));
        h = mix(h, line.generation());
        h = mix(h, line.isWrapped() ? 1 : 0);
    }
    return h;
}

std::optional<std::uint64_t> layoutRevision(int row, Buffer& buffer, int maximumRows) {
    if (row < 0 || row >= buffer.lines().count()) return std::nullopt;
    if (buffer.lines()[row].bidiState().supportMode == BidiSupportMode::explicit_)
        return std::nullopt;
    const auto bounds = paragraphBounds(row, buffer, maximumRows);
    if (!bounds) return std::nullopt;
    return paragraphRevision(*bounds, buffer);
}

// Decides from the scalars alone and stops at the first hit, so an ordinary left-to-right row
// costs one scan and no allocation.
bool mayNeedBidi(const BufferLine& line, int cols) {
    const int limit = std::min(line.count(), cols);
    const PackedCell* cells = line.cells();
    for (int c = 0; c < limit;) {
        const PackedCell cell = cells[c];
        bool found = false;
        visitScalars(line, cell, [&](char32_t s) { found = found || isPotentialRightToLeft(s); });
        if (found) return true;
        // Steps over the trailing half of a wide cell, which has no text of its own to test.
        c += cell.isWideLeading() ? 2 : 1;
    }
    return false;
}

// Returns the column after the last cell appended; trailing blanks are trimmed and get no cell. A
// wide cell that starts in the last column makes the result cols + 1, which is why users clamp it
// to cols.
int appendCells(const BufferLine& line, int row, int cols, std::vector<BidiParagraphCell>& out) {
    const int limit = std::min({line.getTrimmedLength(), line.count(), cols});
    const PackedCell* cells = line.cells();
    int c = 0;
    while (c < limit) {
        const PackedCell cell = cells[c];
        const int width = cell.isWideLeading() ? 2 : 1;
        out.push_back({row, c, width, cellText(line, cell)});
        c += width;
    }
    return c;
}

// Three outcomes: empty when the row is outside the buffer, in explicit mode or in an over-long
// paragraph; a result when it is cached or trivially left to right; otherwise a job for
// finishParagraph. The job copies all it needs, so the buffer is read only here.
ParagraphOutcome collectParagraph(int row, Buffer& buffer, int cols, int maximumRows) {
    auto& lines = buffer.lines();
    if (row < 0 || row >= lines.count()) return {};
    if (lines[row].bidiState().supportMode == BidiSupportMode::explicit_) return {};
    const auto bounds = paragraphBounds(row, buffer, maximumRows);
    if (!bounds) return {};

    ParagraphKey key;
    key.buffer = ObjectIds::of(buffer.selfRef());
    key.firstRow = bounds->first;
    key.lastRow = bounds->last;
    key.cols = cols;
    // The first row's state governs the whole paragraph, even if later rows carry another one.
    key.state = lines[bounds->first].bidiState();
    // The same fold as paragraphRevision, done inline so that one pass also gathers the line
    // identities for the key.
    std::uint64_t h = 0x2545F4914F6CDD1Dull;
    for (int r = bounds->first; r <= bounds->last; ++r) {
        const BufferLine& line = lines[r];
        const std::uint64_t id = ObjectIds::of(line.renderIdentity());
        key.lineIdentities.push_back(id);
        h = mix(h, id);
        h = mix(h, line.generation());
        h = mix(h, line.isWrapped() ? 1 : 0);
    }
    key.revision = h;
    {
        // The lock covers just the lookup; the scan and the copying below run without it.
        CacheState& state = cache();
        std::lock_guard lock(state.mutex);
        if (auto it = state.paragraphs.find(key); it != state.paragraphs.end())
            return {it->second, nullptr};
    }
    bool potential = false;
    for (int r = bounds->first; r <= bounds->last && !potential; ++r)
        potential = mayNeedBidi(lines[r], cols);
    // Without such a scalar, detection can end only in left to right or in the fallback, so a
    // left-to-right fallback settles the direction. The result without row layouts is cached,
    // which spares the next call the scan.
    if (!potential && key.state.fallbackDirection == BidiDirection::leftToRight) {
        auto empty = std::make_shared<const ParagraphResult>();
        CacheState& state = cache();
        std::lock_guard lock(state.mutex);
        boundedInsert(state.paragraphs, key, empty);
        return {empty, nullptr};
    }
    auto shared = std::make_shared<ParagraphJob>();
    ParagraphJob& job = *shared;
    job.bounds = *bounds;
    job.firstRow = bounds->first;
    job.lastRow = bounds->last;
    // ParagraphJob has a revision of its own that hides the base's, hence the qualified name. The
    // base holds the folded int, the derived job the full 64 bits.
    job.BidiParagraphJob::revision = foldRevision(key.revision);
    job.state = key.state;
    job.hasPotentialRTL = potential;
    job.revision = key.revision;
    job.cols = cols;
    // Only an estimate: wider rows let the vector grow.
    job.cells.reserve(static_cast<std::size_t>(bounds->last - bounds->first + 1) *
                      static_cast<std::size_t>(std::min(cols, 80)));
    for (int r = bounds->first; r <= bounds->last; ++r) {
        const int begin = static_cast<int>(job.cells.size());
        job.usedColumns[r] = appendCells(lines[r], r, cols, job.cells);
        // Half-open range of the row's cells in job.cells. A blank row gets begin equal to end,
        // which buildParagraph treats as an empty order.
        job.ranges[r] = {begin, static_cast<int>(job.cells.size())};
    }
    // Moved last, because the fields above are still read from key.
    job.key = std::move(key);
    return {nullptr, std::move(shared)};
}

// Looks for the same content first and builds only on a miss. The lock is released in between, so
// two threads may build the same paragraph; the later insert then replaces the earlier one.
std::shared_ptr<const ParagraphResult> finishParagraph(const ParagraphJob& job) {
    std::uint64_t h = mix(0x51ED27, job.cells.size());
    for (const BidiParagraphCell& c : job.cells) {
        // Rows are hashed relative to the first, so a paragraph in rows 5 to 6 and its twin in
        // rows 90 to 91 get the same hash.
        h = mix(h, static_cast<std::uint64_t>(c.row - job.bounds.first));
        h = mix(h, static_cast<std::uint64_t>(c.logicalCol));
        h = mix(h, static_cast<std::uint64_t>(c.width));
        for (char32_t s : c.text) h = mix(h, s);
    }
    const ContentKey contentKey{h, job.bounds.last - job.bounds.first + 1, job.cols, job.state};
    CacheState& state = cache();
    {
        std::lock_guard lock(state.mutex);
        auto it = state.contents.find(contentKey);
        if (it != state.contents.end() && it->second.matches(job.cells, job.bounds.first)) {
            ++state.hits;
            auto result = std::make_shared<ParagraphResult>();
            result->baseDirection = it->second.baseDirection;
            const int revision = foldRevision(job.revision);
            for (std::size_t offset = 0; offset < it->second.rowsByOffset.size(); ++offset) {
                const BidiRowLayoutReference& cachedRow = it->second.rowsByOffset[offset];
                // A row whose order could not be computed was cached without a layout and stays
                // without one here.
                if (!cachedRow) continue;
                BidiRowLayoutReference layout = cachedRow;
                // Cached layouts are shared and immutable, so a new revision goes onto a copy.
                // With an equal revision the cached object itself is handed out.
                if (cachedRow->paragraphRevision != revision) {
                    auto rebased = std::make_shared<BidiRowLayout>(*cachedRow);
                    rebased->paragraphRevision = revision;
                    layout = std::move(rebased);
                }
                // Turns the offset back into an absolute row: offset 2 in a paragraph starting at
                // row 40 is row 42.
                result->rowLayouts.emplace_back(job.bounds.first + static_cast<int>(offset),
                                                std::move(layout));
            }
            std::shared_ptr<const ParagraphResult> shared = std::move(result);
            // Also filed under the paragraph key, so the next collectParagraph for these unchanged
            // lines returns it without making a job.
            boundedInsert(state.paragraphs, job.key, shared);
            return shared;
        }
        ++state.misses;
    }
    auto built = std::make_shared<const ParagraphResult>(buildParagraph(job));
    CachedParagraph cached;
    cached.cells = job.cells;
    // Matches compares against offsets, so the copied cells have to be rebased before they are
    // stored.
    for (BidiParagraphCell& c : cached.cells) c.row -= job.bounds.first;
    cached.rowsByOffset.resize(static_cast<std::size_t>(job.bounds.last - job.bounds.first + 1));
    // Slots of rows without a layout stay null.
    for (const auto& [row, layout] : built->rowLayouts)
        cached.rowsByOffset[static_cast<std::size_t>(row - job.bounds.first)] = layout;
    cached.baseDirection = built->baseDirection;
    std::lock_guard lock(state.mutex);
    boundedInsert(state.contents, contentKey, std::move(cached));
    boundedInsert(state.paragraphs, job.key, built);
    return built;
}

// Several rows of one paragraph may each have queued a job before any was finished. The local map
// lays such a paragraph out once and gives all of them the same result, even if the shared cache
// is emptied meanwhile. Null entries and jobs of another type are left untouched.
void finish(std::span<const std::shared_ptr<DeferredParagraph>> paragraphs) {
    std::unordered_map<ParagraphKey, std::shared_ptr<const ParagraphResult>, ParagraphKeyHash> done;
    for (const auto& p : paragraphs) {
        const auto* job = p ? dynamic_cast<const ParagraphJob*>(p->job.get()) : nullptr;
        if (!job) continue;
        auto it = done.find(job->key);
        if (it == done.end()) it = done.emplace(job->key, finishParagraph(*job)).first;
        p->result = it->second;
    }
}

// The first left-to-right or right-to-left mark, or else the first alphabetic scalar, decides.
// Digits, spaces and punctuation are passed over, so "12 " followed by a Hebrew letter is right to
// left, and a paragraph of digits alone takes the fallback.
BidiDirection detectedBaseDirection(std::span<const BidiParagraphCell> cells,
                                    BidiDirection fallback) {
    for (const BidiParagraphCell& c : cells)
        for (char32_t s : c.text) {
            if (s == 0x200E) return BidiDirection::leftToRight;
            if (s == 0x200F) return BidiDirection::rightToLeft;
            if (!isAlphabetic(s)) continue;
            return isPotentialRightToLeft(s) ? BidiDirection::rightToLeft
                                             : BidiDirection::leftToRight;
        }
    return fallback;
}

// Picks one UTF-16 unit that stands for the whole cell in the ordering. Only the cell's first
// scalar counts, and the result is never drawn: displayed text comes from the cells and their
// replacements.
char16_t probeScalar(const std::u32string& text) {
    const char32_t s = text.empty() ? U' ' : text[0];
    const auto category = u_charType(static_cast<UChar32>(s));
    // A cell that begins with a mark is treated as neutral by way of the middle dot, so it takes
    // the direction of its surroundings.
    if (u_getCombiningClass(static_cast<UChar32>(s)) != 0 || category == U_NON_SPACING_MARK ||
        category == U_ENCLOSING_MARK)
        return 0x00B7;
    // Arabic letters all become hamza, a letter of the Arabic bidi class that does not join its
    // neighbours. The order needs the class, not the shape; shaping is done separately on the real
    // text.
    if ((s >= 0x0620 && s <= 0x064A) || s == 0x066E || s == 0x066F || (s >= 0x0671 && s <= 0x06D5) ||
        s == 0x06EE || s == 0x06EF || (s >= 0x06FA && s <= 0x06FF) || (s >= 0x0750 && s <= 0x077F) ||
        (s >= 0x0870 && s <= 0x088F) || (s >= 0x08A0 && s <= 0x08D2) || s == 0x200D)
        return 0x0621;
    if (s < 0x10000) {
        // Lone surrogates cannot stand for a cell.
        if (s >= 0xD800 && s <= 0xDFFF) return 0x00B7;
        return static_cast<char16_t>(s);
    }
    // Scalars beyond 16 bits cannot be passed as one unit. Those in the right-to-left blocks are
    // replaced by the right-to-left mark to keep their strong direction; the others, such as
    // U+1F600, become neutral.
    if ((s >= 0x10800 && s <= 0x10FFF) || (s >= 0x1E800 && s <= 0x1EFFF)) return 0x200F;
    return 0x00B7;
}

// Orders all the cells as if they stood on one row. The result is nullopt when ICU fails and an
// empty order for no cells.
std::optional<VisualOrder> computeVisualOrder(std::span<const BidiParagraphCell> cells,
                                              BidiDirection baseDirection) {
    if (cells.empty()) return VisualOrder{};
    ParagraphBidi p;
    if (!openParagraph(p, cells, baseDirection)) return std::nullopt;
    return rowOrder(p.bidi, 0, static_cast<int>(cells.size()));
}

// Settles the base direction, shapes the paragraph as a whole, then orders and places each row on
// its own. The result holds layouts only for rows that got an order.
ParagraphResult buildParagraph(const ParagraphJob& job) {
    ParagraphResult result;
    BidiDirection base = job.state.fallbackDirection;
    if (job.state.autodetectDirection) base = detectedBaseDirection(job.cells, base);
    result.baseDirection = base;
    if (!job.hasPotentialRTL && base == BidiDirection::leftToRight) return result;

    ParagraphBidi p;
    // Also false when every row is blank, since there are no cells to open. Such rows still get a
    // layout through the lo == hi case below.
    const bool haveBidi = openParagraph(p, job.cells, base);
    // Runs over the whole paragraph before it is split into rows, so shaping sees neighbours
    // across a wrap. The result is indexed like job.cells, and an empty string means that the cell
    // has no replacement yet.
    std::vector<std::u32string> replacements = shapeArabic(job.cells);
    for (const auto& [row, range] : job.ranges) {
        const auto [lo, hi] = range;
        std::optional<VisualOrder> order;
        if (lo == hi)
            order = VisualOrder{};
        else if (haveBidi)
            order = rowOrder(p.bidi, lo, hi);
        // Skips just this row; the other rows keep their layouts.
        if (!order) continue;
        for (int i = lo; i < hi; ++i) {
            auto& replacement = replacements[static_cast<std::size_t>(i)];
            // A shaped form takes precedence, so mirroring fills in only cells that shaping left
            // alone.
            if (order->rtl[static_cast<std::size_t>(i - lo)] && replacement.empty())
                replacement = mirroredText(job.cells[static_cast<std::size_t>(i)].text,
                                           job.state.boxMirroring);
        }
        const auto usedIt = job.usedColumns.find(row);
        // A wide cell in the last column can push the used count past the row's width.
        const int used = std::min(usedIt != job.usedColumns.end() ? usedIt->second : 0, job.cols);
        BidiRowLayout layout = emptyLayout(job.cols, base, foldRevision(job.revision));
        int v = 0;
        // In a right-to-left row the unused columns belong on the left, so they are placed first.
        // With 5 columns and 3 used, columns 4 and 3 go to visual 0 and 1, and the text fills 2 to
        // 4 up to the right edge.
        if (base == BidiDirection::rightToLeft)
            for (int c = job.cols - 1; c >= used; --c) place(layout, v, c, 1, job.cols, {});
        // Walks from left to right on screen; index is relative to the row, so lo turns it into a
        // paragraph index.
        for (int index : order->order) {
            const auto k = static_cast<std::size_t>(lo + index);
            const BidiParagraphCell& cell = job.cells[k];
            place(layout, v, cell.logicalCol, cell.width, job.cols, replacements[k]);
        }
        if (base == BidiDirection::leftToRight)
            for (int c = used; c < job.cols; ++c) place(layout, v, c, 1, job.cols, {});
        result.rowLayouts.emplace_back(row, std::make_shared<const BidiRowLayout>(std::move(layout)));
    }
    return result;
}

// Takes no part in the bidi algorithm: the row is reversed cell by cell, on its own and without
// regard to wrapping. With 4 columns and 3 used, the logical columns appear as 3 2 1 0. Wide cells
// move as one piece and keep their leading column first.
BidiRowLayoutReference explicitRightToLeftLayout(int row, Buffer& buffer, int cols) {
    auto& lines = buffer.lines();
    if (row < 0 || row >= lines.count()) return nullptr;
    const BufferLine& line = lines[row];
    std::vector<BidiParagraphCell> cells;
    const int used = std::min(appendCells(line, row, cols, cells), cols);
    // The revision comes from this row's generation alone, since no other row affects its layout.
    BidiRowLayout layout =
        emptyLayout(cols, BidiDirection::rightToLeft, foldRevision(line.generation()));
    int v = 0;
    for (int c = cols - 1; c >= used; --c) place(layout, v, c, 1, cols, {});
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        place(layout, v, it->logicalCol, it->width, cols,
              mirroredText(it->text, line.bidiState().boxMirroring));
    return std::make_shared<const BidiRowLayout>(std::move(layout));
}

// Widens the range so that paragraphs cut by either end are included whole: with paragraphs in
// rows 4 to 6 and 9 to 11, rows 5 to 9 become 4 to 11. Paragraphs in between are already complete.
// An end in explicit mode or in an over-long paragraph stays where it is.
RowRange renderingDependencyRange(RowRange rows, Buffer& buffer, int maximumRows) {
    auto& lines = buffer.lines();
    const int count = lines.count();
    if (count == 0) return rows;
    const int first = std::clamp(rows.first, 0, count - 1);
    const int last = std::clamp(rows.last, first, count - 1);
    RowRange out{first, last};
    auto implicitBounds = [&](int row) -> std::optional<RowRange> {
        if (lines[row].bidiState().supportMode == BidiSupportMode::explicit_) return std::nullopt;
        return paragraphBounds(row, buffer, maximumRows);
    };
    if (auto b = implicitBounds(first)) {
        out.first = b->first;
        // Both ends lie in one paragraph, so a second walk would find the same bounds.
        if (last <= b->last) return {b->first, b->last};
    }
    if (auto b = implicitBounds(last)) out.last = b->last;
    return out;
}

// Combines both halves so that a change in either can show in the int: 0x0000000100000003 folds to
// 1 ^ 3 = 2.
int foldRevision(std::uint64_t revision) {
    return static_cast<int>(static_cast<std::uint32_t>(revision ^ (revision >> 32)));
}

// Hits and misses count the content lookups of finishParagraph; results found by paragraph key in
// collectParagraph are not included.
CacheStatistics cacheStatistics() {
    CacheState& state = cache();
    std::lock_guard lock(state.mutex);
    return {state.paragraphs.size(), state.contents.size(), state.hits, state.misses};
}

}  // namespace tervix::render::TerminalBidi

namespace tervix::render {

// Rows whose paragraph has no revision (outside the buffer, explicit mode,
// over-long) share this one; their layout then follows their own copies.
constexpr int noParagraphRevision = 0;

std::shared_ptr<UnicodeTerminalBidi> UnicodeTerminalBidi::shared() {
    static const std::shared_ptr<UnicodeTerminalBidi> instance =
        std::make_shared<UnicodeTerminalBidi>();
    return instance;
}

int UnicodeTerminalBidi::layoutRevision(int row, Buffer& buffer, int maximumRows) {
    const auto revision = render::TerminalBidi::layoutRevision(row, buffer, maximumRows);
    return revision ? render::TerminalBidi::foldRevision(*revision) : noParagraphRevision;
}

// The configured row limit is clamped to between 1 and the largest int, so a limit of 0 or less
// still lets single-row paragraphs be laid out.
BidiParagraphOutcome UnicodeTerminalBidi::collectParagraph(int row, Buffer& buffer, int cols,
                                                           Terminal& terminal,
                                                           const FrameFontReference&) {
    // The order does not depend on the font: every cell keeps one glyph.
    const auto maximumRows = static_cast<int>(std::clamp<std::int64_t>(
        terminal.options().maximumBidiParagraphRows, 1, std::numeric_limits<int>::max()));
    return render::TerminalBidi::collectParagraph(row, buffer, cols, maximumRows);
}

BidiRowLayoutReference UnicodeTerminalBidi::explicitRightToLeftLayout(int row, Buffer& buffer,
                                                                      int cols, Terminal&) {
    return render::TerminalBidi::explicitRightToLeftLayout(row, buffer, cols);
}

void UnicodeTerminalBidi::finish(std::span<const std::shared_ptr<DeferredParagraph>> paragraphs) {
    render::TerminalBidi::finish(paragraphs);
}

// Adapts the range to the plain pair of this interface, with both ends inclusive.
std::pair<int, int> UnicodeTerminalBidi::renderingDependencyRange(int first, int last,
                                                                  Buffer& buffer,
                                                                  int maximumRows) {
    const auto range = render::TerminalBidi::renderingDependencyRange({first, last}, buffer, maximumRows);
    return {range.first, range.last};
}

}  // namespace tervix::render
