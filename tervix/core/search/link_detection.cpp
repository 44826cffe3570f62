#include "tervix/core/search/link_detection.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "tervix/core/buffer/buffer.h"
#include "tervix/core/output/hyperlink_payload.h"
#include "tervix/core/search/quoted_name.h"
#include "tervix/core/storage/tiny_atom.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

// URLs with a known scheme; paths starting with ../, ./, ~/, $NAME/, a dot
// directory or a single /; and relative name/... paths that contain a dot.
// A name holds no space: the words of a command line or a sentence are not
// one name. A quoted name may (quoted_name.h); it is matched whole, its
// spaces read as name characters.
constexpr std::u16string_view kImplicitLinkPattern =
    uR"re((?:https?://|mailto:|ftp://|file:|ssh:|git://|ssh://|tel:|magnet:|ipfs://|ipns://|gemini://|gopher://|news:)(?:(?:\[[:0-9a-fA-F]+\](?::[0-9]+)?)|[\w\-.~:/?#@!$&*+,;=%](?:(?:[\(\[]\w*[\)\]]))?)+(?<![,.])|(?:\.\.\/|\.\/|(?<!\w)~\/|(?<!\w)(?:[\w][\w\-.]*\/)*(?<!\w)\$[A-Za-z_]\w*\/|\.[\w][\w\-.]*\/|(?<![\w~\/])\/(?!\/))[\w\-.~:\/?#@!$&*+;=%]+(?<!:)|(?<!\w)(?=[\w\-.~:\/?#@!$&*+;=%]*\.)[\w][\w\-.]*\/[\w\-.~:\/?#@!$&*+;=%]+(?<!:))re";

// What may end a row and begin the next when a long link was broken by a
// hard line end.
constexpr std::string_view kContinuationCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&*+,;=%()";

// How far either side of a row boundary the seam test looks.
constexpr int kSeamColumns = 96;

// Compiled once for the process; none when it does not compile, which
// switches implicit links off.
const icu::RegexPattern* implicitLinkPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(kImplicitLinkPattern.data(),
                               static_cast<std::int32_t>(kImplicitLinkPattern.size())),
            0, parseError, status));
        if (U_FAILURE(status)) compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

// Text as UTF-16 with the start of each character and the cell it came from.
struct CellText {
    struct CellRef {
        std::int64_t row = 0;
        std::int64_t col = 0;
        std::int64_t width = 1;
    };
    std::u16string text;
    std::vector<std::int32_t> starts;  // one per character, then text.size()
    std::vector<CellRef> refs;         // one per character

    void append(std::u32string_view character, CellRef ref) {
        starts.push_back(static_cast<std::int32_t>(text.size()));
        for (char32_t scalar : character) {
            if (scalar < 0x10000) {
                text.push_back(static_cast<char16_t>(scalar));
            } else {
                scalar -= 0x10000;
                text.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
                text.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
            }
        }
        refs.push_back(ref);
    }
    int count() const { return static_cast<int>(refs.size()); }
    void finish() { starts.push_back(static_cast<std::int32_t>(text.size())); }
};

class LinkScanner {
  public:
    LinkScanner(Buffer& buffer, int cols) : buffer_(buffer), cols_(cols) {}

    int lineCount() { return buffer_.lines().count(); }
    bool inside(int row) { return row >= 0 && row < lineCount(); }
    BufferLine& line(int row) { return buffer_.lines()[row]; }
    int usableWidth(BufferLine& l) const { return l.shownCount(cols_); }

    static bool hasCharacter(const BufferLine& l, PackedCell cell) {
        if (cell.tag() == PackedCell::tagScalar) return cell.content() != 0;
        if (cell.tag() == PackedCell::tagGrapheme)
            return !l.arena()->graphemeScalars(cell.content()).empty();
        return false;
    }

