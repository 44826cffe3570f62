// One screen of a terminal with its history: the ring of lines (scrollback
// above, the screen below), the cursor, the scroll region, the left and right
// margins, the tab stops, the saved cursor and the copies of the modes that
// printing needs.
//
// Rows: a ring index counts from the oldest scrollback line (0); a screen row
// from the top of the screen (ring index = yBase + screen row); a viewport
// row from the first visible row (ring index = yDisp + viewport row). The
// cursor and the scroll region are screen-relative. A cursor column one past
// the last printable column is the pending-wrap state: the next printed
// character wraps first.
//
// A buffer has no lock of its own; every call happens under the terminal lock.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tervix/core/storage/attribute.h"
#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/buffer/buffer_host.h"
#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/storage/buffer_line_owner.h"
#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/char_data.h"
#include "tervix/core/buffer/char_sets.h"
#include "tervix/core/storage/circular_buffer_line_list.h"
#include "tervix/core/storage/packed_cell.h"
#include "tervix/core/storage/packed_cell_runs.h"
#include "tervix/core/buffer/position.h"
#include "tervix/core/storage/semantic_content.h"
#include "tervix/core/buffer/semantic_prompt_anchor.h"
#include "tervix/core/buffer/semantic_prompt_state.h"

namespace tervix {

class Buffer final : public BufferLineOwner {
  public:
    using LinePtr = std::shared_ptr<BufferLine>;

    // Lines the narrowing reflow inserts at a ring index; isNull marks the
    // empty sentinel that ends a list.
    struct InsertionSet {
        std::vector<LinePtr> lines;
        int start = 0;
        bool isNull = false;
    };

