// The host API: viewport, selection driving and state, paste and OSC 52
// answers, input modes.
#include <gtest/gtest.h>

#include <mutex>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {
namespace host_api_test {

using testing_support::sized;
using testing_support::TerminalFixture;

// Drives the terminal as a host would and checks what comes back. The tests build a fixture, feed
// escape sequences to set up a state, make a host call, and then compare the returned state or the
// bytes collected in the host's replies. Those that send keys, text or clipboard answers hold the
// terminal lock across the feeds and calls. This helper only views the text it is given, so that
// text must outlive the span; the string literals used here do.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HostApi, ScrollViewport) {
    TerminalFixture f(sized(10, 3, 100));
    for (int i = 0; i < 10; ++i)
        f.feed("line\r\n");
    auto& t = f.t();
    // Ten line feeds leave the cursor on the eleventh row. With three rows shown, eight lie above
    // the screen, so the view rests at row 8.
    EXPECT_EQ(t.viewportState(), (TerminalViewportState{8, 8, false}));
    t.scrollViewport(-1000, false);
    EXPECT_EQ(t.viewportState().topRow, 0);
    EXPECT_TRUE(t.userScrolling());
    // Empties the redraw range first, so the refreshStart check below sees only what the scroll
    // back down marks.
    t.clearUpdateRange();
    t.scrollViewport(8, true);
    EXPECT_FALSE(t.userScrolling());
    EXPECT_EQ(t.refreshStart(), 0);

    // With nothing scrolled off there is nowhere to go, and asking for row 0 must not count as the
    // user scrolling.
    TerminalFixture short_(sized(10, 3, 100));
    short_.t().scrollViewport(0, true);
    EXPECT_EQ(short_.t().viewportState(), (TerminalViewportState{0, 0, false}));
    EXPECT_FALSE(short_.t().userScrolling());
}

TEST(HostApi, SelectionDrivingAndState) {
    TerminalFixture f(sized(10, 3, 100));
    f.feed("hello\r\nworld");
    SelectionService selection(f.t(), true);
    EXPECT_FALSE(f.t().updateSelection(selection, 0, 0, 3, 0));  // row beyond the screen
    EXPECT_FALSE(f.t().updateSelection(selection, 0, 0, 0, 4));  // no such mode
    EXPECT_FALSE(selection.active());
    const auto inactive = f.t().selectionState(selection);
    EXPECT_FALSE(inactive.active);
    EXPECT_TRUE(inactive.spans.empty());
    EXPECT_EQ(f.t().selectionText(selection), "");

    // The arguments after the selection are an action, a column, a row and a mode. Action 0 starts
    // at column 1 of row 0, and action 1 extends to column 2 of row 1.
    EXPECT_TRUE(f.t().updateSelection(selection, 0, 1, 0, 0));
    EXPECT_TRUE(f.t().updateSelection(selection, 1, 2, 1, 0));
    const auto state = f.t().selectionState(selection);
    EXPECT_TRUE(state.active);
    // A span is a row, a first column and an end column that is not included, so extending to
    // column 2 gives 3. The first span runs to the full width of 10, yet the text below stops
    // where "hello" does.
    EXPECT_EQ(state.spans, (std::vector<TerminalSelectionSpan>{{0, 1, 10}, {1, 0, 3}}));
    EXPECT_EQ(f.t().selectionText(selection), "ello\nwor");

    // Output elsewhere keeps it; output over it clears it.
    f.t().feedPreservingSelection(bytes("\x1b[3;1Hxyz"), selection);
    EXPECT_TRUE(selection.active());
    // Positions in the sequence count from 1, so this writes at row 0, column 2, inside the first
    // span. The write before it went to row 2, which is not selected.
    f.t().feedPreservingSelection(bytes("\x1b[1;3HL"), selection);
    EXPECT_FALSE(selection.active());

    // Action 3 makes a selection in a single call, with none active before it, and action 2
    // removes it again.
    EXPECT_TRUE(f.t().updateSelection(selection, 3, 0, 0, 0));
    EXPECT_TRUE(selection.active());
    EXPECT_TRUE(f.t().updateSelection(selection, 2, 0, 0, 0));
    EXPECT_FALSE(selection.active());
}

TEST(HostApi, ClipboardAnswerPasteAndInputModes) {
    TerminalFixture f;
    auto& t = f.t();
    t.terminalLock().lock();
    t.completeClipboardRead("c", bytes("hello"));
    EXPECT_EQ(f.host->replies.back(), "\x1b]52;c;aGVsbG8=\x1b\\");
    t.feed("\x1b G");  // S8C1T
    t.completeClipboardRead("p", bytes(""));
    // After the switch to 8-bit controls the introducer and terminator are single bytes, and an
    // empty clipboard still gets an answer. The literal is split because the hex escape would
    // otherwise swallow the digits of 52.
    EXPECT_EQ(f.host->replies.back(), "\x9d" "52;p;\x9c");
    t.feed("\x1b F");  // S7C1T

    EXPECT_TRUE(t.sendHostTextPaste("a\tb", false));
    EXPECT_FALSE(t.sendHostTextPaste("rm -rf x\n", false));  // runs by itself: refused
    t.feed("\x1b[?2004h\x1b[?1h\x1b=");
    // A line break is accepted now because bracketed paste was switched on above; without it the
    // paste ending in a newline was refused.
    EXPECT_TRUE(t.sendHostTextPaste("two\nlines", false));
    EXPECT_EQ(f.host->replies.back(), "\x1b[200~two\nlines\x1b[201~");
    EXPECT_EQ(t.hostInputModes(), 1u | 2u | 4u);
    t.feed("\x1b[>1u");
    // Kitty flag 1 appears at bit 8, above the three mode bits, which stay as they were.
    EXPECT_EQ(t.hostInputModes(), 1u | 2u | 4u | (1u << 8));
    t.terminalLock().unlock();
}