    // The character of a cell; the right half of a wide character gives the
    // wide character. Invalid scalars read as a space.
    static std::optional<std::u32string> characterAt(const BufferLine& l, int col) {
        if (col < 0 || col >= l.count()) return std::nullopt;
        const PackedCell cell = l.cells()[col];
        if (cell.tag() == PackedCell::tagScalar && cell.content() != 0)
            return std::u32string(1, isValidScalar(cell.content()) ? cell.content() : U' ');
        if (cell.tag() == PackedCell::tagGrapheme) {
            const auto scalars = l.arena()->graphemeScalars(cell.content());
            if (!scalars.empty()) {
                std::u32string out;
                for (const std::uint32_t s : scalars) {
                    if (!isValidScalar(s)) return std::u32string(1, U' ');
                    out.push_back(s);
                }
                return out;
            }
        }
        if (col > 0 && l.cells()[col - 1].isWideLeading()) return characterAt(l, col - 1);
        return std::nullopt;
    }

    static bool isWhitespace(const std::u32string& character) {
        return !character.empty() && u_hasBinaryProperty(static_cast<UChar32>(character[0]),
                                                         UCHAR_WHITE_SPACE);
    }

    static bool isRightHalf(const BufferLine& l, int col) {
        const PackedCell cell = l.cells()[col];
        if (cell.isWideTrailing()) return true;
        return col > 0 && l.cells()[col - 1].isWideLeading() && !hasCharacter(l, cell);
    }

    // One character per cell, as the implicit-link text reads a row: the
    // first `skip` characters left out, at most `remaining` taken.
    static void appendCells(CellText& out, const BufferLine& l, int row, int start, int end,
                            int& skip, int& remaining) {
        for (int col = start; col < end && remaining > 0; ++col) {
            if (isRightHalf(l, col)) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            --remaining;
            const PackedCell cell = l.cells()[col];
            const std::int64_t width = cell.isWideLeading() ? 2 : 1;
            std::optional<std::u32string> character;
            if (hasCharacter(l, cell)) character = characterAt(l, col);
            out.append(character ? std::u32string_view(*character) : std::u32string_view(U" "),
                       {row, col, width});
        }
    }

    // Cells past the usable width (a narrowed alternate screen keeps them)
    // do not show, so they neither end a row's text nor join it.
    int contentEnd(BufferLine& l) {
        for (int col = usableWidth(l) - 1; col >= 0; --col) {
            const PackedCell cell = l.cells()[col];
            if (!hasCharacter(l, cell)) continue;
            const int end = col + (cell.isWideLeading() ? 2 : cell.isWideTrailing() ? 0 : 1);
            return std::min(end, usableWidth(l));
        }
        return 0;
    }

    int firstNonWhitespaceColumn(const BufferLine& l, int limit) {
        for (int col = 0; col < limit; ++col) {
            const auto character = characterAt(l, col);
            if (character && !isWhitespace(*character)) return col;
        }
        return limit;
    }

    struct EdgeInfo {
        int firstColumn = 0;
        std::u32string firstCharacter;
        int lastColumn = 0;
        std::u32string lastCharacter;
    };

    std::optional<EdgeInfo> linkRowEdgeInfo(int row) {
        if (!inside(row)) return std::nullopt;
        BufferLine& l = line(row);
        noteRowRead(l);
        const int limit = std::min(l.getTrimmedLength(), usableWidth(l));
        if (limit <= 0) return std::nullopt;
        EdgeInfo info;
        int first = -1;
        for (int col = 0; col < limit && first < 0; ++col) {
            const auto character = characterAt(l, col);
            if (character && !isWhitespace(*character)) {
                first = col;
                info.firstCharacter = *character;
            }
        }
        if (first < 0) return std::nullopt;
        info.firstColumn = first;
        for (int col = limit - 1; col >= first; --col) {
            const auto character = characterAt(l, col);
            if (character && !isWhitespace(*character)) {
                info.lastColumn = col;
                info.lastCharacter = *character;
                break;
            }
        }
        return info;
    }

