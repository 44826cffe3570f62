/*
 * Checks how the settings of a view become a FrameViewState. A fake view with settable fields is
 * captured through a FrameCaptureCache, and most tests change a field between captures and compare
 * the results. Reusing one cache within a test matters, because it decides which font and colour
 * copies are made again. The pure helpers for cell pixels and single colours are also called
 * directly.
 */
#include "tervix/core/frame/frame_view_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "tervix/core/frame/tests/frame_test_support.h"

namespace tervix {
namespace {

using testing_support::TestFont;

// A dynamic colour: its sRGB form depends on the appearance; none for a
// colour without one.
class TestColor final : public ViewColor {
  public:
    // Keyed by appearance name. A name that is absent is how a test makes a colour without an sRGB
    // form.
    std::map<std::string, FrameColor> byAppearance;
    Color terminal;
    std::optional<FrameColor> srgb(const std::string& appearance) const override {
        const auto it = byAppearance.find(appearance);
        if (it == byAppearance.end()) return std::nullopt;
        return it->second;
    }
    Color terminalColor() const override { return terminal; }
};

// Counts the copies asked of it and returns a new font object each time, so both the counter and a
// reference comparison show whether a capture reused its earlier copy.
class TestViewFont final : public ViewFont {
  public:
    // Mutable because immutableCopy() is const.
    mutable int copies = 0;
    FrameFontReference immutableCopy() const override {
        ++copies;
        return std::make_shared<TestFont>(12);
    }
};

// The dark form is the complement of the light one: black (0, 0, 0) in light becomes white (1, 1,
// 1) in dark. A test can thus tell from the components which appearance was used.
std::shared_ptr<TestColor> color(double r, double g, double b) {
    auto c = std::make_shared<TestColor>();
    c->byAppearance["light"] = {r, g, b, 1};
    c->byAppearance["dark"] = {1 - r, 1 - g, 1 - b, 1};
    return c;
}

// The public fields are the inputs that tests vary; the other answers are fixed so that they
// cannot influence a result.
class TestView final : public FrameViewSource {
  public:
    std::shared_ptr<TestViewFont> font = std::make_shared<TestViewFont>();
    ViewColorReference foreground = color(0, 0, 0);
    ViewColorReference background = color(1, 1, 1);
    ViewColorReference selectionBackground = color(0, 0, 1);
    ViewColorReference selectionForeground = color(1, 1, 0);
    // Null stands for the default caret colour, as cursorColorIsDefault() reports; caretText works
    // the same way.
    ViewColorReference caret;
    ViewColorReference caretText;
    bool reversed = false;
    std::string appearanceName = "light";
    // Differs from the screen's scale so that a test can see which of the two was used. Resetting
    // it leaves only the screen to supply a scale.
    std::optional<double> windowScale = 2.0;
    std::optional<double> screenScale = 3.0;
    std::optional<double> scaleOverride;
    // Fractional on purpose: at scale 2 the width is 14.5 pixels, exactly on a rounding boundary.
    FrameSize cell{7.25, 15.5};
    bool focus = false;
    bool tracksFocus = true;

