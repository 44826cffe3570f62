// Hyperlink payloads (OSC 8 and what link detection reads back) and the
// cursor's visibility as the host sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/commands/tests/osc_test_host.h"
#include "tervix/core/output/hyperlink_payload.h"

namespace tervix {
namespace {

using testing_support::OscHost;
using Lines = std::vector<std::string>;

// Builds a lone cell that carries the given payload code, so stringPayload() can be asked about a
// code without printing anything into the buffer.
PackedCellView cellWithPayload(std::uint16_t code) {
    return {PackedCell::make(PackedCell::tagScalar, 'x', 0, 0, false, code, 0), nullptr};
}

TEST(OscTerminalStateTest, HyperlinkIsInternedOnFirstUseAndReadBack) {
    OscHost h;
    Terminal& t = h.t();
    h.feed("\x1b]8;id=7;https://example.com/a;b\x07");
    ASSERT_TRUE(t.activeHyperlink());
    EXPECT_EQ(t.activeHyperlink()->state, ActiveHyperlink::State::pending);
    EXPECT_EQ(t.payloadCodes().size(), 0u) << "nothing interned before a cell needs it";

    // The first call interns the text and moves the link from pending to resolved; the second must
    // return the same code without interning again. Code 0 is kept for "no link".
    const std::uint16_t code = t.terminalLock().withLock([&] { return t.hyperlinkPayloadCode(); });
    ASSERT_NE(code, 0);
    EXPECT_EQ(t.terminalLock().withLock([&] { return t.hyperlinkPayloadCode(); }), code);
    EXPECT_EQ(t.activeHyperlink()->state, ActiveHyperlink::State::resolved);
    EXPECT_TRUE(t.payloadCodes().contains(code));

    const auto stored = t.stringPayload(cellWithPayload(code));
    EXPECT_EQ(stored, "id=7;https://example.com/a;b") << "the params are kept untouched";
    EXPECT_EQ(parseHyperlinkPayload(*stored), "https://example.com/a;b");
    EXPECT_EQ(t.stringPayload(cellWithPayload(0)), std::nullopt);

    // The link ends when params and URI are both empty, and new cells then get code 0.
    h.feed("\x1b]8;;\x07");
    EXPECT_FALSE(t.activeHyperlink());
    EXPECT_EQ(t.terminalLock().withLock([&] { return t.hyperlinkPayloadCode(); }), 0);

    h.feed("\x1b]8;id=1;\x07");
    ASSERT_TRUE(t.activeHyperlink()) << "an empty URI after params does not end the link";
    EXPECT_EQ(t.activeHyperlink()->text, "id=1;");
    // Text that is not ASCII still replaces the previous link, but with an empty one.
    h.feed("\x1b]8;;https://\xc3\xa9\x07");
    EXPECT_EQ(t.activeHyperlink()->text, "") << "non-ASCII text";
    h.feed(
        "\x1b"
        "c");
    EXPECT_FALSE(t.activeHyperlink()) << "a full reset ends the link";
}

TEST(OscTerminalStateTest, HyperlinkPayloadTexts) {
    // The URI starts after the first semicolon, so later ones belong to it. An empty URI gives "",
    // while text without a separator gives no value.
    EXPECT_EQ(parseHyperlinkPayload(";https://a"), "https://a");
    EXPECT_EQ(parseHyperlinkPayload("id=7;a;b"), "a;b");
    EXPECT_EQ(parseHyperlinkPayload("id=7;"), "");
    EXPECT_EQ(parseHyperlinkPayload("no separator"), std::nullopt);
}

TEST(OscTerminalStateTest, PayloadCodesAreReleasedWithTheTerminal) {
    std::uint16_t code = 0;
    {
        // The inner scope destroys the terminal while the code, copied outside, stays available
        // for a lookup that needs no terminal.
        OscHost h;
        h.feed("\x1b]8;;https://gone\x07");
        code = h.t().terminalLock().withLock([&] { return h.t().hyperlinkPayloadCode(); });
        // Proves the text was interned, so the empty lookup after the scope can only mean that it
        // was released. The leading semicolon follows the empty params.
        ASSERT_EQ(TinyAtom{code}.target(), ";https://gone");
    }
    EXPECT_EQ(TinyAtom{code}.target(), std::nullopt);
}

TEST(OscTerminalStateTest, CursorVisibilityTellsTheHostOnlyOfChanges) {
    OscHost h;
    Terminal& t = h.t();
    h.takeCalls();
    t.terminalLock().withLock([&] {
        // Each call is doubled; the repeat changes nothing and must stay silent, so four calls
        // make two notifications.
        t.hideCursor();
        t.hideCursor();
        t.showCursor();
        t.showCursor();
    });
    EXPECT_EQ(h.takeCalls(), (Lines{"hideCursor", "showCursor"}));
    EXPECT_FALSE(t.modes().cursorHidden());
}

}  // namespace
}  // namespace tervix