    // The text of cells start ..< end, one character per cell.
    static std::u16string segmentText(const BufferLine& l, int start, int end) {
        CellText out;
        int skip = 0;
        int remaining = end - start;
        appendCells(out, l, 0, start, end, skip, remaining);
        return out.text;
    }

    static bool precededByDollar(const std::u16string& text, std::int32_t matchStart) {
        return matchStart > 0 && text[static_cast<std::size_t>(matchStart) - 1] == u'$';
    }

    bool seamContainsImplicitLink(int upper, int lower, int upperLastCol, int lowerFirstCol) {
        const icu::RegexPattern* pattern = implicitLinkPattern();
        if (!pattern || !inside(upper) || !inside(lower)) return false;
        BufferLine& up = line(upper);
        const int upperEnd = std::min(upperLastCol + 1, usableWidth(up));
        const std::u16string upperPiece =
            segmentText(up, std::max(0, upperEnd - kSeamColumns), upperEnd);
        if (upperPiece.empty()) return false;
        BufferLine& down = line(lower);
        const int limit = std::min(down.getTrimmedLength(), usableWidth(down));
        if (lowerFirstCol >= limit) return false;
        const std::u16string lowerPiece =
            segmentText(down, lowerFirstCol, std::min(lowerFirstCol + kSeamColumns, limit));
        if (lowerPiece.empty()) return false;
        const std::u16string joined = upperPiece + lowerPiece;
        const auto seam = static_cast<std::int32_t>(upperPiece.size());
        const icu::UnicodeString input(false, joined.data(), static_cast<std::int32_t>(joined.size()));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
        if (U_FAILURE(status)) return false;
        while (matcher->find(status) && U_SUCCESS(status)) {
            const std::int32_t start = matcher->start(status);
            const std::int32_t end = matcher->end(status);
            if (start < seam && end > seam && !precededByDollar(joined, start)) return true;
        }
        return false;
    }

    static bool allContinuationCharacters(const std::u32string& character) {
        if (character.empty()) return false;
        return std::all_of(character.begin(), character.end(), [](char32_t c) {
            return c < 0x80 && kContinuationCharacters.find(static_cast<char>(c)) !=
                                   std::string_view::npos;
        });
    }

    bool canJoinImplicitRows(int upper, int lower) {
        const auto up = linkRowEdgeInfo(upper);
        const auto down = linkRowEdgeInfo(lower);
        if (!up || !down) return false;
        // Only a row filled to the edge was broken by its width; a row that
        // ends earlier (a prompt and its command line, a sentence) had room
        // for more, so its line end is the program's own.
        if (up->lastColumn < cols_ - 1) return false;
        if (!allContinuationCharacters(up->lastCharacter) ||
            !allContinuationCharacters(down->firstCharacter))
            return false;
        return seamContainsImplicitLink(upper, lower, up->lastColumn, down->firstColumn);
    }

    // The characters of cells start ..< end, as appendCells reads them.
    static int characterCount(const BufferLine& l, int start, int end) {
        int count = 0;
        for (int col = start; col < end; ++col)
            if (!isRightHalf(l, col)) ++count;
        return count;
    }

    // The cells of a row that belong to the logical line: from its first
    // character (the first non-blank one on a continuation row) to the end
    // of its content.
    struct RowSpan {
        int row = 0;
        int start = 0;
        int end = 0;
        int characters = 0;
    };

    RowSpan rowSpan(int row, bool continuation) {
        BufferLine& l = line(row);
        noteRowRead(l);
        RowSpan span{row, 0, contentEnd(l), 0};
        if (continuation && span.end > 0) span.start = firstNonWhitespaceColumn(l, span.end);
        if (span.start < span.end) span.characters = characterCount(l, span.start, span.end);
        return span;
    }

    struct LineMap {
        CellText text;
        int row = 0;
        int col = 0;
        // The looked-up cell's character, and where it starts in the text.
        int pointerCharacter = 0;
        std::int64_t pointerUnit = 0;
    };

