/*
 * Gathers one frame's drawing inputs into a single value and works out which cells are selected.
 * The constructor copies the view state and style, sets up the selection resolver, then hashes
 * what the renderers' caches are keyed by into `identity`. The resolver accepts its two ends in
 * either order; contains() tests one cell, while columns() gives the span of a row.
 */
#include "tervix/core/frame/snapshot_render_context.h"

#include <algorithm>
#include <functional>

namespace tervix {

namespace {

// Each step depends on the hash so far, so the order of calls counts: a font moved to another slot
// normally changes the result.
void mix(std::size_t& h, std::size_t value) {
    h ^= value + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
}

std::size_t fontHash(const FrameFontReference& font) {
    return font ? font->cacheHash() : 0;
}

}  // namespace

bool SnapshotSelectionResolver::contains(int col, int row) const {
    if (!active) return false;
    Position from = start;
    Position to = end;
    // After the swap the later end is exclusive, so equal ends contain no cell.
    if (isBefore(to, from)) std::swap(from, to);
    const Position at{col, row};
    return !isBefore(at, from) && isBefore(at, to);
}

std::optional<SnapshotSelectionResolver::Columns> SnapshotSelectionResolver::columns(
    int r) const {
    if (!active) return std::nullopt;
    const int sc = start.col, sr = start.row, ec = end.col, er = end.row;
    // Widens an end on the last column to cover it: with 80 columns, a selection from column 10 to
    // 79 of one row gives [10, 80), one to 20 gives [10, 20).
    auto edge = [&](int c) { return c == cols - 1 ? c + 1 : c; };
    int lower = 0, upper = 0;
    if (sr == er) {
        if (sr != r || sc == ec) return std::nullopt;
        if (sc < ec) {
            lower = sc;
            upper = edge(ec);
        } else {
            lower = ec;
            upper = sc;
        }
    } else if (sr < er) {
        // With 80 columns, a selection from column 70 of row 3 to column 5 of row 5 gives [70,
        // 80), [0, 80) and [0, 5).
        if (r == sr) {
            lower = sc;
            upper = cols;
        } else if (r > sr && r < er) {
            upper = cols;
        } else if (r == er) {
            upper = edge(ec);
        } else {
            return std::nullopt;
        }
    } else {
        if (r == er) {
            lower = ec;
            upper = cols;
        } else if (r > er && r < sr) {
            upper = cols;
        } else if (r == sr) {
            upper = edge(sc);
        } else {
            return std::nullopt;
        }
    }
    // A start past the last column clamps to an empty span and gives none, as does a final row
    // ended at column 0.
    lower = std::clamp(lower, 0, cols);
    upper = std::min(upper, cols);
    if (upper <= lower) return std::nullopt;
    return Columns{lower, upper};
}

SnapshotRenderContext::SnapshotRenderContext(const FrameViewState& viewState,
                                             const SnapshotStyle& style,
                                             SnapshotNativeColorsReference colors, int columns)
    : fonts(viewState.fonts),
      cellDimension(viewState.cellDimension),
      viewBounds(viewState.viewBounds),
      renderingScale(viewState.renderingScale),
      imageScale(viewState.imageScale),
      gpuBufferingMode(viewState.gpuBufferingMode),
      fontSmoothing(viewState.fontSmoothing),
      antiAliasCustomBlockGlyphs(viewState.antiAliasCustomBlockGlyphs),
      cursorHasFocus(viewState.cursorHasFocus),
      nativeColors(std::move(colors)),
      selection{style.selectionActive, style.selectionStart, style.selectionEnd, columns},
      textBlinkVisible(style.textBlinkVisible),
      linkHighlightRange(style.linkHighlightRange),
      linkHighlightMode(style.linkHighlightMode),
      commandActive(style.commandActive),
      customBlockGlyphs(viewState.customBlockGlyphs),
      useBrightColors(viewState.useBrightColors),
      bidiHostPolicy(viewState.bidiHostPolicy),
      glyphFallbackProvider(viewState.glyphFallbackProvider),
      cols(columns) {
    // Selection, blinking, scales and cell size stay out of the hash, so a change in them keeps
    // the identity.
    std::size_t h = 0;
    mix(h, fontHash(fonts.normalReference));
    mix(h, fontHash(fonts.boldReference));
    mix(h, fontHash(fonts.italicReference));
    mix(h, fontHash(fonts.boldItalicReference));
    mix(h, glyphFallbackProvider ? glyphFallbackProvider->cacheIdentity() : 0);
    // The parameter `colors` has been moved from by now, so the member is read.
    mix(h, nativeColors ? nativeColors->hash : 0);
    mix(h, std::hash<bool>()(useBrightColors));
    identity = h;
}

}  // namespace tervix
