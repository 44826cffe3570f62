// The terminal's portable render snapshots: what changed since the last one,
// converted into the snapshot's cells under the terminal lock.
#include <algorithm>
#include <climits>

#include "tervix/core/output/render_snapshot.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

// Frame-wide values of the previous snapshot: when any changes, the whole
// screen is drawn again.
struct PortableRenderMetadata {
    int cols = 0;
    int rows = 0;
    bool alternate = false;
    int yDisp = 0;
    int linesTop = 0;
    Color foreground;
    Color background;
    std::optional<Color> cursorColor;
    std::vector<Color> palette;
    bool reverse = false;
    std::vector<BufferLine::RenderLineMode> modes;

    friend bool operator==(const PortableRenderMetadata&, const PortableRenderMetadata&) = default;
};

// A screen row's converted cells and the line version they came from.
struct PortableRenderCellCache {
    // Both fields must match before the cells are used again: identity tells when another line has
    // moved to this screen row, generation when the same line was changed in place.
    BufferLine::RenderIdentity identity;
    std::uint64_t generation = 0;
    std::vector<RenderSnapshotCell> cells;
};

// What makeRenderSnapshot remembers between calls. It is created on the first call and is read and
// written only under the terminal lock.
struct PortableRenderState {
    std::optional<PortableRenderMetadata> metadata;
    std::optional<RenderSnapshotCursor> cursor;
    // Indexed by screen row, not by buffer line. An entry is empty until its row has been
    // converted, and again when the row has no line.
    std::vector<std::optional<PortableRenderCellCache>> cells;
};

namespace {

RenderSnapshotCell blankCell() { return {}; }

// Maps the width code to columns: 0 gives 1, 1 gives 2, and 2 or 3 give 0. Only codes 0 and 1
// carry text, so the text of a two-column character is reported once.
RenderSnapshotCell convertCell(const CellArena& arena, PackedCell cell) {
    RenderSnapshotCell out;
    const std::uint8_t widthCode = cell.widthStateCode();
    out.widthState = static_cast<RenderSnapshotWidthState>(widthCode & 3);
    out.width = widthCode == 0 ? 1 : widthCode == 1 ? 2 : 0;
    const bool drawsText = widthCode <= 1;
    if (cell.tag() == PackedCell::tagScalar) {
        // Content 0 is an empty cell. Its text stays empty, but its attribute is still taken
        // below.
        if (drawsText && cell.content() != 0) out.text = arena.text(cell);
        out.attribute = arena.attribute(cell.attributeIndex());
    } else if (cell.tag() == PackedCell::tagGrapheme) {
        if (drawsText && !arena.graphemeScalars(cell.content()).empty())
            out.text = arena.text(cell);
        out.attribute = arena.attribute(cell.attributeIndex());
    } else {
        // A blank that stores only its background.
        out.attribute = arena.unpack(cell).attribute;
    }
    out.isProtected = cell.isProtected();
    out.semanticContent = SemanticContent::fromCode(cell.semanticContentCode());
    if (cell.payloadCode() != 0) out.payloadID = cell.payloadCode();
    return out;
}

// Returns exactly cols cells whatever the line's length. With cols 80, a line of 60 cells gets 20
// blanks at the end, a line of 100 is cut to 80, and a null line gives 80 blanks.
std::vector<RenderSnapshotCell> convertRow(const BufferLine* line, int cols) {
    std::vector<RenderSnapshotCell> cells;
    cells.reserve(static_cast<std::size_t>(cols));
    const int stored = line ? std::min(line->count(), cols) : 0;
    for (int x = 0; x < stored; ++x)
        cells.push_back(convertCell(*line->arena(), line->cells()[x]));
    cells.resize(static_cast<std::size_t>(cols), blankCell());
    return cells;
}

// The three blinking styles blink regardless of the mode flag; for other styles the flag decides.
bool blinks(CursorStyle style, bool cursorBlink) {
    switch (style) {
        case CursorStyle::blinkBlock:
        case CursorStyle::blinkUnderline:
        case CursorStyle::blinkBar:
            return true;
        default:
            return cursorBlink;
    }
}

}  // namespace

