// The render-ready copy of the visible part of one terminal. The render
// owner refreshes it once per frame under the terminal lock; renderers then
// read it without that lock. A refresh copies only the rows whose buffer
// line changed (matched by the line's identity and generation), reusing row
// objects, their cell copies and a copy of the cell arena that is brought
// up to date incrementally, so an unchanged frame costs a few compares per
// row and allocates nothing.
//
// One snapshot per render session; refresh and completePendingBidi must
// not run at once (the render owner serialises them).
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/frame_view_state.h"
#include "tervix/core/frame/kitty_graphics_render_snapshot.h"
#include "tervix/core/frame/snapshot_cursor.h"
#include "tervix/core/frame/snapshot_render_context.h"
#include "tervix/core/frame/snapshot_style.h"
#include "tervix/core/frame/terminal_bidi.h"
#include "tervix/core/frame/terminal_kitty_placeholders.h"
#include "tervix/core/frame/view_image.h"
#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/color.h"
#include "tervix/core/output/cursor_style.h"

namespace tervix {

class Terminal;

struct SnapshotImage {
    std::shared_ptr<const ViewImage> image;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int col = 0;
    friend bool operator==(const SnapshotImage&, const SnapshotImage&) = default;
};

// Kitty graphics to draw with the frame, taken by the refresh under the
// terminal lock.
struct SnapshotKitty {
    KittyGraphicsRenderSnapshot renderSnapshot;
    // The pieces the visible Unicode placeholder cells show, in device
    // pixels of a cell of placeholderCellPixels (the view's cell pixel size).
    std::vector<TerminalKittyPlaceholderPlacement> placeholderPlacements;
    int placeholderCellPixelWidth = 1;
    int placeholderCellPixelHeight = 1;
};

enum class RefreshResult : std::uint8_t {
    skipped,  // synchronized output is active; nothing was touched
    refreshed,
};

class TerminalSnapshot {
  public:
    class Row {
      public:
        // A row for a source line: its own blank copy on the snapshot arena
        // (a new copy of the source's arena when none is given), or, when
        // borrowing, the source line itself. Always copied by the next refresh.
        Row(BufferLine& source, bool borrowing,
            const std::shared_ptr<CellArena>& snapshotArena);

        std::shared_ptr<BufferLine> line;
        BufferLine::RenderIdentity sourceIdentityToken;
        std::uint64_t sourceGeneration = UINT64_MAX;
        int bidiParagraphRevision = INT_MIN;
        BidiRowLayoutReference bidiLayout;
        std::vector<SnapshotImage> images;
        // Raised whenever anything a renderer draws from the row changes.
        std::uint64_t revision = 0;
        // A cell has the blink style; found when the row is copied.
        bool hasBlinkingText = false;

        // The cell's first character; U+FFFD for an invalid scalar, a space
        // for a blank or an unknown cluster.
        char32_t character(int col, PackedCell cell) const;
        // The cell's whole text (a cluster's every scalar), UTF-8.
        std::string text(int col, PackedCell cell) const;

        // Grapheme-cluster cells, resolved when the row was copied.
        struct ResolvedCluster {
            int col = 0;
            std::string text;
            char32_t firstCharacter = 0;
        };
        const std::vector<ResolvedCluster>& resolvedClusters() const { return resolved_; }

      private:
        friend class TerminalSnapshot;
        const ResolvedCluster* resolved(int col) const;
        std::vector<ResolvedCluster> resolved_;
    };

    explicit TerminalSnapshot(std::shared_ptr<TerminalBidi> bidi = nullptr);
    TerminalSnapshot(const TerminalSnapshot&) = delete;
    TerminalSnapshot& operator=(const TerminalSnapshot&) = delete;

    // The caller holds the terminal's lock (else the program stops).
    RefreshResult refresh(Terminal& terminal, const FrameViewState& viewState,
                          const SnapshotSelectionState& selection, bool deferBidiTypesetting);
    // Typesets the paragraphs the last refresh deferred; no terminal lock.
    void completePendingBidi();
    // The row showing an absolute buffer line; null when none does.
    const Row* row(int absoluteLine) const;
    // The appearance and palette as painters use them; cached until either
    // changes, so the same colours come back while nothing did.
    const SnapshotNativeColorsReference& nativeColors(const FrameAppearance& appearance);

    // Read by renderers between refreshes.
    std::vector<std::unique_ptr<Row>> rows;
    // Rows off the screen, reused last in, first out.
    std::vector<std::unique_ptr<Row>> rowPool;
    std::shared_ptr<CellArena> cellArenaSnapshot;
    int firstRow = 0;
    int yDisp = 0;
    int yBase = 0;
    int x = 0;
    int y = 0;
    int cols = 0;
    int rowCount = 0;
    int linesCount = 0;
    int linesTop = 0;
    int totalLinesTrimmed = 0;
    bool hasAnyImages = false;
    bool isAltBuffer = false;
    bool cursorHidden = false;
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    int maximumBidiParagraphRows = 1;
    std::optional<SnapshotCursor> cursor;
    SnapshotStyle style;
    SnapshotKitty kitty;
    std::vector<Color> ansiColors;
    // Set by frame preparation, not by the refresh.
    std::optional<FrameRect> cgRegion;
    std::optional<std::pair<int, int>> rangeChanged;
    bool appearanceChanged = false;
    std::optional<SnapshotRenderContext> renderContext;

  private:
    struct PendingBidi {
        int rowIndex = 0;
        int absoluteRow = 0;
        std::shared_ptr<DeferredParagraph> paragraph;
    };
    struct NativeColorCache {
        FrameAppearance appearance;
        std::vector<Color> ansiColors;
        SnapshotNativeColorsReference nativeColors;
    };

    void copyRow(Row& row, BufferLine& line);
    void assignBidiLayout(Row& row, int rowIndex, int absoluteLine, int revision, Buffer& buffer,
                          Terminal& terminal, const FrameViewState& viewState);
    void updateImages(Row& row, const BufferLine& line, bool redrawn);
    void computeCursor(Terminal& terminal, const FrameViewState& viewState);

    std::shared_ptr<TerminalBidi> bidi_;
    std::vector<PendingBidi> pendingBidi_;
    std::vector<std::shared_ptr<DeferredParagraph>> finishing_;
    std::optional<NativeColorCache> nativeColorCache_;
    std::optional<SnapshotStyle> previousStyle_;
    std::vector<Color> previousAnsiColors_;
    std::optional<BidiHostPolicy> previousBidiHostPolicy_;
    FrameFontReference previousBidiFont_;
    std::vector<SnapshotImage> imageScratch_;
};

}  // namespace tervix
