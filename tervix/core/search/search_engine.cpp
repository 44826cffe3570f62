/*
 * Searches a terminal buffer for a term, as plain text or regular expression, forwards or
 * backwards, and reports where the match lies in rows and columns. Each search first reads the
 * buffer and its width and prepares the line cache, then hands rows one after another to
 * findInLine. That turns a column into a character index of the whole logical line, lets the
 * matcher find one hit, and turns the hit back into cells. Three units meet here and must not be
 * mixed: columns, characters and UTF-16 indexes, with characterStarts joining the last two.
 */
#include "tervix/core/search/search_engine.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "tervix/core/buffer/buffer.h"
#include "tervix/core/unicode/grapheme_segmenter.h"

namespace tervix {
namespace {

// The character whose text holds a UTF-16 index.
int characterContaining(const std::vector<std::int32_t>& starts, std::int32_t index) {
    // The last start not above the index wins: with starts 0, 2, 3, index 1 gives character 0 and
    // index 2 gives character 1.
    const auto it = std::upper_bound(starts.begin(), starts.end(), index);
    return static_cast<int>(it - starts.begin()) - 1;
}

// The first character boundary at or after a UTF-16 index.
int boundaryAtOrAfter(const std::vector<std::int32_t>& starts, std::int32_t index) {
    // With starts 0, 2, 3, index 1 rounds up to character 1, and index 2, already a boundary,
    // gives 1 as well.
    const auto it = std::lower_bound(starts.begin(), starts.end(), index);
    return static_cast<int>(it - starts.begin());
}

// The character whose start is exactly a UTF-16 index, if any.
std::optional<int> characterStartingAt(const std::vector<std::int32_t>& starts,
                                       std::int32_t index) {
    const auto it = std::lower_bound(starts.begin(), starts.end(), index);
    if (it == starts.end() || *it != index) return std::nullopt;
    return static_cast<int>(it - starts.begin());
}

// One hit inside a logical line, counted from the line's first character and not from the row's.
// The text is the term as typed for a plain search and the matched part of the line for a regular
// expression.
struct LineMatch {
    int offset = 0;  // characters
    int length = 0;  // characters
    std::string text;
};

}  // namespace

// The prepared term: for plain search its normalised text, for a regular
// expression its compiled pattern. Kept while the term and its case
// sensitivity stay, so that a search over many lines prepares it once.
class SearchEngine::Matcher {
  public:
    // Searches the normalised line for the normalised term. Forwards, offset is the first
    // character a match may start at; backwards, it is the character a match must end at or
    // before. It must lie between 0 and the line's character count, since it indexes
    // characterStarts.
    std::optional<LineMatch> plain(const SearchLineText& line, const std::string& term,
                                   bool caseSensitive, int offset, bool reverse) {
        preparePlain(term, caseSensitive);
        const SearchLineText::Normalized& text = line.normalized(!caseSensitive);
        const std::u16string_view haystack(text.text);
        const std::u16string_view needle(plainTerm_);
        if (needle.empty()) return std::nullopt;
        const auto& starts = text.characterStarts;
        auto matchAt = [&](std::size_t at) -> std::optional<LineMatch> {
            const auto first = characterStartingAt(starts, static_cast<std::int32_t>(at));
            const auto last =
                characterStartingAt(starts, static_cast<std::int32_t>(at + needle.size()));
            // A hit counts only if it begins and ends on character boundaries. A term "x" found in
            // front of a combining mark would otherwise select half a character.
            if (!first || !last) return std::nullopt;
            return LineMatch{*first, *last - *first, term};
        };
        if (!reverse) {
            std::size_t from = static_cast<std::size_t>(starts[static_cast<std::size_t>(offset)]);
            for (;;) {
                const std::size_t at = haystack.find(needle, from);
                if (at == std::u16string_view::npos) return std::nullopt;
                if (auto match = matchAt(at)) return match;
                // Steps on by one unit and not by the needle's length, because a valid match may
                // overlap the hit just rejected.
                from = at + 1;
            }
        }
        if (offset < plainTermCharacters_) return std::nullopt;
        const std::size_t limit = static_cast<std::size_t>(starts[static_cast<std::size_t>(offset)]);
        // Both values are unsigned, so without this test the subtraction below would wrap round to
        // a huge start index.
        if (limit < needle.size()) return std::nullopt;
        // rfind takes the highest start allowed, not the end: with a limit of 10 and a needle of 3
        // units the match starts at 7 at most and so ends by 10.
        std::size_t from = limit - needle.size();
        for (;;) {
            const std::size_t at = haystack.rfind(needle, from);
            if (at == std::u16string_view::npos) return std::nullopt;
            if (auto match = matchAt(at)) return match;
            // Stepping back from 0 would wrap to npos, which makes rfind begin again at the end of
            // the line and the loop run without end.
            if (at == 0) return std::nullopt;
            from = at - 1;
        }
    }

