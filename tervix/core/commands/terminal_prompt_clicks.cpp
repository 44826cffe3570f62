// Clicks inside a shell's command line (OSC 133 with a click mode): the
// active prompt group is read as one linear text of input characters, and
// the click becomes the arrow keys that walk the shell's cursor from where
// it is to the clicked character, or an SGR press report the shell decodes.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

constexpr std::uint8_t kInputCode = 5;

void appendUnits(std::vector<std::uint8_t>& out, std::string_view unit, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
}

}  // namespace

// A cheap test that sends nothing and does not look at the position. True is no promise:
// handleSemanticPromptClick may still refuse, for instance when the row lies outside the prompt
// group.
bool Terminal::mightRouteSemanticPromptClick(SemanticPromptClickModifiers modifiers,
                                             const SemanticPromptPointerSnapshot& snapshot) {
    if (!snapshot.pressWasSemanticEligible || snapshot.clickCount != 1 ||
        snapshot.selectionIsActiveAtRelease || snapshot.didDrag)
        return false;
    if (!semanticPromptClickBehavior.admits(modifiers)) return false;
    const Buffer& b = *buffer_;
    return !isCurrentBufferAlternate() && b.semanticInput == SemanticInputState::armed &&
           b.semanticClickMode != SemanticPromptClickMode::none();
}

bool Terminal::handleSemanticPromptClick(Position at, SemanticPromptClickModifiers modifiers,
                                         const SemanticPromptPointerSnapshot& snapshot) {
    // The same pointer conditions as in mightRouteSemanticPromptClick; the two must stay in step,
    // or a click announced as routable would be refused here.
    if (!snapshot.pressWasSemanticEligible || snapshot.clickCount != 1 ||
        snapshot.selectionIsActiveAtRelease || snapshot.didDrag)
        return false;
    return handleSemanticPromptClick(at, modifiers);
}

bool Terminal::handleSemanticPromptClick(Position at, SemanticPromptClickModifiers modifiers) {
    Buffer& b = *buffer_;
    if (!semanticPromptClickBehavior.admits(modifiers) || isCurrentBufferAlternate() ||
        b.semanticInput != SemanticInputState::armed)
        return false;
    // The row indexes the buffer's stored lines, scrollback included, not the screen.
    if (at.col < 0 || at.col >= cols_ || at.row < 0 || at.row >= b.lines().count()) return false;
    // A click on a row outside the active group, or in a group with no typed input yet, is not
    // taken.
    const auto geometry = semanticGroupGeometry();
    if (!geometry || !geometry->containsInput ||
        std::find(geometry->rows.begin(), geometry->rows.end(), at.row) == geometry->rows.end())
        return false;
    const SemanticPromptClickMode mode = b.semanticClickMode;
    switch (mode.kind()) {
        case SemanticPromptClickMode::Case::none:
            return false;
        case SemanticPromptClickMode::Case::clickEventsAbsolute:
        case SemanticPromptClickMode::Case::clickEventsRelative:
            return sendSemanticClickReport(at);
        case SemanticPromptClickMode::Case::cursorKeys:
            return sendSemanticCursorKeys(at, mode.cursorMode(), *geometry);
    }
    return false;
}