    // The text around a cell that a link covering it can reach: rows joined
    // by soft wraps or, for a row without any, by hard line ends that look
    // like a broken link; at most kMaxImplicitLinkLength characters either
    // side of the cell, plus one, so that a match reaching a cut end is
    // longer than a link may be.
    std::optional<LineMap> buildLineMap(Position at) {
        if (!inside(at.row)) return std::nullopt;
        BufferLine& looked = line(at.row);
        const int width = usableWidth(looked);
        if (width <= 0) return std::nullopt;
        int col = std::clamp(at.col, 0, width - 1);
        if (!hasCharacter(looked, looked.cells()[col]) && col > 0 &&
            looked.cells()[col - 1].isWideLeading())
            --col;

        const bool softWrapped =
            looked.isWrapped() || (at.row + 1 < lineCount() && line(at.row + 1).isWrapped());
        auto continuesAbove = [&](int row) {
            if (row <= 0) return false;
            return softWrapped ? line(row).isWrapped() : canJoinImplicitRows(row - 1, row);
        };

        bool continues = continuesAbove(at.row);
        const RowSpan here = rowSpan(at.row, continues);
        if (col < here.start || col >= here.end) return std::nullopt;
        int before = characterCount(looked, here.start, col);
        int after = here.characters - before;

        // Rows of blanks add no characters: the cells read either way are
        // bounded too.
        constexpr int kCellBudget = 4 * kMaxImplicitLinkLength;
        std::vector<RowSpan> above;  // nearest first
        for (int row = at.row, cells = 0;
             continues && before <= kMaxImplicitLinkLength && cells <= kCellBudget;) {
            --row;
            continues = continuesAbove(row);
            above.push_back(rowSpan(row, continues));
            before += above.back().characters;
            cells += line(row).count();
        }
        std::vector<RowSpan> below;
        int cellsBelow = 0;
        for (int row = at.row + 1;
             after <= kMaxImplicitLinkLength + 1 && cellsBelow <= kCellBudget &&
             row < lineCount() && continuesAbove(row);
             ++row) {
            below.push_back(rowSpan(row, true));
            after += below.back().characters;
            cellsBelow += line(row).count();
        }

        // Characters before the window, and how many it holds.
        int skip = std::max(0, before - kMaxImplicitLinkLength);
        const int windowLength =
            std::min(before, kMaxImplicitLinkLength) + std::min(after, kMaxImplicitLinkLength + 1);
        const bool cutAtEnd = after > kMaxImplicitLinkLength + 1 || cellsBelow > kCellBudget;
        LineMap map;
        map.row = at.row;
        map.col = col;
        int remaining = windowLength;
        auto append = [&](const RowSpan& span) {
            appendCells(map.text, line(span.row), span.row, span.start, span.end, skip, remaining);
        };
        for (auto it = above.rbegin(); it != above.rend(); ++it)
            append(*it);
        append(here);
        for (const RowSpan& span : below)
            append(span);
        map.text.finish();
        map.pointerCharacter = std::min(before, kMaxImplicitLinkLength);
        map.pointerUnit = map.text.starts[static_cast<std::size_t>(map.pointerCharacter)];
        // Past a cut end the line goes on: neither "$" nor a look-ahead may
        // take the cut for the line's end.
        if (cutAtEnd) map.text.text.push_back(u'\uFFFF');
        if (stats_) stats_->characters += map.text.count();
        return map;
    }

    void setStats(LinkScanStats* stats) { stats_ = stats; }

  private:
    void noteRowRead(const BufferLine& l) {
        if (!stats_) return;
        ++stats_->rows;
        stats_->cells += l.count();
    }

    Buffer& buffer_;
    int cols_;
    LinkScanStats* stats_ = nullptr;
};

// Ends a search once it would start past the looked-up character: no match
// from there covers it.
UBool U_CALLCONV stopPastPointer(const void* context, std::int64_t matchIndex) {
    return matchIndex <= *static_cast<const std::int64_t*>(context);
}