    // Runs on the line's own text, not the normalised one; case is handled by the flag the pattern
    // was compiled with. Offset means the same as for plain search and has the same range.
    std::optional<LineMatch> regex(const SearchLineText& line, const std::string& term,
                                   bool caseSensitive, int offset, bool reverse) {
        icu::RegexMatcher* matcher = prepareRegex(term, caseSensitive);
        if (!matcher) return std::nullopt;
        // The matcher refers to its input, so the alias outlives this call.
        input_.setTo(false, line.lineAsString.data(),
                     static_cast<std::int32_t>(line.lineAsString.size()));
        // Resetting also clears the region, so it has to come before the region is set.
        matcher->reset(input_);
        const std::int32_t at = line.characterStarts[static_cast<std::size_t>(offset)];
        const auto length = static_cast<std::int32_t>(line.lineAsString.size());
        UErrorCode status = U_ZERO_ERROR;
        // Look-behind and anchors see only the searched range.
        if (reverse) {
            matcher->region(0, at, status);
        } else {
            matcher->region(at, length, status);
        }
        if (U_FAILURE(status)) return std::nullopt;
        std::optional<std::pair<std::int32_t, std::int32_t>> found;
        // The matcher only runs forwards, so a reverse search walks through all matches before the
        // offset and keeps the last. They are counted from the left without overlap: "aa" in "aaa"
        // gives the first two characters.
        while (matcher->find(status) && U_SUCCESS(status)) {
            found.emplace(matcher->start(status), matcher->end(status));
            if (!reverse) break;
        }
        // An empty match, as "x*" gives on text without an x, has no cells to select and is
        // reported as no match. An error during matching discards what was found before it.
        if (!found || U_FAILURE(status) || found->first >= found->second) return std::nullopt;
        // The range is widened to whole characters, while the text below stays exactly what
        // matched. With starts 0, 2, 3, a match over units 1 to 2 becomes character 0 with length
        // 1.
        const int first = characterContaining(line.characterStarts, found->first);
        const int last = boundaryAtOrAfter(line.characterStarts, found->second);
        std::string text;
        icu::UnicodeString(false, line.lineAsString.data() + found->first,
                           found->second - found->first)
            .toUTF8String(text);
        return LineMatch{first, last - first, std::move(text)};
    }

  private:
    // Splits the term into characters the way a line is stored, so that the same normalisation can
    // run on both. The work is skipped while term and case sensitivity are unchanged.
    void preparePlain(const std::string& term, bool caseSensitive) {
        if (plainPrepared_ && term == plainSource_ && caseSensitive == plainCaseSensitive_)
            return;
        plainPrepared_ = true;
        plainSource_ = term;
        plainCaseSensitive_ = caseSensitive;
        // The term is normalised character by character, as the lines are.
        const icu::UnicodeString source = icu::UnicodeString::fromUTF8(term);
        SearchLineText asLine;
        GraphemeSegmenter segmenter;
        for (std::int32_t i = 0; i < source.length();) {
            const UChar32 scalar = source.char32At(i);
            // A new cluster closes the character before it, so the first scalar closes nothing.
            // The segmenter is asked before i is tested and therefore sees the first scalar too.
            if (segmenter.startsCluster(static_cast<std::uint32_t>(scalar)) && i > 0) {
                asLine.characterStarts.push_back(
                    static_cast<std::int32_t>(asLine.lineAsString.size()));
                asLine.cells.push_back({});
            }
            const std::int32_t next = source.moveIndex32(i, 1);
            asLine.lineAsString.append(reinterpret_cast<const char16_t*>(source.getBuffer()) + i,
                                       static_cast<std::size_t>(next - i));
            i = next;
        }
        // Closes the last character, which no following cluster has closed. An empty term adds
        // nothing.
        if (!asLine.lineAsString.empty()) {
            asLine.characterStarts.push_back(static_cast<std::int32_t>(asLine.lineAsString.size()));
            asLine.cells.push_back({});
        }
        plainTerm_ = asLine.normalized(!caseSensitive).text;
        plainTermCharacters_ = asLine.characterCount();
    }