bool Terminal::sendSemanticClickReport(Position at) {
    Buffer& b = *buffer_;
    std::int64_t row = 0;
    if (b.semanticClickMode == SemanticPromptClickMode::clickEventsAbsolute()) {
        // Turns the buffer row into a screen row counted from 1: with yBase 100, row 104 becomes
        // 5. A row scrolled off the top is reported as 1.
        row = std::clamp<std::int64_t>(at.row - b.yBase() + 1, 1, rows_);
    } else {
        // Rows count from the latest prompt line above the click: the
        // secondary prompt of the line clicked, when the click is right of it.
        const auto origin = activeSemanticPromptOrigin();
        if (!origin || at.row < origin->row) return false;
        int latest = origin->row;
        const int last = std::min(at.row, b.lines().count() - 1);
        // With the origin on row 10 and a secondary prompt on row 12, a click on row 13 gives 13 -
        // 12 = 1. A click on row 12 left of that prompt's mark still counts from 10 and gives 2.
        for (int k = origin->row; k <= last; ++k) {
            for (const SemanticMark& mark : b.lines()[k].semanticMarks()) {
                if (mark.kind != SemanticPromptKind::secondary ||
                    mark.group != b.activeSemanticGroupID)
                    continue;
                if (k < at.row || mark.column <= at.col) latest = k;
            }
        }
        row = at.row - latest;
    }
    // An SGR press of the left button, with no release after it.
    const std::string report =
        "\x1b[<0;" + std::to_string(at.col + 1) + ";" + std::to_string(row) + "M";
    if (auto d = delegate())
        d->send(*this, std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(report.data()), report.size()));
    return true;
}

bool Terminal::sendSemanticCursorKeys(Position at, SemanticPromptCursorClickMode mode,
                                      const SemanticGroupGeometry& geometry) {
    Buffer& b = *buffer_;
    const Position cursor{b.x(), b.yBase() + b.y()};
    // The walk starts at the cursor, so the cursor must be inside the group as well as the click.
    if (std::find(geometry.rows.begin(), geometry.rows.end(), cursor.row) == geometry.rows.end())
        return false;
    const auto from = semanticOffset(cursor, geometry);
    // The target is moved to the leading half of a wide character first. From the trailing half,
    // that character would count as passed and the cursor would land behind it.
    const auto to = semanticOffset(normalizeSemanticClickTarget(at), geometry);
    if (!from || !to) return false;
    // These are input lines, not screen rows: rows joined by wrapping share one line index.
    const bool sameLine = from->line == to->line;
    if (mode == SemanticPromptCursorClickMode::line && !sameLine) return false;
    const std::int64_t delta = to->offset - from->offset;
    if (delta == 0) return false;
    std::vector<std::uint8_t> bytes;
    // Offsets count a hard line break as one character, so left and right alone can cross lines
    // here. Going from offset 7 to 3 takes four presses to the left.
    if (sameLine || mode == SemanticPromptCursorClickMode::line ||
        mode == SemanticPromptCursorClickMode::multiple || b.semanticUsesSpecialCursorKeys) {
        appendSemanticCursorMovement(delta > 0, std::llabs(delta), bytes);
    } else {
        // Editors that move between lines with up and down: to the start of
        // the cursor's line, across the lines, then into the target line.
        appendSemanticCursorMovement(false, from->offsetInLine, bytes);
        appendSemanticVerticalMovement(to->line > from->line, std::abs(to->line - from->line),
                                       bytes);
        appendSemanticCursorMovement(true, to->offsetInLine, bytes);
    }
    if (bytes.empty()) return false;
    if (auto d = delegate()) d->send(*this, bytes);
    return true;
}

// Builds parallel vectors with one entry per row of the group, from the prompt's start row until a
// row neither wraps from the one above nor continues the group. semanticOffset relies on their
// equal lengths.
std::optional<SemanticGroupGeometry> Terminal::semanticGroupGeometry() {
    Buffer& b = *buffer_;
    const auto start = b.semanticPromptStartRow();
    if (!start) return std::nullopt;
    SemanticGroupGeometry geometry;
    std::int64_t offset = 0;
    std::int64_t lineStart = 0;
    int line = 0;
    for (int row = *start;;) {
        geometry.rows.push_back(row);
        geometry.rowStartOffsets.push_back(offset);
        geometry.rowLineIndices.push_back(line);
        geometry.lineStartOffsets.push_back(lineStart);
        const std::int64_t count = semanticInputCellCount(row, cols_);
        const std::int64_t end = offset + count;
        if (count > 0) geometry.containsInput = true;
        geometry.endOffset = end;
        const int next = row + 1;
        if (next >= b.lines().count()) break;
        if (b.lines()[next].isWrapped()) {
            // A wrapped row continues the same input line, so nothing is counted between the two
            // rows and lineStart stays.
            offset = end;
        } else if (b.rowContinuesActiveGroupHard(next)) {
            ++line;
            // The extra 1 is the line break itself: after a first row with 5 input characters, the
            // next line starts at offset 6.
            offset = end + 1;
            lineStart = end + 1;
        } else {
            break;
        }
        row = next;
    }
    return geometry;
}