    std::optional<std::vector<LinkMatch::RowRange>> linkHighlightRange() const override {
        return std::nullopt;
    }
    LinkHighlightMode linkHighlightMode() const override { return LinkHighlightMode::always; }
    bool commandActive() const override { return false; }
    bool textBlinkVisible() const override { return true; }
    bool notifyUpdateChanges() const override { return false; }
    // One object fills all four slots, so a single full capture raises its copy counter by four.
    std::array<ViewFontReference, 4> fonts() const override { return {font, font, font, font}; }
    std::optional<FrameSize> cellDimension() const override { return cell; }
    FrameRect bounds() const override { return {0, 0, 640, 480}; }
    double frameHeight() const override { return 480; }
    std::optional<double> windowBackingScale() const override { return windowScale; }
    std::optional<double> mainScreenBackingScale() const override { return screenScale; }
    std::optional<double> gpuScaleFactorOverride() const override { return scaleOverride; }
    GpuBufferingMode gpuBufferingMode() const override { return GpuBufferingMode::perRowPersistent; }
    bool fontSmoothing() const override { return true; }
    bool antiAliasCustomBlockGlyphs() const override { return false; }
    bool caretTracksFocus() const override { return tracksFocus; }
    bool hasFocus() const override { return focus; }
    bool customBlockGlyphs() const override { return true; }
    bool useBrightColors() const override { return false; }
    BidiHostPolicy bidiHostPolicy() const override { return BidiHostPolicy::respectTerminal; }
    std::shared_ptr<const TerminalGlyphFallbackProvider> glyphFallbackProvider() const override {
        return nullptr;
    }
    bool reverseColorsActive() const override { return reversed; }
    ViewColorReference nativeForegroundColor() const override { return foreground; }
    ViewColorReference nativeBackgroundColor() const override { return background; }
    ViewColorReference selectedTextBackgroundColor() const override { return selectionBackground; }
    ViewColorReference selectedTextForegroundColor() const override { return selectionForeground; }
    bool cursorColorIsDefault() const override { return !caret; }
    bool cursorTextColorIsDefault() const override { return !caretText; }
    ViewColorReference caretColor() const override { return caret; }
    ViewColorReference caretTextColor() const override { return caretText; }
    std::string effectiveAppearanceName() const override { return appearanceName; }
};

// 7.25 x 2 is 14.5 and must give 15, where rounding half to even would give 14. 0.2 x 2 rounds to
// 0 and is raised to 1, as is a size of zero. 2e12 does not fit an int and stops at INT_MAX.
TEST(FrameViewCapture, CellPixelsRoundHalfAwayFromZeroAndStayPositive) {
    struct Case {
        double points, scale;
        int pixels;
    };
    const Case cases[] = {{7.25, 2, 15}, {15.5, 2, 31}, {0.2, 2, 1}, {0, 1, 1}, {8, 1, 8},
                          {1e12, 2, INT_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(cellPixels(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;
}

TEST(FrameViewCapture, ScalesFollowWindowScreenAndOverride) {
    TestView view;
    FrameCaptureCache cache;
    FrameViewState state = captureFrameViewState(view, cache);
    EXPECT_EQ(state.cellPixelWidth, 15);
    EXPECT_EQ(state.cellPixelHeight, 31);
    EXPECT_DOUBLE_EQ(state.renderingScale, 2);
    EXPECT_DOUBLE_EQ(state.imageScale, 2);
    EXPECT_FALSE(state.cursorHasFocus);

    view.windowScale.reset();  // the screen's scale for pixels, 1 for images
    state = captureFrameViewState(view, cache);
    // 7.25 x 3 is 21.75, which rounds to 22.
    EXPECT_EQ(state.cellPixelWidth, 22);
    EXPECT_DOUBLE_EQ(state.imageScale, 1);
    EXPECT_DOUBLE_EQ(state.renderingScale, 3);

    // The override takes precedence over the screen's 3, and a value below 1 comes out as 1.
    view.scaleOverride = 0.5;
    view.tracksFocus = false;
    state = captureFrameViewState(view, cache);
    EXPECT_DOUBLE_EQ(state.renderingScale, 1);
    // The view still has no focus; a caret that does not track focus is drawn as focused
    // regardless.
    EXPECT_TRUE(state.cursorHasFocus);
}

TEST(FrameViewCapture, CopiesAreRebuiltOnlyWhenTheirSourcesChange) {
    TestView view;
    FrameCaptureCache cache;
    const FrameViewState first = captureFrameViewState(view, cache);
    const FrameViewState second = captureFrameViewState(view, cache);
    // The first capture copies the font once for each of the four slots; the second adds none.
    EXPECT_EQ(view.font->copies, 4);
    EXPECT_EQ(first.fonts, second.fonts);
    EXPECT_EQ(first.appearance.effectiveForegroundColor, (FrameColor{0, 0, 0, 1}));
    // With no caret colour set, the caret takes the foreground and its text takes the background.
    EXPECT_EQ(first.appearance.caretColor, (FrameColor{0, 0, 0, 1}));
    EXPECT_EQ(first.appearance.caretTextColor, (FrameColor{1, 1, 1, 1}));

    // Light to dark: the same colour objects, new components.
    view.appearanceName = "dark";
    const FrameViewState dark = captureFrameViewState(view, cache);
    // The appearance name has to count as a source of the cached colours. If only the colour
    // objects were compared, this would still be the light black.
    EXPECT_EQ(dark.appearance.effectiveForegroundColor, (FrameColor{1, 1, 1, 1}));

    // A new font object of the same size still has to produce a new copy.
    view.font = std::make_shared<TestViewFont>();
    const FrameViewState refonted = captureFrameViewState(view, cache);
    EXPECT_NE(refonted.fonts.normalReference, first.fonts.normalReference);
}

TEST(FrameViewCapture, ReverseVideoAndCaretColours) {
    TestView view;
    view.reversed = true;
    FrameCaptureCache cache;
    FrameViewState state = captureFrameViewState(view, cache);
    // Reverse video swaps the pair, so the foreground is the view's white background. The default
    // caret colours follow the swapped pair rather than the original one.
    EXPECT_EQ(state.appearance.effectiveForegroundColor, (FrameColor{1, 1, 1, 1}));
    EXPECT_EQ(state.appearance.caretColor, (FrameColor{1, 1, 1, 1}));
    EXPECT_EQ(state.appearance.caretTextColor, (FrameColor{0, 0, 0, 1}));

    view.reversed = false;
    view.caret = color(1, 0, 0);
    state = captureFrameViewState(view, cache);
    EXPECT_EQ(state.appearance.caretColor, (FrameColor{1, 0, 0, 1}));
    view.caretText = color(0, 1, 0);
    // Compares references: an explicit caret text colour is returned as the view's own object.
    EXPECT_EQ(effectiveCaretTextColor(view), view.caretText);
}

TEST(FrameViewCapture, ColourWithoutAnSrgbFormFallsBackToItsTerminalColour) {
    TestColor plain;
    // Terminal channels run from 0 to 65535. 32768 / 65535 is about 0.500008, hence the tolerance
    // on blue; alpha is taken as 1.
    plain.terminal = Color(65535, 0, 32768);
    const FrameColor c = frameColor(plain, "light");
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(c.green, 0);
    EXPECT_NEAR(c.blue, 0.5, 1e-4);
    EXPECT_EQ(c.alpha, 1);

    TestColor wild;
    // Components outside 0 to 1 are clamped, alpha included, while 0.25 passes unchanged.
    wild.byAppearance["light"] = {1.5, -0.5, 0.25, 2};
    EXPECT_EQ(frameColor(wild, "light"), (FrameColor{1, 0, 0.25, 1}));
}

}  // namespace
}  // namespace tervix
