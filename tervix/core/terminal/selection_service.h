// The text selection of one terminal host over the active buffer, scrollback
// included: click and drag, word, bracketed expression, row, shift and pivot
// extension, select all and pointer-driven selection. It follows text that
// scrolls in place, is dropped when the cells it covers change during a
// parse, and tells the terminal's delegate whenever it changes.
//
// Rows are ring indexes of the active buffer (row 0 the oldest retained
// line); the (row, col) forms take screen rows and add the viewport top.
// Ends are exclusive. Every member runs with the terminal lock held; only
// construction and destruction take it themselves when the caller does not
// hold it. The service must be destroyed before its terminal.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/storage/packed_cell.h"
#include "tervix/core/buffer/position.h"

namespace tervix {

class Buffer;
class Terminal;

class SelectionService {
  public:
    enum class SelectionMode : std::uint8_t { character, word, row };

    // What a selection covered before a parse, to tell afterwards whether
    // output rewrote it.
    struct SelectedContentSnapshot {
        struct Row {
            std::vector<PackedCell> cells;
            bool isWrapped = false;
            BidiPresentationState bidiState;
            friend bool operator==(const Row& a, const Row& b) {
                return a.isWrapped == b.isWrapped && a.bidiState == b.bidiState &&
                       a.cells.size() == b.cells.size() &&
                       std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(),
                                  [](PackedCell x, PackedCell y) {
                                      return x.rawValue == y.rawValue;
                                  });
            }
        };
        const Buffer* buffer = nullptr;
        std::vector<Row> rows;
    };

    struct WordSpan {
        Position start;
        Position end;
        friend bool operator==(const WordSpan&, const WordSpan&) = default;
    };

    SelectionService(Terminal& terminal, bool exclusiveEnd);
    ~SelectionService();
    SelectionService(const SelectionService&) = delete;
    SelectionService& operator=(const SelectionService&) = delete;

    Terminal& terminal() const { return terminal_; }
    bool exclusiveEnd() const { return exclusiveEnd_; }

    // ---- State ----
    bool active() const { return active_; }
    // A change moves the terminal's count of active selections and notifies;
    // writing false always drops the pivot.
    void setActive(bool value);
    // Sets the flag and always notifies.
    void setActiveAndNotify();
    bool hasSelectionRange() const { return hasSelectionRange_; }
    Position start() const { return start_; }
    Position end() const { return end_; }
    void setStart(Position p) {
        start_ = p;
        recomputeRange();
    }
    void setEnd(Position p) {
        end_ = p;
        recomputeRange();
    }
    std::optional<Position> pivot;
    std::optional<WordSpan> wordSelectionAnchor;
    std::optional<int> rowSelectionAnchor;
    bool selectingRows = false;
    SelectionMode selectionMode = SelectionMode::character;
    bool isMultiLine() const { return start_.row != end_.row; }
    std::string debugDescription() const;

    // ---- Building ----
    void startSelection(int row, int col);
    void startSelection();
    void setSoftStart(int row, int col);
    void setSoftStart(Position bufferPosition);
    Position clamp(const Buffer& buffer, Position position) const;
    void setSelection(Position start, Position end);
    void shiftExtend(int row, int col);
    void shiftExtend(Position bufferPosition);
    void pivotExtend(int row, int col);
    void pivotExtend(Position bufferPosition);
    void dragExtend(int row, int col);
    void dragExtend(Position bufferPosition);
    void selectAll();
    void select(int row);
    void selectWordOrExpression(Position at, Buffer& buffer);
    void selectNone();
    // Pointer modes: 0 character, 1 word, 2 row, 3 extend.
    void updatePointerSelection(Position bufferPosition, bool begin, int mode);

    // ---- Queries ----
    // Half-open columns selected on a buffer row of that width.
    std::optional<std::pair<int, int>> selectedColumnsRange(int row, int cols) const;
    std::optional<std::vector<SelectedContentSnapshot::Row>> selectedContentRows(Buffer& buffer);
    std::optional<SelectedContentSnapshot> contentSnapshot();
    void clearIfSelectedContentChanged(const SelectedContentSnapshot& snapshot);
    // Buffer rows top...bottom moved by lines (positive: up).
    void adjustForInPlaceScroll(int top, int bottom, int lines);
    std::string getSelectedText();
    std::optional<std::pair<std::string, Position>> word(Position at, Buffer& buffer);

    // The terminal's column-restricted scroll clears a selection without
    // the setter; the terminal has already lowered its count.
    void clearAfterInvalidation();

  private:
    enum class WordClass : std::uint8_t { empty, blank, word, opener, closer, other };

    void recomputeRange() { hasSelectionRange_ = !(start_ == end_); }
    void clearSelection();
    int lastColumn() const;
    char32_t firstCharacter(Buffer& buffer, Position at) const;
    WordClass classify(char32_t c) const;
    bool isWordCharacter(char32_t c) const;
    bool isWordStart(char32_t c) const;
    void scanRun(Buffer& buffer, Position at, WordClass cls);
    void balancedSearchForward(Position from, Buffer& buffer);
    void balancedSearchBackward(Position from, Buffer& buffer);
    Position extendToWordBoundary(Position position, Buffer& buffer, int direction);
    void extendRows(int a, int b);
    Position fromScreen(int row, int col) const;
    // The cell under a position widened to whole characters: start, end.
    std::pair<Position, Position> pointerCell(Position at);
    void normalizeEndpoints();
    void characterDrag(Position dragged);
    void wordFix(const std::pair<Position, Position>& dragged);
    void notify();

    Terminal& terminal_;
    bool exclusiveEnd_;
    bool active_ = false;
    bool hasSelectionRange_ = false;
    Position start_;
    Position end_;
    char32_t nullChar_ = U'\0';
};

}  // namespace tervix