std::int64_t Terminal::semanticInputCellCount(int row, int column) {
    Buffer& b = *buffer_;
    if (row < 0 || row >= b.lines().count()) return 0;
    const BufferLine& line = b.lines()[row];
    // The cell at column is not counted, so the result is the number of input characters before
    // it; passing cols_ covers the whole row.
    const int limit = std::min({cols_, line.count(), column});
    std::int64_t count = 0;
    const PackedCell* cells = line.cells();
    for (int i = 0; i < limit; ++i) {
        // Prompt text and trailing halves are left out: with "$ " as the prompt and "ls" typed
        // after it, column 4 gives 2.
        if (cells[i].semanticContentCode() == kInputCode && !cells[i].isWideTrailing()) ++count;
    }
    return count;
}

std::optional<SemanticInputOffset> Terminal::semanticOffset(Position at,
                                                            const SemanticGroupGeometry& geometry) {
    const auto found = std::find(geometry.rows.begin(), geometry.rows.end(), at.row);
    if (found == geometry.rows.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(found - geometry.rows.begin());
    // A click right of the typed text gets the same offset as the end of that row's input, so it
    // moves the cursor there.
    const std::int64_t offset = geometry.rowStartOffsets[i] + semanticInputCellCount(at.row, at.col);
    // The offset in the line is taken from the line's start, not the row's: 5 characters into a
    // wrapped row that starts at 80, in a line that starts at 0, gives 85.
    return SemanticInputOffset{offset, geometry.rowLineIndices[i],
                               offset - geometry.lineStartOffsets[i]};
}

Position Terminal::normalizeSemanticClickTarget(Position at) {
    Buffer& b = *buffer_;
    if (at.row < 0 || at.row >= b.lines().count()) return at;
    const BufferLine& line = b.lines()[at.row];
    // The bounds are tested before the cell is read, since a line may hold fewer cells than the
    // click's column.
    while (at.col > 0 && at.col < line.count()) {
        const PackedCell cell = line.cells()[at.col];
        if (!cell.isWideTrailing() || cell.semanticContentCode() != kInputCode) break;
        --at.col;
    }
    return at;
}

void Terminal::appendSemanticCursorMovement(bool right, std::int64_t count,
                                            std::vector<std::uint8_t>& out) const {
    // A zero count adds nothing, so a cursor or target at the start of its line needs no special
    // case in the caller.
    if (count <= 0) return;
    std::string_view unit;
    // The shell's own keys win: they move by character where its arrows may not.
    if (buffer_->semanticUsesSpecialCursorKeys)
        unit = right ? "\x1b[1u" : "\x1b[1;1u";
    else if (modes_.applicationCursor())
        unit = right ? "\x1bOC" : "\x1bOD";
    else
        unit = right ? "\x1b[C" : "\x1b[D";
    appendUnits(out, unit, count);
}

void Terminal::appendSemanticVerticalMovement(bool down, std::int64_t count,
                                              std::vector<std::uint8_t>& out) const {
    if (count <= 0) return;
    // The shell's special keys need no branch here, because sendSemanticCursorKeys moves purely
    // left or right when they are in use.
    if (modes_.applicationCursor())
        appendUnits(out, down ? "\x1bOB" : "\x1bOA", count);
    else
        appendUnits(out, down ? "\x1b[B" : "\x1b[A", count);
}

}  // namespace tervix