TEST(HostApi, HostKeys) {
    struct Case {
        const char* name;
        std::string setup;  // fed first: modes and kitty flags
        std::string key;
        std::string code;
        std::uint32_t modifiers;
        std::uint32_t eventType;
        // 0 leaves the key to the host, 1 means bytes were sent, and 2 means nothing was sent and
        // the host should not type it either.
        std::int64_t result;
        std::string sent;  // "" when nothing is sent
    };
    // Modifiers are bits: 1 shift, 2 alt, 4 control, 8 super. Encoded keys carry them plus one, so
    // control gives 5 and super gives 9. Event types are 1 press, 2 repeat and 3 release; others
    // send nothing.
    const Case cases[] = {
        {"plain letter: the host types it", "", "a", "KeyA", 0, 1, 0, ""},
        {"plain letter repeat", "", "a", "KeyA", 0, 2, 0, ""},
        {"plain letter release", "", "a", "KeyA", 0, 3, 2, ""},
        {"control letter", "", "a", "KeyA", 4, 1, 1, "\x01"},
        {"alt letter", "", "a", "KeyA", 2, 1, 1, "\x1b" "a"},
        {"super letter is reported", "", "a", "KeyA", 8, 1, 1, "\x1b[97;9u"},
        {"letter under kitty flags", "\x1b[>1u", "a", "KeyA", 4, 1, 1, "\x1b[97;5u"},
        {"two scalars are no key", "", "ab", "KeyA", 4, 1, 0, ""},
        {"event type 0", "", "Enter", "Enter", 0, 0, 2, ""},
        {"event type 4", "", "Enter", "Enter", 0, 4, 2, ""},
        {"Enter", "", "Enter", "Enter", 0, 1, 1, "\r"},
        {"arrow", "", "ArrowLeft", "ArrowLeft", 0, 1, 1, "\x1b[D"},
        {"arrow in application cursor mode", "\x1b[?1h", "ArrowUp", "ArrowUp", 0, 1, 1,
         "\x1bOA"},
        {"shifted arrow", "", "ArrowRight", "ArrowRight", 1, 1, 1, "\x1b[1;2C"},
        {"keypad arrow is the keypad key", "\x1b[>1u", "ArrowLeft", "Numpad4", 0, 1, 1,
         "\x1b[57417u"},
        {"keypad digit in application keypad mode", "\x1b=", "4", "Numpad4", 0, 1, 1,
         "\x1bOt"},
        {"Meta by the right code", "\x1b[>11u", "Meta", "MetaRight", 0, 1, 1, "\x1b[57450u"},
        {"Meta by an unknown code", "\x1b[>11u", "Meta", "Unidentified", 0, 1, 1,
         "\x1b[57444u"},
        {"modifier key without all keys reported", "\x1b[>1u", "Shift", "ShiftLeft", 1, 1, 2,
         ""},
        {"release without event reports", "\x1b[>1u", "F5", "F5", 0, 3, 2, ""},
        {"release with event reports", "\x1b[>3u", "F5", "F5", 0, 3, 1, "\x1b[15;1:3~"},
        {"F13", "\x1b[>1u", "F13", "F13", 0, 1, 1, "\x1b[57376u"},
    };
    for (const auto& c : cases) {
        TerminalFixture f;
        auto& t = f.t();
        // Declared after the fixture, so the lock is released before the terminal is destroyed.
        std::lock_guard lock(t.terminalLock());
        t.feed(c.setup);
        // Drops anything the setup made the terminal answer, so that only the key's own bytes are
        // compared.
        f.host->replies.clear();
        EXPECT_EQ(t.sendHostKey(c.key, c.code, c.modifiers, c.eventType, std::nullopt, 0, 0),
                  c.result)
            << c.name;
        std::string sent;
        for (const auto& r : f.host->replies)
            sent += r;
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST(HostApi, HostTextAndSubmissions) {
    TerminalFixture f;
    auto& t = f.t();
    std::lock_guard lock(t.terminalLock());
    EXPECT_FALSE(t.sendHostText(""));
    EXPECT_TRUE(f.host->replies.empty());
    EXPECT_TRUE(t.sendHostText("h\xc3\xa9"));
    EXPECT_EQ(f.host->replies.back(), "h\xc3\xa9");
    t.feed("\x1b[>1u");  // disambiguate: text still goes as text
    EXPECT_TRUE(t.sendHostText("h\xc3\xa9"));
    EXPECT_EQ(f.host->replies.back(), "h\xc3\xa9");
    t.feed("\x1b[>31u");  // every key with its text: text is reported too
    EXPECT_TRUE(t.sendHostText("h\xc3\xa9"));
    // Key number 0 stands for text without a key; 104 and 233 are the code points of the two
    // characters, not their three UTF-8 bytes.
    EXPECT_EQ(f.host->replies.back(), "\x1b[0;;104:233u");

    // Pops both kitty flag sets pushed above, then marks a prompt and the start of input, so the
    // Enter below has a command line to submit.
    t.feed("\x1b[<2u\x1b]133;A\x07$ \x1b]133;B\x07");
    EXPECT_EQ(t.sendHostKey("Enter", "Enter", 0, 1, "\r", 0, 0), 1);
    EXPECT_EQ(t.buffer().semanticInput, SemanticInputState::submitted);
}

}  // namespace host_api_test
}  // namespace
}  // namespace tervix