    // Returns a pointer that regexMatcher_ owns, valid until another term or case setting is
    // prepared, or null for a pattern that does not compile.
    icu::RegexMatcher* prepareRegex(const std::string& term, bool caseSensitive) {
        if (regexPrepared_ && term == regexSource_ && caseSensitive == regexCaseSensitive_)
            return regexMatcher_.get();
        // Set before compiling, so a broken pattern is remembered as well and is not compiled
        // again for every line.
        regexPrepared_ = true;
        regexSource_ = term;
        regexCaseSensitive_ = caseSensitive;
        regexMatcher_.reset();
        UErrorCode status = U_ZERO_ERROR;
        auto matcher = std::make_unique<icu::RegexMatcher>(
            icu::UnicodeString::fromUTF8(term), caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE,
            status);
        // A pattern that does not compile finds nothing.
        if (U_SUCCESS(status)) regexMatcher_ = std::move(matcher);
        return regexMatcher_.get();
    }

    // Tells a cache that was never filled from one filled for an empty term.
    bool plainPrepared_ = false;
    std::string plainSource_;
    bool plainCaseSensitive_ = false;
    std::u16string plainTerm_;
    // Counted in characters, not UTF-16 units, to compare with the offset of a reverse search.
    int plainTermCharacters_ = 0;

    bool regexPrepared_ = false;
    std::string regexSource_;
    bool regexCaseSensitive_ = false;
    std::unique_ptr<icu::RegexMatcher> regexMatcher_;
    // Only an alias of the text of the line searched last, so it is set anew before each use of
    // the matcher.
    icu::UnicodeString input_;
};

SearchEngine::SearchEngine(SearchTarget& target, std::shared_ptr<SearchLineCache> lineCache)
    : target_(target),
      lineCache_(std::move(lineCache)),
      matcher_(std::make_unique<Matcher>()) {}

// Defined here because Matcher is a complete type only in this file, and destroying it needs that.
SearchEngine::~SearchEngine() = default;

// True for the space and ASCII punctuation other than the underscore. Everything else counts as
// part of a word, including non-ASCII punctuation and characters of more than one UTF-16 unit.
bool SearchEngine::isNonWordCharacter(std::u16string_view character) {
    if (character.size() != 1) return false;
    const char16_t c = character[0];
    return c == ' ' || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60 && c != '_') || (c >= 0x7B && c <= 0x7E);
}

// Must run before lastLine or findInLine, which use buffer_.
void SearchEngine::readTarget() {
    buffer_ = &target_.searchedBuffer();
    width_ = target_.searchedColumns();
}

int SearchEngine::lastLine() const { return buffer_->lines().count() - 1; }

int SearchEngine::bufferColsToStringOffset(const SearchLineText& line, int cols) const {
    // Characters of cells that start left of the column, the column running
    // on into the continuation rows.
    const int w = width();
    int offset = 0;
    // With a width of 80, column 85 takes every character of the first row and those of the second
    // row that start left of column 5. A wide character that starts left of the column counts in
    // full.
    for (std::size_t row = 0; row < line.lineOffsets.size() && cols > 0; ++row, cols -= w) {
        const int limit = std::min(w, cols);
        const int end = row + 1 < line.lineOffsets.size() ? line.lineOffsets[row + 1]
                                                          : line.characterCount();
        for (int i = line.lineOffsets[row]; i < end; ++i)
            if (line.cells[static_cast<std::size_t>(i)].col < limit) ++offset;
    }
    return offset;
}

