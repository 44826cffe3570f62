/*
 * Checks how glyphs missing from the terminal's own font are taken from a host-supplied font and
 * fitted to their cells. The fixture installs a fake provider, whose policy a test can set, into a
 * snapshot. The tests then follow that snapshot through row building, content drawing and caret
 * drawing, reading the results from text attributes or from a canvas that records operations. Two
 * further tests call the fitting arithmetic and the policy's equality directly, without a
 * terminal.
 */
#include "tervix/render/glyph_fallback.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include "render_test_terminal.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/recording_canvas.h"
#include "tervix/render/row_text_builder.h"
#include "tervix/render/caret_drawing.h"
#include "tervix/render/frame_drawing.h"

namespace tervix::render {
namespace {

using Placement = GlyphPlacementPolicy::Placement;

// The CJK face, standing in for a host's icon font.
std::shared_ptr<FontFace> openHostFace(double pointSize) {
    // FcFontMatch returns the closest installed font, not only an exact family match, so the face
    // can differ between machines. The expectations therefore compare against the opened face's
    // own bounds instead of fixed glyph sizes.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("WenQuanYi Micro Hei Mono"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    auto face = FontFace::open(reinterpret_cast<const char*>(file), index, pointSize);
    // The file string belongs to the match pattern, so the pattern may be destroyed only after the
    // face has been opened from it.
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return face ? face.value() : nullptr;
}

// The host's icons: U+5B57 from the CJK face, with a chosen policy.
class HostIcons : public TerminalGlyphFallbackProvider {
  public:
    GlyphPlacementPolicy policy;
    // Mutable because fallbackFont is const yet has to count its calls.
    mutable int fontRequests = 0;
    GlyphPlacementPolicyReference placementPolicy(char32_t scalar) const override {
        // Each call hands out a fresh copy of the current policy, so a policy given out earlier
        // doesn't follow later changes. Tests set the policy before they take the snapshot.
        if (scalar == 0x5B57 || scalar == U'a') return std::make_shared<GlyphPlacementPolicy>(policy);
        return nullptr;
    }
    FrameFontReference fallbackFont(double pointSize) const override {
        ++fontRequests;
        return frameFont(openHostFace(pointSize));
    }
    std::size_t cacheIdentity() const override { return 1; }
};

class GlyphFallback : public ::testing::Test {
  protected:
    // Runs before each test, so the policy and the request count start anew every time.
    void SetUp() override {
        fonts = FontSet::load("DejaVu Sans Mono", 12, 1).value();
        icons = std::make_shared<HostIcons>();
    }
    // The terminal's snapshot with the host's icons.
    const TerminalSnapshot& snapshotOf(Terminal& t) {
        // Replaces the fixture's snapshot, so a reference returned by an earlier call is no longer
        // valid.
        snapshot = testing::makeSnapshot();
        testing::refresh(*snapshot, t, fonts,
                         {[this](FrameViewState& v) { v.glyphFallbackProvider = icons; }});
        return *snapshot;
    }
    std::unique_ptr<TerminalSnapshot> snapshot;
    std::shared_ptr<FontSet> fonts;
    std::shared_ptr<HostIcons> icons;
};

TEST_F(GlyphFallback, IconsTheStyleFontLacksUseTheHostFontAndPolicy) {
    auto t = testing::makeTerminal(8, 2, "a\u5B57\u5B57b");
    const TerminalSnapshot& shot = snapshotOf(*t);
    const SnapshotRenderContext& context = *shot.renderContext;
    SnapshotTextBuilder builder;
    const ViewLineInfo info = builder.buildRow(*shot.rows[0], 0, context);
    // Stops the test here if there are too few segments, since the lines below index into them.
    ASSERT_GE(info.segments.size(), 3u);
    // The two icons cover four columns, yet the segment's width is 2: it is the width of one
    // character, not of the run.
    const ViewLineSegment& wide = info.segments[1];
    EXPECT_EQ(wide.columnWidth, 2);
    ASSERT_EQ(wide.spans.size(), 1u);  // both icons in one run
    ASSERT_TRUE(wide.spans[0].attributes->glyphPolicy);
    EXPECT_NE(wide.spans[0].attributes->font, fonts->normal().get());
    // 'a' has a policy but the style font has it: no fallback.
    EXPECT_FALSE(info.segments[0].spans[0].attributes->glyphPolicy);
    // The host font is asked for once per scalar and context.
    const int requests = icons->fontRequests;
    builder.buildRow(*shot.rows[0], 0, context);
    EXPECT_EQ(icons->fontRequests, requests);

    // A trailing variation selector still leaves a single base scalar, whereas a letter with a
    // combining accent yields no value.
    EXPECT_EQ(glyphFallbackBaseScalar(U"\u5B57\uFE0F"), char32_t{0x5B57});
    EXPECT_FALSE(glyphFallbackBaseScalar(U"e\u0301"));
}

TEST_F(GlyphFallback, PolicyFits) {
    const std::shared_ptr<FontFace> face = openHostFace(12);
    ASSERT_TRUE(face);
    const std::uint32_t glyph = face->glyphFor(0x5B57);
    const FontMetrics& normal = fonts->normal()->metrics();
    const FrameSize cell{7, 14};
    GlyphPlacementPolicy policy;

    policy.placement = Placement::icon;
    const GlyphSlotFit icon = glyphSlotFit(*face, glyph, 1, cell, normal, policy);
    EXPECT_LE(icon.scaleX, 1);
    EXPECT_EQ(icon.scaleX, icon.scaleY);

    // Cover may grow beyond the glyph's size; stretch fills both ways.
    policy.placement = Placement::cover;
    // Two columns of a 40 by 40 cell make a slot of 80 by 40, far larger than a 12 point glyph, so
    // covering it needs a scale above 1.
    EXPECT_GT(glyphSlotFit(*face, glyph, 2, {40, 40}, normal, policy).scaleX, 1);
    policy.placement = Placement::stretch;
    const GlyphSlotFit stretched = glyphSlotFit(*face, glyph, 2, cell, normal, policy);
    EXPECT_NE(stretched.scaleX, stretched.scaleY);
    const GlyphBounds b = face->bounds(glyph);
    // Two columns of 7 give a slot 14 wide, and the cell is 14 high, so the stretched box measures
    // 14 both ways.
    EXPECT_NEAR(stretched.scaleX * b.width, 14, 1e-9);
    EXPECT_NEAR(stretched.scaleY * b.height, 14, 1e-9);
    // The glyph's box is centred in the padded slot.
    policy.padding = {0.1, 0.2, 0.1, 0.2};
    const GlyphSlotFit padded = glyphSlotFit(*face, glyph, 1, cell, normal, policy);
    // The policy is still stretch, so the box fills what the padding leaves. Its left edge, the
    // offset plus the scaled minX, lies at 0.2 of the 7 wide cell, which is 1.4.
    EXPECT_NEAR(padded.dx + padded.scaleX * b.minX, 7 * 0.2, 1e-9);

    // Grouped with relative bounds: sized as its whole group.
    policy = {};
    // The glyph takes up half of its group's width, so the group is twice as wide as the glyph.
    // Fitting the whole group into the same slot must give a smaller scale than fitting the glyph
    // alone.
    policy.placement = Placement::grouped;
    policy.relativeBounds = FrameRect{0, 0, 0.5, 1};
    const GlyphSlotFit grouped = glyphSlotFit(*face, glyph, 2, cell, normal, policy);
    policy.relativeBounds.reset();
    EXPECT_LT(grouped.scaleX, glyphSlotFit(*face, glyph, 2, cell, normal, policy).scaleX);
}

TEST(GlyphPlacementPolicyEquality, BoundsCompareAsRectanglesAndFieldsAsValues) {
    const auto grouped = [](std::optional<FrameRect> bounds, TerminalGlyphPadding padding = {}) {
        return GlyphPlacementPolicy(Placement::grouped, std::nullopt, bounds, padding);
    };
    struct Case {
        const char* what;
        GlyphPlacementPolicy a, b;
        bool equal;
    };
    // A negative extent runs back from its origin: x 0.75 with width -0.5 spans 0.25 to 0.75, as x
    // 0.25 with width 0.5 does. From x 0 the same width spans -0.5 to 0, a different rectangle.
    // Zero and negative zero differ in their bits but compare equal as numbers, so a bytewise
    // comparison would fail here.
    const Case cases[] = {
        {"the same rectangle from its other corner", grouped(FrameRect{0.25, 0, 0.5, 1}),
         grouped(FrameRect{0.75, 1, -0.5, -1}), true},
        {"a negative width only", grouped(FrameRect{0, 0, 0.5, 1}),
         grouped(FrameRect{0.5, 0, -0.5, 1}), true},
        {"a mirrored rectangle elsewhere", grouped(FrameRect{0, 0, 0.5, 1}),
         grouped(FrameRect{0, 0, -0.5, 1}), false},
        {"bounds against none", grouped(FrameRect{0, 0, 1, 1}), grouped(std::nullopt), false},
        {"both without bounds", grouped(std::nullopt), grouped(std::nullopt), true},
        {"padding 0 and -0", grouped(std::nullopt, {0, 0, 0, 0}),
         grouped(std::nullopt, {-0.0, -0.0, -0.0, -0.0}), true},
        {"another placement", grouped(std::nullopt),
         GlyphPlacementPolicy(Placement::icon), false},
        {"another maximum width", GlyphPlacementPolicy(Placement::icon, 1),
         GlyphPlacementPolicy(Placement::icon, 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // Compared the other way round too, so that equality has to be symmetric.
        EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    }
}

TEST_F(GlyphFallback, StretchedIconsAreDrawnInAScaledSpace) {
    icons->policy.placement = Placement::stretch;
    auto t = testing::makeTerminal(8, 2, "\u5B57");
    const TerminalSnapshot& shot = snapshotOf(*t);
    const SnapshotRenderContext& context = *shot.renderContext;
    RecordingCanvas canvas;
    FrameDrawing drawing;
    const FrameRect bounds{0, 0, context.cellDimension.width * 8, context.cellDimension.height * 2};
    drawing.drawTerminalContents(canvas, shot, context, bounds, bounds);
    bool scaled = false;
    // Unequal scales can't be carried by one size factor, so they have to show in the transform of
    // a glyph operation.
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::glyphs && op.transform.sx != op.transform.sy) scaled = true;
    EXPECT_TRUE(scaled);
}

TEST_F(GlyphFallback, ABlockCaretOverAnIconUsesTheHostFontAndPolicy) {
    icons->policy.placement = Placement::cover;
    // The escape sequence moves the cursor back to row 1, column 1, onto the icon; otherwise it
    // would stay behind it.
    auto t = testing::makeTerminal(8, 2, "\u5B57\x1b[1;1H");
    t->setCursorStyle(CursorStyle::steadyBlock);
    const TerminalSnapshot& shot = snapshotOf(*t);
    const SnapshotRenderContext& context = *shot.renderContext;
    RecordingCanvas canvas;
    FrameDrawing drawing;
    const FrameRect bounds{0, 0, context.cellDimension.width * 8, context.cellDimension.height * 2};
    drawing.drawTerminalContents(canvas, shot, context, bounds, bounds);
    // Drawn after the contents, so the last recorded operation is the caret's glyph.
    drawSnapshotCaret(canvas, shot, context.cellDimension, true, drawing.shaper());
    ASSERT_FALSE(canvas.ops.empty());
    const RecordedOp& caretGlyph = canvas.ops.back();
    ASSERT_EQ(caretGlyph.kind, RecordedOp::Kind::glyphs);
    // The glyph over the block takes the background colour, so it stands out from the caret.
    EXPECT_EQ(caretGlyph.color, context.nativeColors->effectiveBackgroundColor);
    EXPECT_NE(caretGlyph.faceId, fonts->normal()->id());
    // Cover fills the two-cell caret's height, beyond the glyph's own size.
    const std::shared_ptr<FontFace> host = openHostFace(12);
    // The face is opened at 12 points, the size the fixture's fonts are loaded at, so its unscaled
    // height times the recorded scale gives the drawn height.
    const GlyphBounds b = host->bounds(host->glyphFor(0x5B57));
    EXPECT_NEAR(caretGlyph.sizeScale * b.height, context.cellDimension.height, 1e-6);
}

}  // namespace
}  // namespace tervix::render
