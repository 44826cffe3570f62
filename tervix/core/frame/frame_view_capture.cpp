/*
 * Copies what the view reports into a FrameViewState. captureFrameViewState drives it: plain
 * settings are read directly, scales and cell pixel sizes are derived, and fonts and colours come
 * through the caller's FrameCaptureCache, which keeps the last source objects beside what it built
 * from them. Colours take two steps: reverse video and the caret defaults decide which object
 * fills each role, then that object is converted under the current appearance name. A missing
 * font, cell size or needed colour aborts the program with a message.
 */
#include "tervix/core/frame/frame_view_capture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace tervix {

namespace {

[[noreturn]] void captureFailure(const char* what) {
    std::fprintf(stderr, "frame capture: %s\n", what);
    std::abort();
}

ViewColorReference required(ViewColorReference color, const char* what) {
    if (!color) captureFailure(what);
    return color;
}

}  // namespace

ViewColorReference effectiveCaretColor(const FrameViewSource& view) {
    const bool reversed = view.reverseColorsActive();
    if (view.cursorColorIsDefault())
        return reversed ? view.nativeBackgroundColor() : view.nativeForegroundColor();
    return required(view.caretColor(), "the caret has no colour");
}

ViewColorReference effectiveCaretTextColor(const FrameViewSource& view) {
    const bool reversed = view.reverseColorsActive();
    if (view.cursorTextColorIsDefault())
        return reversed ? view.nativeForegroundColor() : view.nativeBackgroundColor();
    // Unlike the caret's own colour, an unset text colour is no failure; it falls back to a native
    // colour.
    if (auto own = view.caretTextColor()) return own;
    return reversed ? view.nativeBackgroundColor() : view.nativeForegroundColor();
}

FrameColor frameColor(const ViewColor& color, const std::string& appearanceName) {
    if (const auto srgb = color.srgb(appearanceName))
        return FrameColor::clamped(srgb->red, srgb->green, srgb->blue, srgb->alpha);
    // The fallback's own alpha is ignored, so the result is opaque.
    const FrameColor fallback = FrameColor::fromTerminalColor(color.terminalColor());
    return FrameColor::clamped(fallback.red, fallback.green, fallback.blue, 1.0);
}

int cellPixels(double points, double backingScale) {
    const double pixels = std::round(points * backingScale);
    // Written as a negated test so that NaN also ends here; converting either NaN or a too large
    // double to int is undefined. In the normal case 8.4 points at scale 1.5 give 12.6, rounded to
    // 13, while 0.2 points at scale 1 round to 0 and are raised to 1.
    if (!(pixels < static_cast<double>(INT_MAX))) return INT_MAX;
    return std::max(1, static_cast<int>(pixels));
}

const FrameFontSet& FrameCaptureCache::fonts(const FrameViewSource& view) {
    const auto current = view.fonts();
    // Compares pointers, not font contents, so a font object changed in place would keep its old
    // copy.
    if (cachedFonts_ && current == sourceFonts_) return *cachedFonts_;
    for (const auto& font : current) {
        if (!font) captureFailure("the view has no font set");
    }
    cachedFonts_ = FrameFontSet{current[0]->immutableCopy(), current[1]->immutableCopy(),
                                current[2]->immutableCopy(), current[3]->immutableCopy()};
    // Holding the source references keeps those objects alive, so a new font cannot reuse an old
    // address and pass for the cached one.
    sourceFonts_ = current;
    return *cachedFonts_;
}

const FrameAppearance& FrameCaptureCache::appearance(const FrameViewSource& view) {
    const bool reversed = view.reverseColorsActive();
    const auto foreground = required(view.nativeForegroundColor(), "no native foreground");
    const auto background = required(view.nativeBackgroundColor(), "no native background");
    // The order matters, as FrameAppearance is filled from these slots by position. Reversal is
    // applied before the compare, so toggling it swaps the first two slots and forces a rebuild
    // without a separate flag.
    const std::array<ViewColorReference, 6> current{
        reversed ? background : foreground,      reversed ? foreground : background,
        view.selectedTextBackgroundColor(),      view.selectedTextForegroundColor(),
        effectiveCaretColor(view),               effectiveCaretTextColor(view)};
    const std::string appearanceName = view.effectiveAppearanceName();
    const std::size_t signature = std::hash<std::string>()(appearanceName);
    // The appearance name takes part because the same dynamic colour object can convert
    // differently after a light/dark switch.
    if (cachedAppearance_ && signature == appearanceSignature_ && current == sourceColors_)
        return *cachedAppearance_;
    std::array<FrameColor, 6> converted;
    for (std::size_t i = 0; i < current.size(); ++i) {
        // The selection and caret colours are checked for null only here; a null one never reaches
        // the cache, since the program stops first.
        converted[i] = frameColor(*required(current[i], "a view colour is missing"),
                                  appearanceName);
    }
    cachedAppearance_ = FrameAppearance{converted[0], converted[1], converted[2],
                                        converted[3], converted[4], converted[5]};
    sourceColors_ = current;
    appearanceSignature_ = signature;
    return *cachedAppearance_;
}

FrameViewState captureFrameViewState(const FrameViewSource& view, FrameCaptureCache& cache) {
    FrameViewState state;
    state.linkHighlightRange = view.linkHighlightRange();
    state.linkHighlightMode = view.linkHighlightMode();
    state.commandActive = view.commandActive();
    state.textBlinkVisible = view.textBlinkVisible();
    state.notifyUpdateChanges = view.notifyUpdateChanges();
    state.fonts = cache.fonts(view);
    const auto cell = view.cellDimension();
    if (!cell) captureFailure("the view has no cell size");
    state.cellDimension = *cell;
    state.viewBounds = view.bounds();
    state.viewFrameHeight = view.frameHeight();
    const auto windowScale = view.windowBackingScale();
    // The window's scale wins, then the main screen's, then 1.
    const double backingScale = windowScale.value_or(view.mainScreenBackingScale().value_or(1.0));
    // The override changes this scale alone: with a window scale of 2 and an override of 1.5,
    // rendering uses 1.5 while an 8-point cell still measures 16 pixels.
    state.renderingScale = std::max(1.0, view.gpuScaleFactorOverride().value_or(backingScale));
    state.cellPixelWidth = cellPixels(cell->width, backingScale);
    state.cellPixelHeight = cellPixels(cell->height, backingScale);
    // Skips the main screen: without a window on a screen of scale 2, cells are measured at 2 but
    // images at 1.
    state.imageScale = windowScale.value_or(1.0);
    state.gpuBufferingMode = view.gpuBufferingMode();
    state.fontSmoothing = view.fontSmoothing();
    state.antiAliasCustomBlockGlyphs = view.antiAliasCustomBlockGlyphs();
    // A caret that does not track focus counts as focused at all times.
    state.cursorHasFocus = view.caretTracksFocus() ? view.hasFocus() : true;
    state.appearance = cache.appearance(view);
    state.customBlockGlyphs = view.customBlockGlyphs();
    state.useBrightColors = view.useBrightColors();
    state.bidiHostPolicy = view.bidiHostPolicy();
    state.glyphFallbackProvider = view.glyphFallbackProvider();
    return state;
}

}  // namespace tervix
