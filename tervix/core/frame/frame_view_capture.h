// Capturing a FrameViewState from the view (main thread). The view
// implements FrameViewSource; FrameCaptureCache, one per view, rebuilds the
// font and colour copies only when the view's font or colour objects (or
// its light/dark appearance) change, so a steady view pays a few pointer
// compares per frame.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "tervix/core/frame/frame_view_state.h"

namespace tervix {

// One of the view's colours. Compared by identity: the same object is the
// same colour. Converting may depend on the view's appearance (dynamic
// colours), so the appearance's name is passed in.
class ViewColor {
  public:
    virtual ~ViewColor() = default;
    // The colour in sRGB under that appearance; none when it has no sRGB form.
    virtual std::optional<FrameColor> srgb(const std::string& appearanceName) const = 0;
    // The colour as the terminal's 16-bit form, the fallback.
    virtual Color terminalColor() const = 0;
};

using ViewColorReference = std::shared_ptr<const ViewColor>;

// One of the view's fonts; copied into an immutable FrameFont for a frame.
class ViewFont {
  public:
    virtual ~ViewFont() = default;
    virtual FrameFontReference immutableCopy() const = 0;
};

using ViewFontReference = std::shared_ptr<const ViewFont>;

// What the view offers the capture. Main thread only.
class FrameViewSource {
  public:
    virtual ~FrameViewSource() = default;

    virtual std::optional<std::vector<LinkMatch::RowRange>> linkHighlightRange() const = 0;
    virtual LinkHighlightMode linkHighlightMode() const = 0;
    virtual bool commandActive() const = 0;
    virtual bool textBlinkVisible() const = 0;
    virtual bool notifyUpdateChanges() const = 0;
    // Normal, bold, italic, bold italic.
    virtual std::array<ViewFontReference, 4> fonts() const = 0;
    // Required before the first frame.
    virtual std::optional<FrameSize> cellDimension() const = 0;
    virtual FrameRect bounds() const = 0;
    virtual double frameHeight() const = 0;
    // None without a window.
    virtual std::optional<double> windowBackingScale() const = 0;
    // None without a screen.
    virtual std::optional<double> mainScreenBackingScale() const = 0;
    virtual std::optional<double> gpuScaleFactorOverride() const = 0;
    virtual GpuBufferingMode gpuBufferingMode() const = 0;
    virtual bool fontSmoothing() const = 0;
    virtual bool antiAliasCustomBlockGlyphs() const = 0;
    virtual bool caretTracksFocus() const = 0;
    virtual bool hasFocus() const = 0;
    virtual bool customBlockGlyphs() const = 0;
    virtual bool useBrightColors() const = 0;
    virtual BidiHostPolicy bidiHostPolicy() const = 0;
    virtual std::shared_ptr<const TerminalGlyphFallbackProvider> glyphFallbackProvider() const = 0;

    // Colours. The native ones are required before the first frame.
    virtual bool reverseColorsActive() const = 0;
    virtual ViewColorReference nativeForegroundColor() const = 0;
    virtual ViewColorReference nativeBackgroundColor() const = 0;
    virtual ViewColorReference selectedTextBackgroundColor() const = 0;
    virtual ViewColorReference selectedTextForegroundColor() const = 0;
    virtual bool cursorColorIsDefault() const = 0;
    virtual bool cursorTextColorIsDefault() const = 0;
    // The caret's own colours; the text colour may be unset.
    virtual ViewColorReference caretColor() const = 0;
    virtual ViewColorReference caretTextColor() const = 0;
    // The name of the view's effective (light or dark) appearance.
    virtual std::string effectiveAppearanceName() const = 0;
};

// The caret colours the view draws with: the terminal's default colours
// (swapped under reverse video) unless the caret has its own.
ViewColorReference effectiveCaretColor(const FrameViewSource& view);
ViewColorReference effectiveCaretTextColor(const FrameViewSource& view);

// Under the appearance, in sRGB; else the terminal colour, opaque. Clamped.
FrameColor frameColor(const ViewColor& color, const std::string& appearanceName);

// The cell size in device pixels: rounded half away from zero, at least 1,
// the largest int when it does not fit.
int cellPixels(double points, double backingScale);

class FrameCaptureCache {
  public:
    const FrameFontSet& fonts(const FrameViewSource& view);
    const FrameAppearance& appearance(const FrameViewSource& view);

  private:
    std::array<ViewFontReference, 4> sourceFonts_;
    std::optional<FrameFontSet> cachedFonts_;
    std::array<ViewColorReference, 6> sourceColors_;
    std::size_t appearanceSignature_ = 0;
    std::optional<FrameAppearance> cachedAppearance_;
};

FrameViewState captureFrameViewState(const FrameViewSource& view, FrameCaptureCache& cache);

}  // namespace tervix
