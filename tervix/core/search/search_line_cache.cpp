/*
 * Joins the rows of a wrapped line into one UTF-16 text, noting for each character the cell it
 * came from, and keeps the texts in an array of slots indexed by buffer row. initLinesCache()
 * sizes that array, and lineAt() then fills a slot the first time its row is asked for. Building
 * goes row by row, with characterStarts kept one entry longer than cells, so character i spans
 * characterStarts[i] to characterStarts[i + 1]. The normalized copies keep the same character
 * numbering, so an index found in them leads back to the same cell. After invalidate() there is no
 * array, and lineAt() builds into one shared scratch entry until initLinesCache() runs again.
 */
#include "tervix/core/search/search_line_cache.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <span>

#include "tervix/core/buffer/buffer.h"
#include "tervix/core/unicode/grapheme_segmenter.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

// Appends at least one code unit whatever the input, as zero and invalid scalars become a space;
// normalize() relies on this when it reads a character's first unit. Above 0xFFFF a surrogate pair
// is written: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
void appendScalar(std::u16string& out, std::uint32_t scalar) {
    if (scalar == 0 || !isValidScalar(scalar)) scalar = ' ';
    if (scalar < 0x10000) {
        out.push_back(static_cast<char16_t>(scalar));
    } else {
        scalar -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
    }
}

// Tells a blank cell from one with text. A cluster without scalars, or a cell with neither tag,
// counts as blank.
bool firstScalarIsZero(const CellArena& arena, PackedCell cell) {
    if (cell.tag() == PackedCell::tagScalar) return cell.content() == 0;
    if (cell.tag() == PackedCell::tagGrapheme) {
        const auto scalars = arena.graphemeScalars(cell.content());
        return scalars.empty() || scalars.front() == 0;
    }
    return true;
}

// Appends one row's shown text as translateToString reads it with wide
// second halves skipped: a blank cell is a space, a cluster cell gives as
// many characters as its scalars form clusters.
void appendRow(SearchLineText& out, const BufferLine& line, int columns, bool trimRight) {
    const CellArena& arena = *line.arena();
    const PackedCell* cells = line.cells();
    const int count = line.shownCount(columns);
    const int trimmed = line.getTrimmedLength();
    int end = trimRight ? std::min(trimmed, count) : count;
    // A hidden cell held the row's last character: the shown part's own
    // trailing blanks go as well.
    if (trimRight && trimmed > count)
        while (end > 0 && firstScalarIsZero(arena, cells[end - 1]))
            --end;
    for (int col = 0; col < end; ++col) {
        const PackedCell cell = cells[col];
        // The blank second half of a wide character gives no text, so the pair reads as one
        // character. A cell there that has text of its own is kept.
        if (col > 0 && cells[col - 1].isWideLeading() && firstScalarIsZero(arena, cell)) continue;
        // A wide character in the last shown column has no second cell in the row, so it covers
        // one.
        const int width = cell.isWideLeading() && col + 1 < count ? 2 : 1;
        if (cell.tag() != PackedCell::tagGrapheme) {
            appendScalar(out.lineAsString,
                         cell.tag() == PackedCell::tagScalar ? cell.content() : 0);
            // The end of this character is also the start of the next, which is why the size is
            // pushed after the text is appended.
            out.characterStarts.push_back(static_cast<std::int32_t>(out.lineAsString.size()));
            out.cells.push_back({col, width});
            continue;
        }
        GraphemeSegmenter segmenter;
        bool first = true;
        for (const std::uint32_t scalar : arena.graphemeScalars(cell.content())) {
            // The segmenter is called before first is tested, so it is given the first scalar too.
            // A boundary closes the previous character before the new scalar is appended, and
            // characters split from one cell share its column and width.
            if (segmenter.startsCluster(scalar) && !first) {
                out.characterStarts.push_back(static_cast<std::int32_t>(out.lineAsString.size()));
                out.cells.push_back({col, width});
            }
            appendScalar(out.lineAsString, scalar);
            first = false;
        }
        // Closes the last cluster. A cell that gave no scalars adds no character, which keeps
        // cells and characterStarts in step.
        if (!first) {
            out.characterStarts.push_back(static_cast<std::int32_t>(out.lineAsString.size()));
            out.cells.push_back({col, width});
        }
    }
}

// The last character of a row stands for a blank the row's wide last
// character left when it moved on to the next row.
bool endsWithWideCarryBlank(const SearchLineText& text, const BufferLine& row, int columns,
                            const BufferLine& next) {
    const int count = row.shownCount(columns);
    if (count == 0 || next.count() == 0 || text.cells.empty()) return false;
    const PackedCell last = row.cells()[count - 1];
    // With 80 columns, a wide character that would begin in column 79 goes to the next row and
    // leaves column 79 blank. Both signs are needed: a blank last cell here and a wide first cell
    // in the next row.
    if (last.isWideLeading() || !firstScalarIsZero(*row.arena(), last)) return false;
    if (!next.cells()[0].isWideLeading()) return false;
    // Only a character that the blank itself gave: the trailing half of a
    // wide character in the last column gives none.
    return text.cells.back().col == count - 1;
}