    // The empty ring holds no line until fillViewportRows(); tab stops are
    // set every tabStopWidth columns. A buffer given scrollback is a normal
    // buffer (reflows on resize); without it, an alternate buffer.
    Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback,
           BidiPresentationState bidiState = {});
    // The same on an arena shared with the terminal's other buffer.
    Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback,
           BidiPresentationState bidiState, std::shared_ptr<CellArena> arena);
    // Lines that outlive the buffer (in snapshots or selections) find it gone.
    ~Buffer();

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // ---- Geometry, cursor and regions ----

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    int x() const { return x_; }
    int y() const { return y_; }
    // These setters ignore a negative value. Placing the cursor in a column
    // ends a pending wrap.
    void setX(int value) {
        if (value < 0) return;
        x_ = value;
        wrapPending_ = false;
    }
    // Whether the last print filled the last column it could write, so the
    // next one wraps first. The cursor then stands one past that column; a
    // cursor merely placed there (right of the right margin) prints in place.
    bool wrapPending() const { return wrapPending_; }
    void markWrapPending() { wrapPending_ = true; }
    // The column the cursor stands on, where motions and edits start: the
    // last one printed while a wrap is pending.
    int cursorColumn() const { return wrapPending_ ? std::max(x_ - 1, 0) : x_; }
    // Back onto that column, the wrap no longer pending.
    void endPendingWrap() {
        if (wrapPending_) setX(cursorColumn());
    }
    void setY(int value) {
        if (value >= 0) y_ = value;
    }
    int yDisp() const { return yDisp_; }
    void setYDisp(int value) {
        if (value >= 0) yDisp_ = value;
    }
    int yBase() const { return yBase_; }
    void setYBase(int value) { yBase_ = value; }
    int scrollTop() const { return scrollTop_; }
    void setScrollTop(int value);
    int scrollBottom() const { return scrollBottom_; }
    void setScrollBottom(int value);
    int marginLeft() const { return marginLeft_; }
    void setMarginLeft(int value) { marginLeft_ = value; }
    int marginRight() const { return marginRight_; }
    void setMarginRight(int value) { marginRight_ = value; }
    int xDisp() const { return 0; }
    int xBase() const { return 0; }

    // Lines that left the top of a full ring since construction or clear().
    int totalLinesTrimmed() const { return linesTop_; }
    void setLinesTop(int value) { linesTop_ = value; }

    bool hasScrollback() const { return hasScrollback_; }
    bool isReflowEnabled() const { return hasScrollback_; }
    std::optional<int> scrollback() const { return scrollback_; }

    CircularBufferLineList& lines() { return lines_; }
    const CircularBufferLineList& lines() const { return lines_; }
    const std::shared_ptr<CellArena>& cellArena() const { return cellArena_; }
    // Lines made from now on take this arena; the caller has moved the
    // buffer's lines onto it (arena compaction).
    void rebindCellArena(std::shared_ptr<CellArena> arena) { cellArena_ = std::move(arena); }
    const std::shared_ptr<BufferRef>& selfRef() const { return selfRef_; }

    // The line the cursor is on (ring index yBase + y).
    BufferLine& cursorLine() { return lines_[yBase_ + y_]; }

    // ---- Images ----

    bool hasAnyImages() const { return linesWithImagesCount_ > 0; }
    int linesWithImagesCount() const { return linesWithImagesCount_; }
    void clearImagesFromLine(int ringIndex);
    // An empty slot gets a blank line first; an index outside the ring is ignored.
    void attachImage(std::shared_ptr<TerminalImage> image, int ringIndex);
    // Recounts after the ring was rebuilt (reflow).
    void recalculateLinesWithImagesCount();

    // ---- Blank cells and lines ----

    // Rows to ring length: rows plus scrollback for a normal buffer (capped
    // at the largest 32-bit signed integer), rows for an alternate one.
    int getCorrectBufferLength(int rows) const;
    // A space of width 1 with the attribute (the default when absent).
    CharData getNullCell(const std::optional<Attribute>& attribute = std::nullopt) const;
    // The packed blank that fills erased cells: a background-only word when
    // the attribute allows it, otherwise a NUL with the interned attribute.
    PackedCell getPackedBlankCell(const Attribute& attribute);
    LinePtr getBlankLine(const Attribute& attribute, bool isWrapped);
    LinePtr getBlankLine(PackedCell packedBlank, bool isWrapped, BidiPresentationState bidiState);
    LinePtr makeBlankLine(int cols, PackedCell packedBlank, bool isWrapped,
                          std::optional<BidiPresentationState> bidiState = std::nullopt);

    // ---- Reading cells ----

    // At a column and a viewport row; CharData::Null outside the line or the ring.
    CharData getChar(Position at);
    // At a column and a ring index.
    CharData getCharBufferRelative(Position at);

    // ---- Whole-buffer operations ----

    // Cursor home, no scrollback, region and margins reset, prompt state
    // dropped; the ring is left empty for fillViewportRows().
    void clear();
    // The buffer's share of a soft reset: saved cursor and margins.
    void softReset();
    // Pushes rows blank lines of the attribute's blank, only into an empty ring.
    void fillViewportRows(const std::optional<Attribute>& attribute = std::nullopt);
    void clearScrollback();
    // A new scrollback size; absent makes this a buffer without scrollback.
    void changeHistorySize(std::optional<int> scrollback);

    // ---- Tab stops ----

    // index -1: stops every tabStopWidth columns from 0. index >= 0 (the old
    // width after a resize): stops from the last stop at or before it; no
    // stop is cleared. A width below 1 sets no stop.
    void setupTabStops(int index, int tabStopWidth);
    // col -1 stands for the cursor column.
    int previousTabStop(int col = -1) const;
    int nextTabStop(bool marginMode, int col = -1) const;

    // ---- Saved cursor ----

    // Saves the cursor, the attribute, the active character set and the
    // modes; the margin and autowrap modes are the buffer's own copies.
    void saveCursor(const Attribute& attribute, const CharSet* charset, bool originMode,
                    bool reverseWraparound);
    // Puts the saved cursor back, inside the screen.
    void restoreCursorPosition();

    // ---- Printing (fast paths of the print path) ----

    // Writes printable ASCII bytes at the cursor with deferred autowrap;
    // returns how many were consumed (none in insert mode; with autowrap off
    // it stops at the end of the printable area).
    //
    // Inline for the common run, text between two controls that fits the
    // rest of the cursor row without margins; the rest goes out of line.
    [[gnu::always_inline]] int insertAsciiRun(std::span<const std::uint8_t> bytes,
                                              std::uint16_t styleID, std::uint16_t payloadCode) {
        const int n = static_cast<int>(bytes.size());
        if (insertMode || marginMode || n == 0 || n > cols_ - x_)
            return insertAsciiRunSlow(bytes, styleID, payloadCode);
        BufferLine& line = cursorLine();
        if (line.hasImages()) return insertAsciiRunSlow(bytes, styleID, payloadCode);
        const int e = x_ + n;
        PackedCell* cells = line.cells();
        blankSeams(cells, line.count(), x_, e);
        PackedCellRuns::writeAscii(cells + x_, bytes.data(), static_cast<std::size_t>(n),
                                   asciiCellWord(styleID, payloadCode));
        line.raiseUsedLength(e);
        line.raiseGeneration();
        x_ = e;
        wrapPending_ = e == cols_;
        return n;
    }
    // The short run between two escape sequences (up to 32 printable ASCII
    // bytes, checked by the caller, who has also ruled out insert and margin
    // modes) when it fits the rest of an existing cursor row without images;
    // false, with nothing written, otherwise. Makes no calls, so a caller
    // that falls back with a tail call needs no frame.
    [[gnu::always_inline]] bool tryInsertShortAscii(const std::uint8_t* bytes, int n,
                                                    std::uint16_t styleID) {
        assert(!insertMode && !marginMode);
        if (n > cols_ - x_) return false;
        BufferLine* const line = lines_.existingLine(yBase_ + y_);
        if (line == nullptr || line->hasImages()) return false;
        const int e = x_ + n;
        const int width = line->count();
        PackedCell* cells = line->cells();
        blankSeams(cells, width, x_, e);
        PackedCellRuns::writeShortAscii(cells + x_, bytes, static_cast<std::size_t>(n),
                                        asciiCellWord(styleID, 0));
        line->raiseUsedLength(e, width);
        line->raiseGeneration();
        x_ = e;
        wrapPending_ = e == cols_;
        return true;
    }
    // Scalars of one display width (1 or 2); returns how many were consumed.
    int insertScalarRun(std::span<const std::uint32_t> scalars, int width, std::uint16_t styleID,
                        std::uint16_t payloadCode);
    // One ready-made cell; honours insert mode and wide cells at the edge.
    void insertCharacter(PackedCell cell);

    // ---- Scrolling ----

    // Scrolls the scroll region up by one line. A full-screen region of a
    // buffer with scrollback moves its top line into the scrollback; with a
    // full ring the oldest line object is recycled as the new bottom line.
    // The new bottom line is clearCell blanks, wrapped when isWrapped, with
    // the bidi state of the line it continues (when wrapped) or bidiState
    // (the default bidi state when absent). The cursor does not move.
    void scroll(bool isWrapped, PackedCell clearCell = PackedCell(),
                std::optional<BidiPresentationState> bidiState = std::nullopt);
    // Before the columns between the left and right margins of ring rows
    // firstRow..lastRow move on their own: a wide character cut by either
    // margin is blanked, so no half of one moves without the other.
    void repairWideSeamsAtMargins(int firstRow, int lastRow);

    // ---- Resize and reflow ----

    // Changes the size (the caller clamps to at least 2 x 1): margins, ring
    // length, rows, cursor, viewport, scroll region and tab-stop flags; a
    // buffer with scrollback also reflows its soft-wrapped lines. Afterwards
    // every line holds at least newCols cells.
    void resize(int newCols, int newRows);

    // ---- Prompt marks (rows are ring indices) ----

    // The row of the line holding the current prompt start, found again
    // after the line moved (scrolling, reflow) or rebound to the active
    // group's opening mark when it left the ring.
    std::optional<int> semanticPromptStartRow();
    // Where a line object sits in the ring, searched outward from the cache.
    std::optional<int> absoluteRow(const BufferLine& line);
    void beginSemanticPromptGroup(int originRow);
    bool canReuseSemanticGroup(int row);
    void setSemanticMark(SemanticPromptKind kind, int row, int column);
    std::vector<SemanticPromptAnchor> semanticPromptMarks(int row);
    std::optional<Position> activeSemanticPromptOrigin();
    // initial: the row opens a prompt; continuation: it continues one.
    std::optional<SemanticPromptKind> semanticRowKind(int row);
    bool rowContinuesActiveGroupHard(int row);
    // Prompt and input classes go; output cells keep theirs.
    void clearStaleSemanticCells(BufferLine& line);

    // ---- BufferLineOwner ----

    int ownerCols() const override { return cols_; }
    BidiPresentationState ownerDefaultBidiState() const override { return defaultBidiState; }
    const std::shared_ptr<CellArena>& ownerCellArena() const override { return cellArena_; }
    const std::shared_ptr<BufferRef>& ownerSelfRef() const override { return selfRef_; }
    void adjustLinesWithImagesCount(int delta) override { linesWithImagesCount_ += delta; }
    std::optional<SemanticOrigin> rawSemanticOrigin() override;
    void setSemanticPromptStartLine(std::shared_ptr<BufferLine> line) override {
        semanticPromptStartLine = std::move(line);
    }

    // ---- Plain state ----

    std::vector<bool> tabStops;

    int savedX = 0;
    int savedY = 0;  // screen-relative
    // Whether a wrap was pending at savedX, the column last printed in.
    bool savedWrapPending = false;
    bool savedOriginMode = false;
    bool savedMarginMode = false;
    // Autowrap is on at start-up, so a restore with nothing saved keeps it.
    bool savedWraparound = true;
    bool savedReverseWraparound = false;
    Attribute savedAttr;
    // The active character set at the save (nullptr: no translation);
    // absent when nothing was saved.
    std::optional<const CharSet*> savedCharset;

    // Copies of the terminal's modes, set on both buffers together.
    bool insertMode = false;
    bool marginMode = false;
    bool wraparound = true;

    // Shell-integration prompt state.
    SemanticContent semanticContent;  // the class of every cell printed from now on
    SemanticInputState semanticInput = SemanticInputState::idle;
    SemanticPromptClickMode semanticClickMode;
    bool semanticUsesSpecialCursorKeys = false;
    std::shared_ptr<BufferLine> semanticPromptStartLine;
    std::int64_t semanticPromptStartRowCache = 0;
    std::int64_t semanticPromptRowScanCount = 0;
    std::uint64_t semanticGroupCounter = 0;
    std::uint64_t activeSemanticGroupID = 0;

    BidiPresentationState defaultBidiState;
    // The owning terminal, not retained; absent for a buffer on its own.
    BufferHost* terminal = nullptr;

  private:
    int insertAsciiRunSlow(std::span<const std::uint8_t> bytes, std::uint16_t styleID,
                           std::uint16_t payloadCode);
    // The cell word of a printed ASCII byte, without the byte.
    std::uint64_t asciiCellWord(std::uint16_t styleID, std::uint16_t payloadCode) const {
        const std::uint64_t word =
            PackedCell::make(PackedCell::tagScalar, 0, styleID, 0, false, payloadCode, 0).rawValue;
        // Text is mostly printed outside any shell-integration class, which
        // one compare settles before the code's switch.
        if (semanticContent.kind() == SemanticContent::Case::none) [[likely]]
            return word;
        return word | PackedCell::make(0, 0, 0, 0, false, 0, semanticCode()).rawValue;
    }
    // Blanks the halves of wide characters that a write of cells start ..< end
    // cuts: the leading half left of start, the trailing half at end.
    static void blankSeams(PackedCell* cells, int width, int start, int end) {
        if (start > 0 && start < width && cells[start].isWideTrailing() &&
            cells[start - 1].isWideLeading()) {
            cells[start - 1] = cells[start - 1].withoutContent();
        }
        if (end < width && cells[end].isWideTrailing()) cells[end] = cells[end].withoutContent();
    }
    struct PrintableArea {
        int left;
        int limit;
    };
    PrintableArea printableArea() const;
    // The limit of the row the cursor prints on now: the printable area's,
    // or the row's end for a cursor placed right of the right margin.
    int printLimitAtCursor(int limit) const {
        return x_ > limit && !wrapPending_ && x_ < cols_ ? cols_ - 1 : limit;
    }
    // Moves the cursor to the start of the next row, scrolling at the bottom
    // of the scroll region; the row continued is marked wrapped.
    void wrapStep(int left);
    void dropImages(BufferLine& line);
    std::uint8_t semanticCode() const { return semanticContent.code(); }
    void scrollColumnRestricted(int topRow, int bottomRow, PackedCell clearCell,
                                BidiPresentationState bidiState);

    // Reflow (buffer_reflow.cpp). Groups are a line and the soft-wrapped
    // lines that continue it.
    void reflowWider(int oldCols, int newCols, int newRows);
    void reflowNarrower(int oldCols, int newCols, int newRows);
    // Flat (start, count) pairs of rows the widening reflow emptied.
    std::vector<int> getLinesToRemove(int oldCols, int newCols, int bufferAbsoluteY,
                                      PackedCell nullCell);
    static int getWrappedLineTrimmedLength(std::span<const LinePtr> group, int index, int oldCols);
    static std::vector<int> getNewLineLengths(std::span<const LinePtr> group, int oldCols,
                                              int newCols);
    void rearrange(std::vector<InsertionSet>& toInsert, int countToInsert);
    // After a narrowing reflow: the cursor back on its line, the screen at
    // the bottom of the ring.
    void settleScreenOnCursorLine(const BufferLine& cursorLine, int newRows);
    void removeLastLine();
    void trimRingTo(int length);
    void checkResizeInvariants() const;

    // Prompt-mark searches (buffer_prompt_marks.cpp).
    template <typename Predicate>
    std::optional<int> findRow(std::int64_t hint, Predicate&& predicate);
    std::optional<int> findSemanticPromptRebindRow();
    bool rowHasGroupOpeningMark(int row);
    std::optional<std::uint64_t> originMarkGroup(int row, std::optional<int> activeOrigin);
    std::optional<std::uint64_t> joiningMarkGroup(int row);

    CircularBufferLineList lines_;
    std::shared_ptr<CellArena> cellArena_;
    std::shared_ptr<BufferRef> selfRef_;
    int yDisp_ = 0;
    int x_ = 0;
    int y_ = 0;
    bool wrapPending_ = false;
    int yBase_ = 0;
    int linesWithImagesCount_ = 0;
    int linesTop_ = 0;
    int scrollBottom_ = 0;
    int scrollTop_ = 0;
    int marginLeft_ = 0;
    int marginRight_ = 0;
    bool hasScrollback_ = false;
    int cols_ = 0;
    int rows_ = 0;
    std::optional<int> scrollback_;
};

}  // namespace tervix
