// A self-contained description of what to draw, for hosts that draw the
// terminal themselves: grid size, colours, cursor, and the text and
// attributes of the rows that changed. Plain values, made under the terminal
// lock and read without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/storage/attribute.h"
#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/storage/color.h"
#include "tervix/core/output/cursor_style.h"
#include "tervix/core/storage/semantic_content.h"

namespace tervix {

enum class RenderSnapshotScope : std::uint8_t { dirty, full };

enum class RenderSnapshotDirtyKind : std::uint32_t { clean = 0, partial = 1, full = 2 };
// None for a raw value other than 0, 1 and 2.
std::optional<RenderSnapshotDirtyKind> renderSnapshotDirtyKind(std::uint32_t raw);

// Inclusive rows.
struct RenderSnapshotRange {
    std::int64_t startY = 0;
    std::int64_t endY = 0;

    friend bool operator==(const RenderSnapshotRange&, const RenderSnapshotRange&) = default;
};

// In the order of a cell's width code, 0 to 3.
enum class RenderSnapshotWidthState : std::uint8_t { narrow, wide, spacerTail, spacerHead };

struct RenderSnapshotCursor {
    std::int64_t x = 0;  // cols itself is the pending-wrap position
    std::int64_t y = 0;  // screen row
    bool hidden = false;
    CursorStyle style = CursorStyle::blinkBlock;
    bool blink = false;

    friend bool operator==(const RenderSnapshotCursor&, const RenderSnapshotCursor&) = default;
};

struct RenderSnapshotCell {
    std::string text;  // empty for blanks and spacer halves
    std::int8_t width = 1;
    RenderSnapshotWidthState widthState = RenderSnapshotWidthState::narrow;
    Attribute attribute;
    bool isProtected = false;
    SemanticContent semanticContent;
    std::optional<std::uint16_t> payloadID;

    friend bool operator==(const RenderSnapshotCell&, const RenderSnapshotCell&) = default;
};

struct RenderSnapshotRow {
    std::int64_t y = 0;         // screen row
    bool isWrapped = false;     // this row continues the row above
    bool wrapsToNext = false;   // the next row continues this one
    BufferLine::RenderLineMode renderMode = BufferLine::RenderLineMode::single;
    std::vector<RenderSnapshotCell> cells;  // exactly cols

    friend bool operator==(const RenderSnapshotRow&, const RenderSnapshotRow&) = default;
};

struct TerminalRenderSnapshot {
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    bool isAlternateScreen = false;
    RenderSnapshotDirtyKind dirtyKind = RenderSnapshotDirtyKind::clean;
    // Screen rows in `lines`; none when clean.
    std::optional<RenderSnapshotRange> dirtyRange;
    // The scroll-invariant dirty range, in buffer rows.
    std::optional<RenderSnapshotRange> scrollDirtyRange;
    Color foregroundColor;
    Color backgroundColor;
    std::optional<Color> cursorColor;
    std::vector<Color> palette;
    bool reverseVideo = false;
    // A synchronized update is open; the host may choose not to draw.
    bool synchronizedOutputActive = false;
    RenderSnapshotCursor cursor;
    std::vector<RenderSnapshotRow> lines;  // the dirty rows, top to bottom
};

// What the terminal keeps between snapshots (render_snapshot.cpp).
struct PortableRenderState;

}  // namespace tervix
