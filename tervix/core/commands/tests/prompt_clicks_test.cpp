// Clicks in a shell's command line: which clicks qualify, the keys that walk
// the shell's cursor to the clicked character on one or several lines, and
// the click reports.
#include <gtest/gtest.h>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::RecordingDelegate;
using testing_support::sized;
using Mods = SemanticPromptClickModifiers;

struct ClickFixture {
    std::shared_ptr<RecordingDelegate> host = std::make_shared<RecordingDelegate>();
    Terminal terminal{host, sized(20, 6, 100)};
    ClickFixture() { terminal.terminalLock().lock(); }
    ~ClickFixture() { terminal.terminalLock().unlock(); }
    ClickFixture& feed(std::string_view bytes) {
        terminal.feed(bytes);
        return *this;
    }
    int top() { return terminal.buffer().yBase(); }
    // Handles a plain click at a screen cell; the bytes sent, or "(refused)".
    std::string click(int col, int screenRow, Mods modifiers = {}) {
        host->replies.clear();
        if (!terminal.handleSemanticPromptClick({col, top() + screenRow}, modifiers))
            return host->replies.empty() ? "(refused)" : "(refused, but sent)";
        std::string sent;
        for (const auto& r : host->replies)
            sent += r;
        return sent;
    }
};

std::string repeat(std::string_view unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// "$ hello" as the command line, the cursor moved back onto its "l" (column 4).
constexpr std::string_view kOneLine = "\x1b]133;B\x07hello\x1b[5G";

TEST(PromptClicks, KeysWalkTheCursorAlongOneLine) {
    struct Case {
        const char* name;
        std::string prompt;  // the OSC 133 ; A sequence
        std::string before;  // modes set before the click
        int col;
        std::string sent;
    };
    const Case cases[] = {
        {"three right", "\x1b]133;A;cl=line\x07", "", 7, repeat("\x1b[C", 3)},
        {"application cursor keys", "\x1b]133;A;cl=line\x07", "\x1b[?1h", 7, repeat("\x1bOC", 3)},
        {"special keys win over application keys", "\x1b]133;A;cl=m;special_key=1\x07",
         "\x1b[?1h", 7, repeat("\x1b[1u", 3)},
        {"two left", "\x1b]133;A;cl=m\x07", "", 2, repeat("\x1b[D", 2)},
        {"special keys left", "\x1b]133;A;cl=v;special_key=1\x07", "", 3, "\x1b[1;1u"},
        {"past the end of the input", "\x1b]133;A;cl=line\x07", "", 15, repeat("\x1b[C", 3)},
        {"on the cursor itself", "\x1b]133;A;cl=line\x07", "", 4, "(refused)"},
        {"on the prompt text", "\x1b]133;A;cl=line\x07", "", 0, repeat("\x1b[D", 2)},
    };
    for (const auto& c : cases) {
        ClickFixture f;
        f.feed(c.prompt).feed("$ ").feed(kOneLine).feed(c.before);
        EXPECT_EQ(f.click(c.col, 0), c.sent) << c.name;
    }
}

TEST(PromptClicks, ModifiersAndClickStateDecideWhetherAClickQualifies) {
    using B = SemanticPromptClickBehavior;
    struct Case {
        const char* name;
        B behavior;
        Mods modifiers;
        bool taken;
    };
    const Case cases[] = {
        {"enabled, plain", B::enabled(), {}, true},
        {"enabled, shift", B::enabled(), Mods::shift, false},
        {"option required, option", B::requireModifier(Mods::option), Mods::option, true},
        {"option required, plain", B::requireModifier(Mods::option), {}, false},
        {"option required, option and shift", B::requireModifier(Mods::option),
         Mods::option | Mods::shift, false},
        {"disabled", B::disabled(), {}, false},
    };
    const SemanticPromptPointerSnapshot single(false, false, 1, true);
    for (const auto& c : cases) {
        ClickFixture f;
        f.feed("\x1b]133;A;cl=line\x07$ ").feed(kOneLine);
        f.terminal.semanticPromptClickBehavior = c.behavior;
        EXPECT_EQ(f.terminal.mightRouteSemanticPromptClick(c.modifiers, single), c.taken) << c.name;
        EXPECT_EQ(f.click(7, 0, c.modifiers) != "(refused)", c.taken) << c.name;
    }

    struct SnapshotCase {
        const char* name;
        SemanticPromptPointerSnapshot snapshot;
        bool routed;
    };
    const SnapshotCase snapshots[] = {
        {"single click", single, true},
        {"a selection at the press only", {true, false, 1, true, false}, true},
        {"a selection left at release", {true, false, 1, true}, false},
        {"double click", {false, false, 2, true}, false},
        {"drag", {false, true, 1, true}, false},
        {"press where no prompt click could be", {false, false, 1, false}, false},
    };
    for (const auto& c : snapshots) {
        ClickFixture f;
        f.feed("\x1b]133;A;cl=line\x07$ ").feed(kOneLine);
        EXPECT_EQ(f.terminal.mightRouteSemanticPromptClick({}, c.snapshot), c.routed) << c.name;
        f.host->replies.clear();
        EXPECT_EQ(f.terminal.handleSemanticPromptClick({7, 0}, {}, c.snapshot), c.routed) << c.name;
        EXPECT_EQ(f.host->replies.empty(), !c.routed) << c.name;
    }
}

TEST(PromptClicks, OnlyAnArmedPromptWithAClickModeTakesClicks) {
    const SemanticPromptPointerSnapshot single(false, false, 1, true);
    ClickFixture noMode;
    noMode.feed("\x1b]133;A\x07$ ").feed(kOneLine);
    EXPECT_FALSE(noMode.terminal.mightRouteSemanticPromptClick({}, single));
    EXPECT_EQ(noMode.click(7, 0), "(refused)");

    ClickFixture f;
    f.feed("\x1b]133;A;cl=line\x07$ ").feed(kOneLine);
    EXPECT_EQ(f.click(7, 3), "(refused)");  // below the prompt group
    EXPECT_EQ(f.click(20, 0), "(refused)");  // outside the columns
    const std::string enter = "\r";
    f.terminal.sendUserInput(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(enter.data()), enter.size()));
    EXPECT_FALSE(f.terminal.mightRouteSemanticPromptClick({}, single));
    EXPECT_EQ(f.click(7, 0), "(refused)");  // submitted

    ClickFixture promptOnly;  // no input typed yet
    promptOnly.feed("\x1b]133;A;cl=line\x07$ \x1b]133;B\x07");
    EXPECT_EQ(promptOnly.click(0, 0), "(refused)");
}