// Works character by character, not on the whole text, so that character i of the result is
// character i of the line even where lengths change. Folding "Straße" turns ß into "ss", and the
// starts become 0, 1, 2, 3, 4, 6, 7.
SearchLineText::Normalized normalize(const SearchLineText& line, bool caseFolded) {
    UErrorCode status = U_ZERO_ERROR;
    // If ICU can't supply the normalizer, status holds the failure and nfd is not used below; text
    // is then copied undecomposed, though still folded on request.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    SearchLineText::Normalized out;
    out.text.reserve(line.lineAsString.size());
    out.characterStarts.reserve(line.characterStarts.size());
    for (int i = 0; i < line.characterCount(); ++i) {
        out.characterStarts.push_back(static_cast<std::int32_t>(out.text.size()));
        const std::int32_t start = line.characterStarts[i];
        const std::int32_t length = line.characterStarts[i + 1] - start;
        const char16_t first = line.lineAsString[start];
        // ASCII is already decomposed and folds by a fixed distance, so the common case needs no
        // ICU string.
        if (length == 1 && first < 0x80) {
            out.text.push_back(caseFolded && first >= 'A' && first <= 'Z'
                                   ? static_cast<char16_t>(first + ('a' - 'A'))
                                   : first);
            continue;
        }
        icu::UnicodeString character(line.lineAsString.data() + start, length);
        // Canonical caseless matching: NFD(fold(NFD(x))).
        if (U_SUCCESS(status)) character = nfd->normalize(character, status);
        if (caseFolded) {
            character.foldCase(U_FOLD_CASE_DEFAULT);
            // Folding can leave text that is no longer in decomposed form, hence the second pass.
            if (U_SUCCESS(status)) character = nfd->normalize(character, status);
        }
        out.text.append(reinterpret_cast<const char16_t*>(character.getBuffer()),
                        static_cast<std::size_t>(character.length()));
    }
    out.characterStarts.push_back(static_cast<std::int32_t>(out.text.size()));
    return out;
}

}  // namespace

// Each slot is filled once and not compared with the text again, so lineAsString and
// characterStarts must not change after the first call. The slots are written from a const method,
// so even readers need the lock.
const SearchLineText::Normalized& SearchLineText::normalized(bool caseFolded) const {
    std::optional<Normalized>& slot = caseFolded ? folded_ : decomposed_;
    if (!slot) slot = normalize(*this, caseFolded);
    return *slot;
}

SearchLineCache::SearchLineCache(SearchTarget& target, Clock clock)
    : target_(target), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void SearchLineCache::initLinesCache() {
    const auto now = clock_();
    const auto lineCount = static_cast<std::size_t>(target_.searchedBuffer().lines().count());
    // The age runs from the last call, not from when the array was made: searches at 0, 10 and 20
    // seconds share one array, while a gap of exactly 15 seconds starts a new one.
    const bool fresh = linesCache_ && lastAccess_ && now - *lastAccess_ < maximumAge &&
                       linesCache_->size() == lineCount;
    if (!fresh) {
        linesCache_.emplace();
        linesCache_->resize(lineCount);
    }
    lastAccess_ = now;
}

void SearchLineCache::invalidate() {
    linesCache_.reset();
    lastAccess_.reset();
}

// The reference points into the cache. A stored entry lasts until its slot is replaced or the
// array is dropped, and a scratch entry only until the next call that misses the array. The row is
// not moved back to the start of its logical line, so a continuation row gives the text from that
// row on.
const SearchLineText& SearchLineCache::lineAt(int row) {
    if (linesCache_ && row >= 0 && row < static_cast<int>(linesCache_->size())) {
        std::optional<SearchLineText>& slot = (*linesCache_)[static_cast<std::size_t>(row)];
        if (!slot) slot = translateBufferLineToStringWithWrap(row, true);
        return *slot;
    }
    scratch_ = translateBufferLineToStringWithWrap(row, true);
    return scratch_;
}

SearchLineText SearchLineCache::translateBufferLineToStringWithWrap(int lineIndex,
                                                                    bool trimRight) {
    SearchLineText out;
    CircularBufferLineList& lines = target_.searchedBuffer().lines();
    const int lineCount = lines.count();
    if (lineIndex < 0 || lineIndex >= lineCount) return out;
    ++builtLineCount_;
    // Room for the first row saves the regrowth for most logical lines,
    // which are one row.
    const bool wraps = lineIndex + 1 < lineCount && lines[lineIndex + 1].isWrapped();
    const BufferLine& first = lines[lineIndex];
    const auto expected = static_cast<std::size_t>(wraps ? first.count() : first.getTrimmedLength());
    out.lineAsString.reserve(expected);
    out.characterStarts.reserve(expected + 1);
    out.cells.reserve(expected);
    const int columns = target_.searchedColumns();
    for (int row = lineIndex;; ++row) {
        const BufferLine& line = lines[row];
        const bool nextIsContinuation = row + 1 < lineCount && lines[row + 1].isWrapped();
        // Only the last row is trimmed. Blanks at the end of an earlier row stand between two
        // parts of the text, and dropping them would join words and shift the characters that
        // follow.
        appendRow(out, line, columns, trimRight && !nextIsContinuation);
        if (!nextIsContinuation) break;
        // Takes the blank out again so that text broken by the wide character's move reads as
        // continuous. The start is popped before the resize, as back() is then where the blank
        // began: starts 0, 1, 2, 3 become 0, 1, 2 and the text is cut to 2 units.
        if (endsWithWideCarryBlank(out, line, columns, lines[row + 1])) {
            out.cells.pop_back();
            out.characterStarts.pop_back();
            out.lineAsString.resize(static_cast<std::size_t>(out.characterStarts.back()));
        }
        // Recorded after the blank is removed, so the next row's offset counts only characters
        // that stay. Offsets are in characters, not cells or UTF-16 units.
        out.lineOffsets.push_back(out.characterCount());
    }
    return out;
}

void SearchLineCache::setLineInCache(int row, SearchLineText entry) {
    if (row < 0 || !linesCache_ || row >= static_cast<int>(linesCache_->size())) return;
    (*linesCache_)[static_cast<std::size_t>(row)] = std::move(entry);
}

}  // namespace tervix