// The link over the text's UTF-16 units start ..< end, when it covers the
// looked-up cell.
std::optional<LinkMatch> linkOver(const LinkScanner::LineMap& map, std::int32_t start,
                                  std::int32_t end) {
    const CellText& text = map.text;
    const auto startIt = std::upper_bound(text.starts.begin(), text.starts.end(), start);
    const int m = static_cast<int>(startIt - text.starts.begin()) - 1;
    const int e = static_cast<int>(
        std::lower_bound(text.starts.begin(), text.starts.end(), end) - text.starts.begin());
    if (m >= text.count() || m >= e || e - m > kMaxImplicitLinkLength) return std::nullopt;
    std::map<std::int64_t, ColumnRange> rows;
    bool coversLookedUpColumn = false;
    for (int i = m; i < std::min(e, text.count()); ++i) {
        const auto& ref = text.refs[static_cast<std::size_t>(i)];
        const std::int64_t cellEnd = ref.col + std::max<std::int64_t>(ref.width, 1);
        auto [it, inserted] = rows.try_emplace(ref.row, ColumnRange{ref.col, cellEnd});
        if (!inserted) {
            it->second.lowerBound = std::min(it->second.lowerBound, ref.col);
            it->second.upperBound = std::max(it->second.upperBound, cellEnd);
        }
        if (ref.row == map.row && ref.col <= map.col && map.col < cellEnd)
            coversLookedUpColumn = true;
    }
    const auto lookedUp = rows.find(map.row);
    if (!coversLookedUpColumn || lookedUp == rows.end() ||
        lookedUp->second.lowerBound >= lookedUp->second.upperBound)
        return std::nullopt;
    LinkMatch match;
    icu::UnicodeString(false, text.text.data() + start, end - start).toUTF8String(match.text);
    match.row = map.row;
    match.range = lookedUp->second;
    match.isExplicit = false;
    for (const auto& [row, range] : rows)
        if (range.lowerBound < range.upperBound) match.rowRanges.push_back({row, range});
    return match;
}

// A space ends a name where a new one begins after it: a scheme or a path
// start. "see ./a.txt now" in quotes is a sentence, not a name.
bool startsAnotherName(std::u16string_view rest) {
    for (const std::u16string_view start : {u"./", u"../", u"/", u"~/"})
        if (rest.substr(0, start.size()) == start) return true;
    std::size_t word = 0;
    while (word < rest.size() && u_hasBinaryProperty(rest[word], UCHAR_POSIX_ALNUM)) ++word;
    return word > 0 && rest.substr(word, 3) == u"://";
}

// The quoted name under the looked-up cell, when the text between the
// quotes, its spaces read as name characters, is a link as a whole.
std::optional<LinkMatch> quotedLink(const LinkScanner::LineMap& map,
                                    const icu::RegexPattern& pattern) {
    const CellText& text = map.text;
    if (text.text.find_first_of(u"\"'") == std::u16string::npos) return std::nullopt;
    std::u32string characters;
    characters.reserve(static_cast<std::size_t>(text.count()));
    for (int i = 0; i < text.count(); ++i) {
        const auto unit = static_cast<std::size_t>(text.starts[static_cast<std::size_t>(i)]);
        characters.push_back(text.text[unit]);
    }
    const auto quoted = quotedSpanAround(characters, map.pointerCharacter);
    if (!quoted || map.pointerCharacter == quoted->open || map.pointerCharacter == quoted->close)
        return std::nullopt;
    const std::int32_t start = text.starts[static_cast<std::size_t>(quoted->open) + 1];
    const std::int32_t end = text.starts[static_cast<std::size_t>(quoted->close)];
    std::u16string name = text.text.substr(static_cast<std::size_t>(start),
                                           static_cast<std::size_t>(end - start));
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != u' ') continue;
        if (startsAnotherName(std::u16string_view(name).substr(i + 1))) return std::nullopt;
        name[i] = u'_';
    }
    const icu::UnicodeString input(false, name.data(), static_cast<std::int32_t>(name.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
    return linkOver(map, start, end);
}

}  // namespace