// INT_MAX with -1 marks that nothing was recorded. The rows come back as recorded, not cut to the
// screen; makeRenderSnapshot does that cutting itself.
std::optional<std::pair<int, int>> Terminal::getUpdateRange() const {
    if (refreshStart_ == INT_MAX && refreshEnd_ == -1) return std::nullopt;
    return std::pair{refreshStart_, refreshEnd_};
}

std::optional<std::pair<int, int>> Terminal::getScrollInvariantUpdateRange() const {
    if (scrollInvariantRefreshStart_ == INT_MAX && scrollInvariantRefreshEnd_ == -1)
        return std::nullopt;
    return std::pair{scrollInvariantRefreshStart_, scrollInvariantRefreshEnd_};
}

// Puts both ranges back to their empty marks. makeRenderSnapshot does not call this, so the same
// rows are reported as dirty again until a caller clears them.
void Terminal::clearUpdateRange() {
    refreshStart_ = INT_MAX;
    refreshEnd_ = -1;
    scrollInvariantRefreshStart_ = INT_MAX;
    scrollInvariantRefreshEnd_ = -1;
}

// Works in a fixed order under the lock: the metadata and cursor comparisons first add to the
// dirty range, then the range is read, and then its rows are converted or taken from the cache.
// Reading the range earlier would lose those additions.
TerminalRenderSnapshot Terminal::makeRenderSnapshot(RenderSnapshotScope scope) {
    return terminalLock_.withLock([&] {
        if (!portableRender_) portableRender_ = std::make_shared<PortableRenderState>();
        PortableRenderState& state = *portableRender_;
        Buffer& b = *buffer_;
        CircularBufferLineList& ring = b.lines();
        const int yDisp = b.yDisp();
        // Lines of the viewport; none past the ring's lines.
        auto viewportLine = [&](int i) -> BufferLine* {
            // The row loop also asks for the row after the last one, so i may equal rows_. Any
            // index outside the ring gives null, which the code below treats as a blank, unwrapped
            // row.
            const int index = yDisp + i;
            return index >= 0 && index < ring.count() ? &ring[index] : nullptr;
        };

        // yDisp and linesTop are compared together because trimming old lines can put other text
        // under an unchanged yDisp.
        PortableRenderMetadata metadata{.cols = cols_,
                                        .rows = rows_,
                                        .alternate = isCurrentBufferAlternate(),
                                        .yDisp = yDisp,
                                        .linesTop = b.totalLinesTrimmed(),
                                        .foreground = foregroundColor_,
                                        .background = backgroundColor_,
                                        .cursorColor = cursorColor_,
                                        .palette = ansiColors_,
                                        .reverse = modes_.reverseColors(),
                                        .modes = {}};
        metadata.modes.reserve(static_cast<std::size_t>(rows_));
        for (int i = 0; i < rows_; ++i) {
            const BufferLine* line = viewportLine(i);
            metadata.modes.push_back(line ? line->renderMode()
                                          : BufferLine::RenderLineMode::single);
        }
        // On the first call the stored metadata is empty and so differs from the new value, which
        // makes the first snapshot cover the whole screen.
        if (state.metadata != metadata) updateFullScreen();
        state.metadata = metadata;

        RenderSnapshotCursor cursor;
        // The upper bound is cols_, not cols_ - 1, so x may stand one past the last column.
        cursor.x = std::clamp(b.x(), 0, cols_);
        // y counts from yBase, while the screen starts at yDisp. With yBase 100, y 5 and yDisp 90
        // the cursor is on screen row 15. With yDisp 70 it would be row 35, which on a 24-row
        // screen is clamped to 23 and marked hidden.
        const int screenRow = b.y() + b.yBase() - yDisp;
        cursor.y = std::clamp(screenRow, 0, rows_ - 1);
        cursor.hidden = screenRow < 0 || screenRow >= rows_ || modes_.cursorHidden();
        cursor.style = options_.cursorStyle;
        cursor.blink = blinks(cursor.style, modes_.cursorBlink());
        const int cursorRow = static_cast<int>(cursor.y);
        if (!state.cursor) {
            if (cursorRow < rows_) updateRange(cursorRow);
        } else if (*state.cursor != cursor) {
            const auto oldRow = state.cursor->y;
            // The row the cursor left must be drawn again as well, or the old cursor would stay
            // visible. The check is needed because the stored row may lie past a screen that has
            // since become shorter.
            if (oldRow >= 0 && oldRow < rows_) updateRange(static_cast<int>(oldRow));
            updateRange(cursorRow);
        }
        state.cursor = cursor;

        TerminalRenderSnapshot snapshot;
        int start = 0;
        int end = -1;
        if (scope == RenderSnapshotScope::full) {
            end = rows_ - 1;
            snapshot.dirtyKind = RenderSnapshotDirtyKind::full;
        } else if (refreshEnd_ >= 0 && refreshStart_ < rows_) {
            start = std::max(refreshStart_, 0);
            end = std::min(refreshEnd_, rows_ - 1);
            snapshot.dirtyKind = start == 0 && end == rows_ - 1 ? RenderSnapshotDirtyKind::full
                                                                 : RenderSnapshotDirtyKind::partial;
        }
        if (end >= start) snapshot.dirtyRange = RenderSnapshotRange{start, end};
        if (const auto range = getScrollInvariantUpdateRange()) {
            // The whole-screen marker names one row past the screen.
            const bool wholeScreen = range->first == yDisp && range->second == yDisp + rows_;
            // These are buffer rows, not screen rows. With yDisp 100 and 24 rows the marker 100 to
            // 124 becomes 100 to 123; other ranges pass unchanged.
            snapshot.scrollDirtyRange =
                RenderSnapshotRange{range->first, wholeScreen ? range->second - 1 : range->second};
        }

        // A new height drops every cached row. A new width needs no such step, because the cell
        // count check in the loop rejects rows of the old width.
        if (state.cells.size() != static_cast<std::size_t>(rows_)) {
            state.cells.clear();
            state.cells.resize(static_cast<std::size_t>(rows_));
        }
        snapshot.lines.reserve(static_cast<std::size_t>(std::max(end - start + 1, 0)));
        for (int i = start; i <= end; ++i) {
            BufferLine* line = viewportLine(i);
            std::optional<PortableRenderCellCache>& cached = state.cells[static_cast<std::size_t>(i)];
            RenderSnapshotRow row;
            row.y = i;
            if (line && cached && cached->identity == line->renderIdentity() &&
                cached->generation == line->generation() &&
                cached->cells.size() == static_cast<std::size_t>(cols_)) {
                row.cells = cached->cells;
            } else {
                row.cells = convertRow(line, cols_);
                if (line) {
                    cached = PortableRenderCellCache{line->renderIdentity(), line->generation(),
                                                     row.cells};
                } else {
                    // A row without a line has no identity to compare later, so nothing may stay
                    // cached for it.
                    cached.reset();
                }
            }
            // For the last screen row this looks at the line below the screen, so wrapsToNext can
            // be true there when the view is scrolled back.
            const BufferLine* next = viewportLine(i + 1);
            row.isWrapped = line && line->isWrapped();
            row.wrapsToNext = next && next->isWrapped();
            row.renderMode = metadata.modes[static_cast<std::size_t>(i)];
            snapshot.lines.push_back(std::move(row));
        }

        snapshot.cols = cols_;
        snapshot.rows = rows_;
        snapshot.isAlternateScreen = isCurrentBufferAlternate();
        snapshot.foregroundColor = foregroundColor_;
        snapshot.backgroundColor = backgroundColor_;
        snapshot.cursorColor = cursorColor_;
        snapshot.palette = ansiColors_;
        snapshot.reverseVideo = modes_.reverseColors();
        snapshot.synchronizedOutputActive = synchronizedOutputActive_;
        snapshot.cursor = cursor;
        return snapshot;
    });
}

}  // namespace tervix
