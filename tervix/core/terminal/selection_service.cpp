/*
 * Holds one selection over a terminal's buffer as two endpoints, start_ and end_, which may lie in
 * either order. Rows are buffer rows; the overloads taking a screen row and column convert through
 * fromScreen first. The building methods set the endpoints, refresh the range flag and finish in
 * setActiveAndNotify, which keeps the terminal's count of active selections in step. The mode, the
 * pivot and the word and row anchors remember how a selection began, so that later extensions grow
 * it by characters, words or rows. The snapshot and scroll methods keep it or drop it as the
 * buffer changes.
 */
#include "tervix/core/terminal/selection_service.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/text_encoding.h"

namespace tervix {

SelectionService::SelectionService(Terminal& terminal, bool exclusiveEnd)
    : pivot(Position{}), terminal_(terminal), exclusiveEnd_(exclusiveEnd) {
    // Registration needs the terminal lock, and this may run with or without it, so it is taken
    // only when the thread does not hold it yet. The destructor does the same, so the terminal
    // must outlive the selection.
    if (terminal_.terminalLock().isHeldByCurrentThread()) {
        terminal_.registerSelection(*this);
    } else {
        terminal_.terminalLock().lock();
        terminal_.registerSelection(*this);
        terminal_.terminalLock().unlock();
    }
}

SelectionService::~SelectionService() {
    if (terminal_.terminalLock().isHeldByCurrentThread()) {
        terminal_.unregisterSelection(*this);
    } else {
        terminal_.terminalLock().lock();
        terminal_.unregisterSelection(*this);
        terminal_.terminalLock().unlock();
    }
}

void SelectionService::notify() {
    terminal_.notifySelectionChanged();
}

void SelectionService::setActive(bool value) {
    // The count and the notification follow a real change only, so repeated calls cannot count one
    // selection twice.
    if (value != active_) {
        active_ = value;
        terminal_.adjustActiveSelectionCount(value ? 1 : -1);
        notify();
    }
    // Done even when the selection was inactive already, since a pivot can exist without one.
    if (!value) pivot.reset();
}

void SelectionService::setActiveAndNotify() {
    // Unlike setActive, this notifies on every call: the endpoints may have moved while the
    // selection stayed active. The count still rises only on the change from inactive to active.
    if (!active_) terminal_.adjustActiveSelectionCount(1);
    active_ = true;
    notify();
}

void SelectionService::clearSelection() {
    // The endpoints keep their old values after this; active_ is what says whether they count.
    setActive(false);
    selectionMode = SelectionMode::character;
    wordSelectionAnchor.reset();
    rowSelectionAnchor.reset();
    selectingRows = false;
}

void SelectionService::clearAfterInvalidation() {
    // Set directly, without lowering the terminal's count of active selections. Calling this while
    // that count still includes this selection would leave it one too high; clearSelection is the
    // way that adjusts it.
    active_ = false;
    pivot.reset();
    selectionMode = SelectionMode::character;
    wordSelectionAnchor.reset();
    rowSelectionAnchor.reset();
    selectingRows = false;
    notify();
}

std::string SelectionService::debugDescription() const {
    const auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    return "[Selection (active=" + flag(active_) + ", start=" + start_.debugDescription() +
           " end=" + end_.debugDescription() + " hasSR=" + flag(hasSelectionRange_) +
           " pivot=" + (pivot ? pivot->debugDescription() : std::string("nil")) + "]";
}

int SelectionService::lastColumn() const {
    // With 80 columns a full row ends at 80 when the end is exclusive and at 79 when it is
    // inclusive.
    return exclusiveEnd_ ? terminal_.cols() : terminal_.cols() - 1;
}

Position SelectionService::fromScreen(int row, int col) const {
    // The arguments come as row, column but Position takes column, row. With yDisp at 100, screen
    // row 3 becomes buffer row 103.
    return Position{col, row + terminal_.buffer().yDisp()};
}

// ---- Building ----

void SelectionService::startSelection(int row, int col) {
    start_ = end_ = fromScreen(row, col);
    hasSelectionRange_ = false;
    setActiveAndNotify();
    selectingRows = false;
    selectionMode = SelectionMode::character;
    wordSelectionAnchor.reset();
    rowSelectionAnchor.reset();
    setActiveAndNotify();
}

void SelectionService::startSelection() {
    // Begins at the start_ already stored, such as one placed by setSoftStart, and drops any word
    // or row mode left from before.
    end_ = start_;
    hasSelectionRange_ = false;
    selectingRows = false;
    selectionMode = SelectionMode::character;
    wordSelectionAnchor.reset();
    rowSelectionAnchor.reset();
    setActiveAndNotify();
}

void SelectionService::setSoftStart(int row, int col) {
    setSoftStart(fromScreen(row, col));
}

void SelectionService::setSoftStart(Position bufferPosition) {
    // Places an empty but active selection and leaves the mode and anchors as they are;
    // startSelection() is what resets those.
    start_ = end_ = bufferPosition;
    hasSelectionRange_ = false;
    setActiveAndNotify();
}

Position SelectionService::clamp(const Buffer& buffer, Position p) const {
    const int maxCol = exclusiveEnd_ ? buffer.cols() : buffer.cols() - 1;
    // std::clamp needs its lower bound not above its upper one, so the upper bounds are raised to
    // 0 for a buffer with no columns or lines.
    return Position{std::clamp(p.col, 0, std::max(maxCol, 0)),
                    std::clamp(p.row, 0, std::max(buffer.lines().count() - 1, 0))};
}

void SelectionService::setSelection(Position start, Position end) {
    const Buffer& buffer = terminal_.buffer();
    // Each end is clamped on its own and their order is kept, so start_ may come after end_. The
    // pivot, mode and anchors are not touched and still steer later extensions.
    start_ = clamp(buffer, start);
    end_ = clamp(buffer, end);
    recomputeRange();
    setActiveAndNotify();
}

void SelectionService::extendRows(int a, int b) {
    // Covers whole rows whichever way the drag went: anchor row 7 and position row 3 give rows 3
    // to 7.
    start_ = Position{0, std::min(a, b)};
    end_ = Position{lastColumn(), std::max(a, b)};
    // One row has no range only if its last column is 0, which is an inclusive end on a one-column
    // terminal.
    hasSelectionRange_ = a != b || end_.col != 0;
}

void SelectionService::shiftExtend(int row, int col) {
    shiftExtend(fromScreen(row, col));
}

void SelectionService::shiftExtend(Position position) {
    if (selectionMode == SelectionMode::row) {
        extendRows(rowSelectionAnchor.value_or(start_.row), position.row);
        setActiveAndNotify();
        return;
    }
    // The position is first pushed out to the edge of its word, on the side facing away from
    // start_, so that the word is taken whole.
    if (selectionMode == SelectionMode::word)
        position = extendToWordBoundary(position, terminal_.buffer(),
                                        isBefore(position, start_) ? -1 : 1);
    const bool forward = isBefore(start_, end_);
    const bool backward = isBefore(end_, start_);
    // When the position lies beyond start_, the old end becomes the fixed end, so what was
    // selected stays selected. With start 5 and end 10 on one row, a position at 2 gives start 10
    // and end 2, which covers 2 to 10; a position at 7 just shortens it to 5 to 7.
    if ((forward && isBefore(position, start_)) || (backward && isBefore(start_, position)))
        start_ = end_;
    end_ = position;
    recomputeRange();
    setActiveAndNotify();
}

void SelectionService::pivotExtend(int row, int col) {
    pivotExtend(fromScreen(row, col));
}

void SelectionService::pivotExtend(Position position) {
    // Without a pivot there is nothing to extend from, and the selection stays unchanged.
    if (!pivot) return;
    const Position p = *pivot;
    if (selectionMode == SelectionMode::row) {
        extendRows(p.row, position.row);
        setActiveAndNotify();
        return;
    }
    if (selectionMode == SelectionMode::word)
        position = extendToWordBoundary(position, terminal_.buffer(), isBefore(position, p) ? -1 : 1);
    // The pivot stays fixed and the ends are stored in order, unlike shiftExtend and plain
    // dragExtend, which may leave end_ before start_.
    if (isBefore(position, p)) {
        start_ = position;
        end_ = p;
    } else {
        start_ = p;
        end_ = position;
    }
    recomputeRange();
    setActiveAndNotify();
}

void SelectionService::dragExtend(int row, int col) {
    dragExtend(fromScreen(row, col));
}

void SelectionService::dragExtend(Position position) {
    Buffer& buffer = terminal_.buffer();
    // The word first selected stays selected whichever way the drag goes. With the anchor at
    // columns 4 to 9, dragging into a word at 11 to 15 gives 4 to 15, dragging into one at 0 to 3
    // gives 0 to 9, and returning to column 6 gives 4 to 9 again.
    if (selectionMode == SelectionMode::word && wordSelectionAnchor) {
        const WordSpan anchor = *wordSelectionAnchor;
        if (isBefore(position, anchor.start)) {
            start_ = extendToWordBoundary(position, buffer, -1);
            end_ = anchor.end;
        } else if (!isBefore(anchor.end, position)) {
            start_ = anchor.start;
            end_ = anchor.end;
        } else {
            start_ = anchor.start;
            end_ = extendToWordBoundary(position, buffer, 1);
        }
        recomputeRange();
        setActiveAndNotify();
        return;
    }
    if (selectionMode == SelectionMode::word)
        position = extendToWordBoundary(position, buffer, isBefore(position, start_) ? -1 : 1);
    if (selectionMode == SelectionMode::row) {
        extendRows(rowSelectionAnchor.value_or(start_.row), position.row);
        setActiveAndNotify();
        return;
    }
    // Only end_ follows the pointer here; start_ stays put even when the drag passes it.
    end_ = position;
    recomputeRange();
    setActiveAndNotify();
}

void SelectionService::selectAll() {
    selectionMode = SelectionMode::character;
    selectingRows = false;
    wordSelectionAnchor.reset();
    rowSelectionAnchor.reset();
    pivot.reset();
    start_ = Position{0, 0};
    // An empty buffer would give row -1, so the row is held at 0.
    end_ = Position{lastColumn(), std::max(terminal_.buffer().lines().count() - 1, 0)};
    hasSelectionRange_ = !(end_ == Position{0, 0});
    setActiveAndNotify();
}

void SelectionService::select(int row) {
    // Takes a buffer row and uses it unclamped. The row also becomes the anchor from which
    // extendRows grows the selection in both directions.
    start_ = Position{0, row};
    end_ = Position{lastColumn(), row};
    hasSelectionRange_ = end_.col != 0;
    selectingRows = true;
    selectionMode = SelectionMode::row;
    wordSelectionAnchor.reset();
    rowSelectionAnchor = row;
    setActiveAndNotify();
}

void SelectionService::selectNone() {
    // An inactive selection keeps its mode, pivot and anchors, and nobody is notified.
    if (active_) clearSelection();
}

// ---- Word classes ----

char32_t SelectionService::firstCharacter(Buffer& buffer, Position at) const {
    // The right half of a wide character belongs to it, so words of wide
    // characters are not cut at every second column.
    if (at.col > 0 && at.row >= 0 && at.row < buffer.lines().count()) {
        BufferLine& line = buffer.lines()[at.row];
        if (at.col < line.count() && line.getWidth(at.col) == 0 &&
            line.getWidth(at.col - 1) == 2)
            --at.col;
    }
    const std::string text = buffer.getCharBufferRelative(at).getText();
    // Text that is empty or does not decode counts as a space, so it falls in the blank class and
    // callers need no failure case.
    if (text.empty()) return U' ';
    const auto scalars = utf8Scalars(text);
    if (!scalars || scalars->empty()) return U' ';
    return scalars->front();
}

bool SelectionService::isWordStart(char32_t c) const {
    const auto scalar = static_cast<UChar32>(c);
    // Any numeric type counts, so fractions and superscript digits belong to words just as 0 to 9
    // do.
    return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool SelectionService::isWordCharacter(char32_t c) const {
    // These three marks continue a word but do not start one: a double click on a letter of
    // foo-bar.txt takes all of it, while one on the "-" itself is classified as other.
    return isWordStart(c) || c == U'.' || c == U'_' || c == U'-';
}

SelectionService::WordClass SelectionService::classify(char32_t c) const {
    // A cell holding nullChar_ is kept apart from a typed space, so a run of one stops where the
    // other begins.
    if (c == nullChar_) return WordClass::empty;
    if (c == U' ') return WordClass::blank;
    if (isWordStart(c)) return WordClass::word;
    if (c == U'(' || c == U'[' || c == U'{') return WordClass::opener;
    if (c == U')' || c == U']' || c == U'}') return WordClass::closer;
    return WordClass::other;
}

void SelectionService::scanRun(Buffer& buffer, Position at, WordClass cls) {
    const int cols = terminal_.cols();
    auto matches = [&](int col) {
        const char32_t c = firstCharacter(buffer, Position{col, at.row});
        switch (cls) {
            case WordClass::empty:
                return c == nullChar_;
            case WordClass::blank:
                return c == U' ';
            default:
                return isWordCharacter(c);
        }
    };
    // Grows the run both ways within one row, left inclusive and right exclusive. In "ls foo.txt"
    // with at on column 5, left stops at 3 because column 2 is a space, and right reaches 10 past
    // the last letter.
    int left = at.col;
    while (left > 0 && matches(left - 1))
        --left;
    int right = at.col + 1;
    while (right < cols && matches(right))
        ++right;
    start_ = Position{left, at.row};
    end_ = Position{std::min(right, cols), at.row};
    recomputeRange();
}

void SelectionService::selectWordOrExpression(Position at, Buffer& buffer) {
    // Clamped first, as the scans below start from this cell and read it without checking it
    // again.
    at.col = std::clamp(at.col, 0, std::max(terminal_.cols() - 1, 0));
    at.row = std::clamp(at.row, 0, std::max(buffer.lines().count() - 1, 0));
    const WordClass cls = classify(firstCharacter(buffer, at));
    switch (cls) {
        case WordClass::empty:
        case WordClass::blank:
        case WordClass::word:
            scanRun(buffer, at, cls);
            break;
        case WordClass::opener:
            balancedSearchForward(at, buffer);
            break;
        case WordClass::closer:
            balancedSearchBackward(at, buffer);
            break;
        case WordClass::other:
            // A lone symbol selects nothing by itself; updatePointerSelection then widens it to
            // its cell.
            start_ = end_ = at;
            hasSelectionRange_ = false;
            break;
    }
    selectionMode = SelectionMode::word;
    // dragExtend measures from this span, so it must be stored after the endpoints are set.
    wordSelectionAnchor = WordSpan{start_, end_};
    rowSelectionAnchor.reset();
    selectingRows = false;
    setActiveAndNotify();
}

namespace {

char32_t closerOf(char32_t c) {
    // 0 doubles as "not an opening bracket", which lets the search test the result as a condition.
    return c == U'(' ? U')' : c == U'[' ? U']' : c == U'{' ? U'}' : 0;
}

char32_t openerOf(char32_t c) {
    return c == U')' ? U'(' : c == U']' ? U'[' : c == U'}' ? U'{' : 0;
}

}  // namespace

void SelectionService::balancedSearchForward(Position from, Buffer& buffer) {
    start_ = from;
    recomputeRange();
    const int cols = terminal_.cols();
    // The forward search ends at the last visible row, whereas the backward one runs up to the
    // first line of the buffer.
    const int rowLimit = buffer.yDisp() + buffer.rows();
    std::vector<char32_t> expected;
    for (int row = from.row; row < rowLimit && row < buffer.lines().count(); ++row) {
        for (int col = row == from.row ? from.col : 0; col < cols; ++col) {
            const char32_t c = firstCharacter(buffer, Position{col, row});
            if (const char32_t closer = closerOf(c)) {
                expected.push_back(closer);
            } else if (!expected.empty() && c == expected.back()) {
                expected.pop_back();
                if (expected.empty()) {
                    end_ = Position{col + 1, row};
                    recomputeRange();
                    return;
                }
            }
        }
    }
    if (from.row >= rowLimit) return;
    // No partner was found, so the selection collapses to an empty one at the bracket.
    start_ = end_ = from;
    hasSelectionRange_ = false;
}

void SelectionService::balancedSearchBackward(Position from, Buffer& buffer) {
    end_ = from;
    recomputeRange();
    const int cols = terminal_.cols();
    std::vector<char32_t> expected;
    for (int row = from.row; row >= 0; --row) {
        for (int col = row == from.row ? from.col : cols - 1; col >= 0; --col) {
            const char32_t c = firstCharacter(buffer, Position{col, row});
            if (const char32_t opener = openerOf(c)) {
                expected.push_back(opener);
            } else if (!expected.empty() && c == expected.back()) {
                expected.pop_back();
                if (expected.empty()) {
                    // One past the closing bracket, so it is included. For "(a[0])" a search from
                    // column 5 gives 0 to 6, the same span as the forward search from column 0.
                    end_ = Position{from.col + 1, from.row};
                    start_ = Position{col, row};
                    recomputeRange();
                    return;
                }
            }
        }
    }
    start_ = end_ = from;
    hasSelectionRange_ = false;
}

Position SelectionService::extendToWordBoundary(Position position, Buffer& buffer, int direction) {
    const int cols = terminal_.cols();
    const char32_t first = firstCharacter(buffer, position);
    WordClass cls = classify(first);
    // Brackets and symbols have no run to grow, so the position comes back unchanged. That
    // includes a "-" or "." inside a word.
    if (cls != WordClass::empty && cls != WordClass::blank && cls != WordClass::word)
        return position;
    auto matches = [&](int col) {
        const char32_t c = firstCharacter(buffer, Position{col, position.row});
        if (cls == WordClass::empty) return c == nullChar_;
        if (cls == WordClass::blank) return c == U' ';
        return isWordCharacter(c);
    };
    int col = position.col;
    // The two directions return different kinds of edge: forward gives the column after the run,
    // backward its first column. In "foo bar", column 5 gives 7 forward and 4 backward.
    if (direction >= 0) {
        while (col < cols && matches(col))
            ++col;
        return Position{std::min(col, cols), position.row};
    }
    while (col > 0 && matches(col - 1))
        --col;
    return Position{std::max(col, 0), position.row};
}

// ---- Pointer-driven selection ----

std::pair<Position, Position> SelectionService::pointerCell(Position at) {
    Buffer& buffer = terminal_.buffer();
    const int cols = terminal_.cols();
    auto widthAt = [&](int col) {
        // Places outside the buffer count as one column wide, so a pointer beyond the text still
        // yields a cell.
        if (col < 0 || at.row < 0 || at.row >= buffer.lines().count()) return 1;
        BufferLine& line = buffer.lines()[at.row];
        if (col >= line.count()) return 1;
        return line.getWidth(col);
    };
    Position start = at;
    if (start.col > 0 && start.col < cols && widthAt(start.col) == 0 &&
        widthAt(start.col - 1) == 2)
        --start.col;
    const int width = start.col < cols ? widthAt(start.col) : 1;
    // The second position is exclusive. For a wide character in columns 4 and 5, either column
    // gives 4 to 6; a lone zero-width cell still takes one column, and the end is held at the
    // terminal's width.
    return {start, Position{std::min(start.col + std::max(width, 1), cols), at.row}};
}

void SelectionService::normalizeEndpoints() {
    Buffer& buffer = terminal_.buffer();
    const int cols = terminal_.cols();
    // Moves both ends off the middle of a wide character so that it is selected whole. With one in
    // columns 4 and 5, a start at 5 goes back to 4 and an exclusive end at 5 goes on to 6.
    if (start_.col < cols) start_ = pointerCell(start_).first;
    if (end_.col > 0 && end_.col < cols && end_.row >= 0 && end_.row < buffer.lines().count()) {
        BufferLine& line = buffer.lines()[end_.row];
        if (end_.col < line.count() && line.getWidth(end_.col) == 0 &&
            line.getWidth(end_.col - 1) == 2)
            ++end_.col;
    }
    recomputeRange();
}

void SelectionService::characterDrag(Position dragged) {
    const auto anchorCell = pointerCell(pivot.value_or(start_));
    const auto draggedCell = pointerCell(dragged);
    // Both the pressed cell and the one under the pointer are always included. Pressing at column
    // 5 and dragging to 8 gives 5 to 9; dragging to 2 gives 2 to 6.
    if (isBefore(draggedCell.first, anchorCell.first)) {
        start_ = draggedCell.first;
        end_ = anchorCell.second;
    } else {
        start_ = anchorCell.first;
        end_ = draggedCell.second;
    }
    recomputeRange();
    // After a leftward drag start_ is no longer the pressed cell, so the anchor is kept here for
    // the next drag event.
    pivot = anchorCell.first;
}

void SelectionService::wordFix(const std::pair<Position, Position>& dragged) {
    // On a symbol extendToWordBoundary returns the position itself, and as an exclusive end that
    // would leave the symbol out. With the pointer on a symbol in column 8, the end goes from 8 to
    // 9.
    if (selectionMode == SelectionMode::word && end_ == dragged.first &&
        !isBefore(dragged.first, start_)) {
        end_ = dragged.second;
        recomputeRange();
    }
}

void SelectionService::updatePointerSelection(Position position, bool begin, int mode) {
    const auto cell = pointerCell(position);
    if (begin && mode == 1) {
        pivot.reset();
        selectWordOrExpression(cell.first, terminal_.buffer());
        // Empty after a click on a symbol or an unmatched bracket; taking the cell gives the user
        // something visible and the drag a real anchor.
        if (start_ == end_) {
            start_ = cell.first;
            end_ = cell.second;
        }
        normalizeEndpoints();
        // Stored again because the endpoints may have changed since selectWordOrExpression
        // recorded them.
        wordSelectionAnchor = WordSpan{start_, end_};
    } else if (begin && mode == 2) {
        pivot.reset();
        select(position.row);
    } else if (begin && mode == 3 && active_) {
        if (selectionMode == SelectionMode::character) {
            characterDrag(position);
        } else {
            shiftExtend(cell.first);
            wordFix(cell);
            normalizeEndpoints();
        }
    } else if (begin) {
        start_ = cell.first;
        end_ = cell.second;
        recomputeRange();
        selectingRows = false;
        selectionMode = SelectionMode::character;
        wordSelectionAnchor.reset();
        rowSelectionAnchor.reset();
        pivot = cell.first;
    } else {
        // Drag events without an active selection are ignored, so a cleared selection does not
        // come back while the button is still down.
        if (!active_) return;
        if (selectionMode == SelectionMode::character) {
            characterDrag(position);
        } else {
            dragExtend(cell.first);
            wordFix(cell);
            normalizeEndpoints();
        }
    }
    setActiveAndNotify();
}

// ---- Queries ----

std::optional<std::pair<int, int>> SelectionService::selectedColumnsRange(int row,
                                                                          int cols) const {
    const Position s = start_;
    const Position e = end_;
    if (row < std::min(s.row, e.row) || row > std::max(s.row, e.row)) return std::nullopt;
    // An inclusive end in the last column has to reach past it to cover the whole line: with 80
    // columns, 79 becomes 80 while 40 stays 40.
    const auto plusOne = [&](int col) { return !exclusiveEnd_ && col == cols - 1 ? col + 1 : col; };
    int lower = 0;
    int upper = cols;
    if (s.row == e.row) {
        if (s.col < e.col) {
            lower = s.col, upper = plusOne(e.col);
        } else if (s.col > e.col) {
            lower = e.col, upper = s.col;
        } else {
            return std::nullopt;
        }
    } else {
        // Rows between the two ends keep the full 0 to cols. A selection from column 10 of row 2
        // to column 5 of row 4, in 80 columns, gives 10 to 80, then 0 to 80, then 0 to 5.
        const bool forward = s.row < e.row;
        if (forward && row == s.row) {
            lower = s.col;
        } else if (forward && row == e.row) {
            upper = plusOne(e.col);
        } else if (!forward && row == e.row) {
            lower = e.col;
        } else if (!forward && row == s.row) {
            upper = plusOne(s.col);
        }
    }
    lower = std::clamp(lower, 0, cols);
    upper = std::min(upper, cols);
    // An end at column 0 selects nothing on its row, which is reported as no range.
    if (lower >= upper) return std::nullopt;
    return std::pair{lower, upper};
}

std::optional<std::vector<SelectionService::SelectedContentSnapshot::Row>>
SelectionService::selectedContentRows(Buffer& buffer) {
    const int first = std::min(start_.row, end_.row);
    const int last = std::max(start_.row, end_.row);
    if (first < 0 || last >= buffer.lines().count()) return std::nullopt;
    std::vector<SelectedContentSnapshot::Row> rows;
    for (int row = first; row <= last; ++row) {
        BufferLine& line = buffer.lines()[row];
        // The line's own length is passed as the width, so the range stays within its cells when
        // they are copied.
        const auto range = selectedColumnsRange(row, line.count());
        if (!range) continue;
        SelectedContentSnapshot::Row out;
        const PackedCell* cells = line.cells();
        out.cells.assign(cells + range->first, cells + range->second);
        out.isWrapped = line.isWrapped();
        out.bidiState = line.bidiState();
        rows.push_back(std::move(out));
    }
    return rows;
}

std::optional<SelectionService::SelectedContentSnapshot> SelectionService::contentSnapshot() {
    if (!active_) return std::nullopt;
    auto rows = selectedContentRows(terminal_.buffer());
    if (!rows) return std::nullopt;
    // The buffer's address goes along, so that equal rows in another buffer do not pass for the
    // same content.
    return SelectedContentSnapshot{&terminal_.buffer(), std::move(*rows)};
}

void SelectionService::clearIfSelectedContentChanged(const SelectedContentSnapshot& snapshot) {
    if (!active_) return;
    // Meant for a snapshot taken before a change to the buffer. The stored pointer is only
    // compared, not followed; a different current buffer, rows out of range or any differing cell,
    // wrap flag or bidi state clears the selection.
    if (&terminal_.buffer() == snapshot.buffer) {
        const auto rows = selectedContentRows(terminal_.buffer());
        if (rows && *rows == snapshot.rows) return;
    }
    clearSelection();
}

void SelectionService::adjustForInPlaceScroll(int top, int bottom, int lines) {
    if (!active_ || lines == 0) return;
    const int first = std::min(start_.row, end_.row);
    const int last = std::max(start_.row, end_.row);
    if (last < top || first > bottom) return;
    // The rows top to bottom move up by lines, or down when it is negative. A selection reaching
    // over the band's edge would be torn apart, so it is cleared; one wholly outside was left
    // alone above.
    if (first < top || last > bottom) return clearSelection();
    const auto inBand = [&](int row) { return row >= top && row <= bottom; };
    const auto moved = [&](int row) { return row - lines; };
    if (!inBand(moved(first)) || !inBand(moved(last))) return clearSelection();
    if (pivot && inBand(pivot->row) && (exclusiveEnd_ || *pivot == start_ || *pivot == end_)) {
        // A pivot apart from the selection (the construction's (0, 0) after
        // setSelection) only anchors later extensions: when its line leaves,
        // the pivot goes, not the selection the user sees.
        if (inBand(moved(pivot->row)))
            pivot->row = moved(pivot->row);
        else
            pivot.reset();
    }
    if (wordSelectionAnchor) {
        for (Position* p : {&wordSelectionAnchor->start, &wordSelectionAnchor->end}) {
            // An anchor row outside the band has not moved and keeps its place; one pushed out of
            // the band ends the selection, since later drags would measure from lost text.
            if (!inBand(p->row)) continue;
            if (!inBand(moved(p->row))) return clearSelection();
            p->row = moved(p->row);
        }
    }
    if (rowSelectionAnchor && inBand(*rowSelectionAnchor)) {
        if (!inBand(moved(*rowSelectionAnchor))) return clearSelection();
        rowSelectionAnchor = moved(*rowSelectionAnchor);
    }
    // Moved only after every check has passed, so a selection that survives has its anchors and
    // endpoints shifted by the same amount.
    start_.row = moved(start_.row);
    end_.row = moved(end_.row);
    recomputeRange();
    terminal_.notifySelectionMoved();
}

std::string SelectionService::getSelectedText() {
    // Works from the stored endpoints without looking at active_, so callers that care must check
    // that first.
    return terminal_.getText(start_, end_, terminal_.buffer());
}

std::optional<std::pair<std::string, Position>> SelectionService::word(Position at,
                                                                       Buffer& buffer) {
    const int cols = terminal_.cols();
    if (at.col < 0 || at.col >= cols || at.row < 0 || at.row >= buffer.lines().count())
        return std::nullopt;
    // Looks a word up without changing the selection. Unlike a double click it accepts ".", "_"
    // and "-" under the position, so pointing at the "-" of foo-bar finds the whole word and
    // returns the position where it starts.
    if (!isWordCharacter(firstCharacter(buffer, at))) return std::nullopt;
    auto matches = [&](int col) {
        return isWordCharacter(firstCharacter(buffer, Position{col, at.row}));
    };
    int left = at.col;
    while (left > 0 && matches(left - 1))
        --left;
    int right = at.col + 1;
    while (right < cols && matches(right))
        ++right;
    std::string text = terminal_.getText(Position{left, at.row}, Position{right, at.row}, buffer);
    if (text.empty()) return std::nullopt;
    return std::pair{std::move(text), Position{left, at.row}};
}

}  // namespace tervix