std::optional<std::string> findLink(Buffer& buffer, int cols, LinkLookupLocation at,
                                    LinkLookupMode mode) {
    Position position = at.position;
    if (at.kind == LinkLookupLocation::Kind::screen) position.row += buffer.yDisp();
    const int lineCount = buffer.lines().count();
    if (lineCount == 0) return std::nullopt;
    position.col = std::clamp(position.col, 0, cols - 1);
    position.row = std::clamp(position.row, 0, lineCount - 1);
    if (auto match = findExplicitLink(buffer, cols, position)) return std::move(match->text);
    if (mode == LinkLookupMode::explicitAndImplicit) {
        if (auto match = findImplicitLink(buffer, cols, position)) return std::move(match->text);
    }
    return std::nullopt;
}

std::optional<LinkMatch> findExplicitLink(Buffer& buffer, int cols, Position at) {
    LinkScanner scanner(buffer, cols);
    if (!scanner.inside(at.row)) return std::nullopt;
    BufferLine& l = scanner.line(at.row);
    const int width = scanner.usableWidth(l);
    if (width <= 0) return std::nullopt;
    const int col = std::clamp(at.col, 0, width - 1);
    const PackedCell* cells = l.cells();
    // The right half of a wide character belongs to the link of its left half.
    std::uint16_t code = cells[col].payloadCode();
    if (code == 0 && !LinkScanner::hasCharacter(l, cells[col]) && col > 0 &&
        cells[col - 1].isWideLeading())
        code = cells[col - 1].payloadCode();
    if (code == 0) return std::nullopt;

    int first = col;
    while (first > 0 && cells[first - 1].payloadCode() == code)
        --first;
    int last = col;
    while (last + 1 < width && cells[last + 1].payloadCode() == code)
        ++last;

    std::optional<std::string> payload = TinyAtom{cells[col].payloadCode()}.target();
    if (!payload && col > 0) payload = TinyAtom{cells[col - 1].payloadCode()}.target();
    if (!payload) return std::nullopt;
    std::optional<std::string> uri = parseHyperlinkPayload(*payload);
    if (!uri) return std::nullopt;
    const ColumnRange range{first, last + 1};
    return LinkMatch{std::move(*uri), at.row, range, true, {{at.row, range}}};
}

std::optional<LinkMatch> findImplicitLink(Buffer& buffer, int cols, Position at,
                                          LinkScanStats* stats) {
    LinkScanner scanner(buffer, cols);
    scanner.setStats(stats);
    const auto map = scanner.buildLineMap(at);
    const icu::RegexPattern* pattern = implicitLinkPattern();
    if (!map || !pattern) return std::nullopt;
    const CellText& text = map->text;
    // Every link holds a ":" (after its scheme) or a "/" (in its path): text
    // without either, such as a long run of letters, needs no matching.
    if (text.text.find_first_of(u":/") == std::u16string::npos) return std::nullopt;
    // A quoted name, read whole, wins over the words in it.
    if (auto quoted = quotedLink(*map, *pattern)) return quoted;
    const icu::UnicodeString input(false, text.text.data(),
                                   static_cast<std::int32_t>(text.text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return std::nullopt;
    matcher->setFindProgressCallback(stopPastPointer, &map->pointerUnit, status);
    while (matcher->find(status) && U_SUCCESS(status)) {
        const std::int32_t start = matcher->start(status);
        const std::int32_t end = matcher->end(status);
        if (start > map->pointerUnit) break;
        if (start >= end || LinkScanner::precededByDollar(text.text, start)) continue;
        if (auto match = linkOver(*map, start, end)) return match;
    }
    return std::nullopt;
}

}  // namespace tervix