// Gives the column for a character offset counted from the start of the given row, not of the
// logical line.
int SearchEngine::stringLengthToBufferSize(const SearchLineText& line, int rowIndex, int offset,
                                           bool roundUp) const {
    if (offset == 0) return 0;
    const int first = line.lineOffsets[static_cast<std::size_t>(rowIndex)];
    const int end = static_cast<std::size_t>(rowIndex) + 1 < line.lineOffsets.size()
                        ? line.lineOffsets[static_cast<std::size_t>(rowIndex) + 1]
                        : line.characterCount();
    const int at = first + offset;
    auto after = [&](int i) {
        const auto& cell = line.cells[static_cast<std::size_t>(i)];
        return cell.col + cell.width;
    };
    // At or past the row's last character: the column after it.
    if (at >= end) return end > first ? after(end - 1) : 0;
    const auto& cell = line.cells[static_cast<std::size_t>(at)];
    // The offset falls inside a cell whose text has several characters.
    if (at > first && line.cells[static_cast<std::size_t>(at - 1)].col == cell.col)
        return roundUp ? cell.col + cell.width : cell.col;
    return cell.col;
}

bool SearchEngine::isWholeWord(const SearchLineText& line, int searchIndex, int length) const {
    auto character = [&](int i) {
        const auto start = line.characterStarts[static_cast<std::size_t>(i)];
        // The entry after the last character holds the end of the text, so this also works for the
        // line's last character.
        const auto end = line.characterStarts[static_cast<std::size_t>(i) + 1];
        return std::u16string_view(line.lineAsString).substr(static_cast<std::size_t>(start),
                                                             static_cast<std::size_t>(end - start));
    };
    // Only the neighbours of the match are tested, and the ends of the logical line count as
    // boundaries: "foo" is a whole word in "foo-bar" but not in "foo_bar".
    const bool before = searchIndex == 0 || isNonWordCharacter(character(searchIndex - 1));
    const int after = searchIndex + length;
    return before && (after >= line.characterCount() || isNonWordCharacter(character(after)));
}

// Looks for one match in the logical line that holds the position. The position is changed only
// when a reverse search meets a continuation row; the caller must then carry the new column to the
// row above.
std::optional<SearchResult> SearchEngine::findInLine(const std::string& term,
                                                     SearchPosition& position,
                                                     const std::optional<SearchOptions>& options,
                                                     bool isReverseSearch) {
    CircularBufferLineList& lines = buffer_->lines();
    if (position.row < 0 || position.row > lastLine()) return std::nullopt;
    SearchPosition at = position;
    if (lines[at.row].isWrapped()) {
        if (isReverseSearch) {
            // The row above, where this logical line begins, searches on
            // with the column that reaches into this row.
            position.col += width();
            return std::nullopt;
        }
        // Moving up a row adds a width to the column, so the same cell is meant: with 80 columns,
        // row 5 column 10 becomes row 4 column 90.
        while (at.row > 0 && lines[at.row].isWrapped()) {
            --at.row;
            at.col += width();
        }
        // The logical line's first row has left the buffer.
        if (lines[at.row].isWrapped()) return std::nullopt;
    }
    const SearchLineText& line = lineCache_->lineAt(at.row);
    const int offset = std::min(line.characterCount(), bufferColsToStringOffset(line, at.col));
    const bool caseSensitive = options && options->caseSensitive;
    const std::optional<LineMatch> match =
        options && options->regex
            ? matcher_->regex(line, term, caseSensitive, offset, isReverseSearch)
            : matcher_->plain(line, term, caseSensitive, offset, isReverseSearch);
    if (!match) return std::nullopt;
    if (options && options->wholeWord && !isWholeWord(line, match->offset, match->length))
        return std::nullopt;

    const auto& offsets = line.lineOffsets;
    const int rowsInLine = static_cast<int>(offsets.size());
    // Finds the row holding a character index, the last row if none begins after it. An end that
    // equals the next row's start belongs to that next row, at column 0.
    auto rowOf = [&](int from, int limit) {
        for (int k = from; k + 1 < rowsInLine; ++k)
            if (limit < offsets[static_cast<std::size_t>(k) + 1]) return k;
        return rowsInLine - 1;
    };
    const int f = match->offset;
    const int n = match->length;
    const int g = rowOf(0, f);
    const int h = rowOf(g, f + n);
    const int col = stringLengthToBufferSize(line, g, f - offsets[static_cast<std::size_t>(g)], false);
    const int endCol =
        stringLengthToBufferSize(line, h, f + n - offsets[static_cast<std::size_t>(h)], true);
    // The size is counted in cells across rows. With 80 columns, a match from column 78 to column
    // 3 of the next row gives 3 - 78 + 80 = 5.
    return SearchResult{match->text, col, at.row + g, endCol - col + (h - g) * width()};
}

