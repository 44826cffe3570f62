/*
 * Presents a live TerminalView through the read-only interface from which the frame capture takes
 * its inputs. The getters ask for their value at the moment of the call and nothing is cached, so
 * the answers belong together only while the view stays unchanged between calls. Most are
 * forwarded as they are; the bounds, the main screen's scale and the appearance name are formed
 * here.
 */
#include "tervix/view/view_frame_source.h"

#include <QGuiApplication>
#include <QScreen>

#include "tervix/view/terminal_view.h"

namespace tervix {

namespace {

class ViewFrameSource final : public FrameViewSource {
  public:
    explicit ViewFrameSource(const TerminalView& view) : view_(view) {}

    std::optional<std::vector<LinkMatch::RowRange>> linkHighlightRange() const override {
        return view_.linkHighlightRange();
    }
    LinkHighlightMode linkHighlightMode() const override { return view_.linkHighlightMode(); }
    bool commandActive() const override { return view_.commandActive(); }
    bool textBlinkVisible() const override { return view_.textBlinkVisible(); }
    bool notifyUpdateChanges() const override { return view_.notifyUpdateChanges(); }
    std::array<ViewFontReference, 4> fonts() const override { return view_.viewFonts(); }
    std::optional<FrameSize> cellDimension() const override { return view_.cellDimension(); }
    FrameRect bounds() const override {
        // The origin is 0, 0 wherever the view sits in its parent: a view 800 wide and 600 high
        // gives {0, 0, 800, 600}.
        return {0, 0, static_cast<double>(view_.width()), static_cast<double>(view_.height())};
    }
    double frameHeight() const override { return view_.height(); }
    std::optional<double> windowBackingScale() const override {
        return view_.windowBackingScale();
    }
    std::optional<double> mainScreenBackingScale() const override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen the answer is none, which leaves the choice of a fallback scale
        // to the caller.
        if (!screen) return std::nullopt;
        return screen->devicePixelRatio();
    }
    std::optional<double> gpuScaleFactorOverride() const override {
        return view_.gpuScaleFactorOverride();
    }
    GpuBufferingMode gpuBufferingMode() const override { return view_.gpuBufferingMode(); }
    bool fontSmoothing() const override { return view_.fontSmoothing(); }
    bool antiAliasCustomBlockGlyphs() const override { return view_.antiAliasCustomBlockGlyphs(); }
    bool caretTracksFocus() const override { return view_.caretViewTracksFocus(); }
    bool hasFocus() const override { return view_.hasFocus(); }
    bool customBlockGlyphs() const override { return view_.customBlockGlyphs(); }
    bool useBrightColors() const override { return view_.useBrightColors(); }
    BidiHostPolicy bidiHostPolicy() const override { return view_.bidiHostPolicy(); }
    std::shared_ptr<const TerminalGlyphFallbackProvider> glyphFallbackProvider() const override {
        return view_.glyphFallbackProvider();
    }
    bool reverseColorsActive() const override { return view_.reverseColorsActive(); }
    ViewColorReference nativeForegroundColor() const override {
        // The capture compares colours by identity, so this hands out the view's own reference. A
        // new object made on each call would look like a changed colour.
        return view_.colorReferences().nativeForeground;
    }
    ViewColorReference nativeBackgroundColor() const override {
        return view_.colorReferences().nativeBackground;
    }
    ViewColorReference selectedTextBackgroundColor() const override {
        return view_.colorReferences().selectedTextBackground;
    }
    ViewColorReference selectedTextForegroundColor() const override {
        return view_.colorReferences().selectedTextForeground;
    }
    bool cursorColorIsDefault() const override { return view_.cursorColorIsDefault(); }
    bool cursorTextColorIsDefault() const override { return view_.cursorTextColorIsDefault(); }
    ViewColorReference caretColor() const override { return view_.colorReferences().caret; }
    ViewColorReference caretTextColor() const override {
        return view_.colorReferences().caretText;
    }
    // A constant is enough here, because TerminalViewColor::srgb() ignores the name it is given.
    std::string effectiveAppearanceName() const override { return "default"; }

  private:
    // Not owned, and nothing here notices the view's end, so the source must be dropped before the
    // view is destroyed.
    const TerminalView& view_;
};

}  // namespace

// The caller owns the source; the view must outlive it.
std::unique_ptr<FrameViewSource> makeViewFrameSource(const TerminalView& view) {
    return std::make_unique<ViewFrameSource>(view);
}

}  // namespace tervix
