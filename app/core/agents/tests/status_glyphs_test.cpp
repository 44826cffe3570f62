// Logos, fallback symbols, dot sizes, tooltips and record order of the
// agent status glyphs.
#include <gtest/gtest.h>

#include "app/core/agents/status_glyphs.h"

namespace app {
namespace {

// Case, blanks and punctuation are dropped before the lookup, and the whole result must match:
// "co-dex!" becomes codex and is found, but a longer name that merely starts with a known one is
// not.
TEST(StatusGlyphs, AppNamesMapToLogosOnlyWhenTheyNormaliseToATableEntry) {
    using K = Program::Kind;
    struct Case {
        std::optional<std::string> app;
        std::optional<Program> program;
    };
    const Case cases[] = {
        {"Anthropic", Program(K::claude)},
        {"claude", Program(K::claude)},
        {"Claude Code", std::nullopt},  // claudecode
        {"GitHub", Program::tool("gh")},
        {"GitHub Copilot", Program::tool("copilot")},
        {"Doom Emacs", Program(K::emacs)},
        {"ZSH", Program(K::shell)},
        {"Gemini CLI", std::nullopt},  // geminicli
        {"co-dex!", Program(K::codex)},
        {"Π", std::nullopt},  // lower-cased to π, not "pi"
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app.value_or("(none)"));
        EXPECT_EQ(agentProgram(c.app), c.program);
    }
    // Letters beyond ASCII are lower-cased and kept with their accents; only the hyphen and the
    // space go.
    EXPECT_EQ(normalisedAppName("Ünï-Cödé 42"), "ünïcödé42");
}

// The kind is tried first and in any letter case, so a permission record shows the hand whether it
// is working or idle. The state decides only when the kind has no symbol of its own, and it must
// match exactly: "Blocked" falls through to the gear.
TEST(StatusGlyphs, FallbackSymbolByKindThenState) {
    struct Case {
        std::string state;
        std::optional<std::string> kind;
        std::string_view symbol;
    };
    const Case cases[] = {
        {"working", "PerMission", "hand.raised.fill"}, {"idle", "permission", "hand.raised.fill"},
        {"blocked", "build", "hammer.fill"},          {"working", "Test", "checklist"},
        {"blocked", "question", "exclamationmark"},    {"error", std::nullopt, "exclamationmark"},
        {"idle", std::nullopt, "gearshape.fill"},      {"Blocked", std::nullopt, "gearshape.fill"},
        {"sleeping", "auth", "gearshape.fill"},
    };
    for (const Case& c : cases) {
        ProgramStatus r;
        r.state = c.state;
        r.kind = c.kind;
        EXPECT_EQ(fallbackSymbol(r), c.symbol) << c.state << " " << c.kind.value_or("-");
    }
}

// State names are matched by exact spelling, so "Working" has no colour although "working" does.
TEST(StatusGlyphs, StateColoursAndTheUnknownState) {
    EXPECT_EQ(statusDotColour("working"), (Rgba{0.95, 0.74, 0.36, 1}));
    EXPECT_EQ(statusDotColour("blocked"), statusDotColour("error"));
    EXPECT_EQ(statusDotColour("done"), (Rgba{0.50, 0.78, 0.56, 1}));
    EXPECT_EQ(statusDotColour("idle"), (Rgba{0.57, 0.65, 0.68, 1}));
    EXPECT_EQ(statusDotColour("completed"), std::nullopt);
    EXPECT_EQ(statusDotColour("Working"), std::nullopt);
}

// The expected diameters fit 0.38 of the given size with a floor of 6: 40 gives 15.2, while 15
// would give 5.7 and is raised to 6.
TEST(StatusGlyphs, DotHasAFloorAndOverhangsTheCorner) {
    EXPECT_DOUBLE_EQ(statusDotGeometry(10).diameter, 6);
    EXPECT_DOUBLE_EQ(statusDotGeometry(40).diameter, 15.2);
    EXPECT_DOUBLE_EQ(statusDotGeometry(40).overhang, 3.2);
    EXPECT_DOUBLE_EQ(statusDotGeometry(15).diameter, 6);
}

// The name in front is the record's title, else the item's id, else the program name passed in.
// The row tooltip leaves the name out and shows the message in place of the state once there is
// one.
TEST(StatusGlyphs, TooltipsAndRowTooltips) {
    StatusItem item{"build", ProgramStatus{"working", std::nullopt, 40, std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(statusTooltip(item, "Shell"), "build: Working 40%");
    EXPECT_EQ(statusRowTooltip(item), "Working 40%");
    item.record.msg = "compiling";
    item.record.title = "Make";
    EXPECT_EQ(statusTooltip(item, "Shell"), "Make: Working 40% \u2014 compiling");
    EXPECT_EQ(statusRowTooltip(item), "compiling");
    StatusItem empty{"", ProgramStatus{"done", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(statusTooltip(empty, "Codex"), "Codex: Done");
}

// Case is ignored and digit runs compare as numbers, so A3 comes before a10, and a2x stays before
// A3 because 2 is less than 3.
TEST(StatusGlyphs, RecordsAreListedInFileManagerOrder) {
    PaneMeta meta;
    for (const char* id : {"a10", "A3", "a2", "b", "a2x"}) meta.statuses[id] = ProgramStatus{"idle"};
    std::vector<std::string> ids;
    for (const StatusItem& i : statusItems(meta)) ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a2", "a2x", "A3", "a10", "b"}));
}

}  // namespace
}  // namespace app