std::optional<SearchResult> SearchEngine::findForwardFrom(
    const std::string& term, SearchPosition position, const std::optional<SearchOptions>& options) {
    if (auto result = findInLine(term, position, options, false)) return result;
    for (int row = position.row + 1; row <= lastLine(); ++row) {
        SearchPosition next{0, row};
        if (auto result = findInLine(term, next, options, false)) return result;
    }
    return std::nullopt;
}

// Searches from the given cell to the end of the buffer and does not wrap round to the top.
std::optional<SearchResult> SearchEngine::find(const std::string& term, int startRow,
                                               int startCol,
                                               const std::optional<SearchOptions>& options) {
    readTarget();
    if (term.empty() || startCol > width()) return std::nullopt;
    lineCache_->initLinesCache();
    return findForwardFrom(term, {startCol, startRow}, options);
}

std::optional<SearchResult> SearchEngine::findNextWithSelection(
    const std::string& term, const std::optional<SearchOptions>& options,
    const std::optional<std::string>& cachedSearchTerm,
    const std::optional<SearchSelection>& previousSelection) {
    if (term.empty()) return std::nullopt;
    readTarget();
    lineCache_->initLinesCache();
    SearchPosition start;
    if (previousSelection) {
        // The same term moves past the current match; a changed one may
        // still match where the current match starts.
        const Position from =
            cachedSearchTerm == term ? previousSelection->end : previousSelection->start;
        start = {from.col, from.row};
    }
    if (auto result = findForwardFrom(term, start, options)) return result;
    // Wraps round to the rows above the start. The row of the selection follows last, from column
    // 0, so the current match is found again when it is the only one.
    for (int row = 0; row < start.row; ++row) {
        SearchPosition next{0, row};
        if (auto result = findInLine(term, next, options, false)) return result;
    }
    if (previousSelection) {
        SearchPosition again{0, previousSelection->start.row};
        if (auto result = findInLine(term, again, options, false)) return result;
    }
    return std::nullopt;
}

std::optional<SearchResult> SearchEngine::findPreviousWithSelection(
    const std::string& term, const std::optional<SearchOptions>& options,
    const std::optional<std::string>& cachedSearchTerm,
    const std::optional<SearchSelection>& previousSelection) {
    if (term.empty()) return std::nullopt;
    readTarget();
    lineCache_->initLinesCache();
    // A column equal to the width lets the whole last row take part, since a reverse match ends at
    // or before the position.
    SearchPosition position{width(), lastLine()};
    if (previousSelection) {
        const bool termChanged = !cachedSearchTerm || *cachedSearchTerm != term;
        if (termChanged) {
            // The edited term may still match where the current match starts.
            SearchPosition here{previousSelection->start.col, previousSelection->start.row};
            if (auto result = findInLine(term, here, options, false)) return result;
        }
        // For an unchanged term the match must end by the start of the current one, which excludes
        // it. For a changed term it may reach up to the current end.
        const Position from = termChanged ? previousSelection->end : previousSelection->start;
        position = {from.col, from.row};
    }
    const int startRow = position.row;
    if (auto result = findInLine(term, position, options, true)) return result;
    // The rows above are searched in full, so the column is raised to the width at least. A larger
    // value carried up from a continuation row has to survive: 10 becomes 80 on an unwrapped row,
    // but 90 stays 90.
    position.col = std::max(position.col, width());
    for (int row = startRow - 1; row >= 0; --row) {
        position.row = row;
        if (auto result = findInLine(term, position, options, true)) return result;
    }
    // Wraps round to the bottom and works up to the start row, which is searched again at full
    // width. From the last row there is nothing below to wrap to.
    if (startRow != lastLine()) {
        for (int row = lastLine(); row >= startRow; --row) {
            position.row = row;
            position.col = std::max(position.col, width());
            if (auto result = findInLine(term, position, options, true)) return result;
        }
    }
    return std::nullopt;
}

}  // namespace tervix