TEST(PromptClicks, TheRightHalfOfAWideCharacterMeansItsLeftHalf) {
    // "$ a中b": 中 fills columns 3 and 4; the cursor ends in column 6.
    for (const int col : {3, 4}) {
        ClickFixture f;
        f.feed("\x1b]133;A;cl=line\x07$ \x1b]133;B\x07" "a\xe4\xb8\xad" "b");
        EXPECT_EQ(f.terminal.normalizeSemanticClickTarget({col, 0}), (Position{3, 0}));
        EXPECT_EQ(f.click(col, 0), repeat("\x1b[D", 2)) << col;
    }
}

// "$ ab" and, after an echoed Enter, "> cd" with its own secondary prompt;
// the cursor after "cd".
std::string twoLines(std::string_view mode) {
    return "\x1b]133;A;" + std::string(mode) +
           "\x07$ \x1b]133;B\x07" "ab\r\n\x1b]133;A;k=s\x07> \x1b]133;B\x07" "cd";
}

TEST(PromptClicks, MovesAcrossTheLinesOfAMultiLineCommand) {
    struct Case {
        const char* mode;
        std::string sent;  // for a click on the "b" of the first line
    };
    const Case cases[] = {
        {"cl=line", "(refused)"},
        // "cd", the line boundary and "b": four steps.
        {"cl=m", repeat("\x1b[D", 4)},
        {"cl=v", repeat("\x1b[D", 2) + "\x1b[A" + "\x1b[C"},
        {"cl=w", repeat("\x1b[D", 2) + "\x1b[A" + "\x1b[C"},
        {"cl=w;special_key=1", repeat("\x1b[1;1u", 4)},
    };
    for (const auto& c : cases) {
        ClickFixture f;
        f.feed(twoLines(c.mode));
        EXPECT_EQ(f.click(3, 0), c.sent) << c.mode;
    }

    ClickFixture f;
    f.feed(twoLines("cl=v")).feed("\x1b[1;3H");  // the cursor on "a"
    EXPECT_EQ(f.click(3, 1), "\x1b[B" + repeat("\x1b[C", 1));

    const auto geometry = f.terminal.semanticGroupGeometry();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->rows, (std::vector<int>{0, 1}));
    EXPECT_EQ(geometry->rowStartOffsets, (std::vector<std::int64_t>{0, 3}));
    EXPECT_EQ(geometry->rowLineIndices, (std::vector<int>{0, 1}));
    EXPECT_EQ(geometry->endOffset, 5);
    EXPECT_EQ(f.terminal.semanticOffset({4, 1}, *geometry), (SemanticInputOffset{5, 1, 2}));
    EXPECT_FALSE(f.terminal.semanticOffset({0, 2}, *geometry));
}

TEST(PromptClicks, SoftWrappedRowsShareALogicalLine) {
    // Nineteen input characters wrap onto a second row of the 20-column screen.
    ClickFixture f;
    f.feed("\x1b]133;A;cl=line\x07$ \x1b]133;B\x07" + std::string(19, 'x'));
    ASSERT_EQ(f.terminal.buffer().y(), 1);
    EXPECT_EQ(f.click(2, 0), repeat("\x1b[D", 19));
}

TEST(PromptClicks, ClickReports) {
    // Absolute rows count on the screen: the prompt sits on its last row.
    ClickFixture absolute;
    absolute.feed(std::string(8, '\n'));
    absolute.feed("\x1b]133;A;click_events=1\x07$ ").feed(kOneLine);
    ASSERT_GT(absolute.top(), 0);
    EXPECT_EQ(absolute.click(0, 5), "\x1b[<0;1;6M");

    ClickFixture first;
    first.feed("\x1b]133;A;click_events=1\x07$ ").feed(kOneLine);
    EXPECT_EQ(first.click(0, 0), "\x1b[<0;1;1M");

    // Relative rows count from the latest prompt line above the click.
    ClickFixture relative;
    relative.feed(twoLines("click_events=2"));
    EXPECT_EQ(relative.click(3, 0), "\x1b[<0;4;0M");
    EXPECT_EQ(relative.click(3, 1), "\x1b[<0;4;0M");

    ClickFixture noSecondary;  // a second line without a prompt of its own
    noSecondary.feed("\x1b]133;A;click_events=2\x07$ \x1b]133;B\x07" "ab\r\ncd");
    EXPECT_EQ(noSecondary.click(1, 1), "\x1b[<0;2;1M");
}

}  // namespace
}  // namespace tervix
