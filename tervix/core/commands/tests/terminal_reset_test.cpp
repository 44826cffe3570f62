#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tervix/core/tests/modes_test_host.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;
using testing_support::sized;
using testing_support::TerminalFixture;

TEST(TerminalReset, FullResetReturnsToTheInitialState) {
    TerminalFixture f(sized(20, 6, 50));
    Terminal& t = f.t();
    f.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh");
    f.feed("\x1b[2;4r\x1b[?6h\x1b[?7l\x1b[4h\x1b[20h\x1b G\x1b(0\x1b[?69h\x1b[3;5s\x1b[3g");
    ASSERT_GT(t.buffer().yBase(), 0);
    const int bufferActivations = f.host->bufferActivations;
    f.feed(
        "\x1b"
        "c");
    EXPECT_EQ(f.screen(), "");
    EXPECT_EQ(f.allLines(), "|||||");
    EXPECT_EQ(f.cursor(), std::make_pair(0, 0));
    EXPECT_EQ(t.buffer().yBase(), 0);
    EXPECT_EQ(t.buffer().scrollTop(), 0);
    EXPECT_EQ(t.buffer().scrollBottom(), 5);
    EXPECT_EQ(t.buffer().marginLeft(), 0);
    EXPECT_EQ(t.buffer().marginRight(), 19);
    EXPECT_FALSE(t.modes().originMode());
    EXPECT_FALSE(t.modes().marginMode());
    EXPECT_TRUE(t.modes().wraparound());
    EXPECT_FALSE(t.modes().insertMode());
    EXPECT_FALSE(t.modes().lineFeedMode());
    EXPECT_FALSE(t.modes().send8bit());
    EXPECT_EQ(t.charset(), nullptr);
    EXPECT_TRUE(t.buffer().tabStops[8]);
    EXPECT_EQ(f.host->bufferActivations, bufferActivations + 1);
    // The terminal works normally afterwards, and the rest of the chunk
    // after ESC c is parsed from the reset state.
    f.feed(
        "\x1b[31;1Hx\x1b"
        "cafter");
    EXPECT_EQ(f.screen(), "after");
}

TEST(TerminalReset, FullResetShowsTheCursorAndKeepsTheSize) {
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        ModesFixture f(sized(30, 8));
        f.feed(hidden ? "\x1b[?25l" : "\x1b[?25h");
        const int shows = f.host->cursorShows;
        f.feed(
            "\x1b"
            "c");
        EXPECT_FALSE(f.t().modes().cursorHidden());
        // The host hears of it only when the cursor comes back.
        EXPECT_EQ(f.host->cursorShows, shows + (hidden ? 1 : 0));
        EXPECT_EQ(f.t().cols(), 30);
        EXPECT_EQ(f.t().rows(), 8);
    }
}

// What a program can ask of a terminal's modes and settings, on the normal
// screen and then on the alternate one: after a full reset every answer is
// a new terminal's. Each entry is a query and what it asks, for the
// failure message.
std::vector<std::pair<std::string, std::string>> stateQueries() {
    std::vector<std::pair<std::string, std::string>> queries;
    for (const DecPrivateMode& row : Terminal::decPrivateModeTable()) {
        // DECCOLM reports the width, which a full reset keeps.
        if (row.number == 3) continue;
        const std::string n = std::to_string(row.number);
        queries.emplace_back("\x1b[?" + n + "$p", "DECRQM ?" + n);
    }
    for (int mode : {2, 3, 4, 8, 12, 20})
        queries.emplace_back("\x1b[" + std::to_string(mode) + "$p",
                             "DECRQM " + std::to_string(mode));
    for (const char* setting : {"r", "s", "m", "\"p"})
        queries.emplace_back(std::string("\x1bP$q") + setting + "\x1b\\",
                             std::string("DECRQSS ") + setting);
    queries.emplace_back("\x1b[?u", "kitty keyboard flags");
    queries.emplace_back("\x1b[6n", "cursor position");
    return queries;
}

struct ProbedState {
    std::vector<std::string> answers;
    std::string normalScreen;
    std::string alternateScreen;
};

ProbedState probe(ModesFixture& f) {
    ProbedState state;
    const auto queries = stateQueries();
    for (std::string* screen : {&state.normalScreen, &state.alternateScreen}) {
        for (const auto& query : queries) {
            f.takeReplies();
            f.feed(query.first);
            state.answers.push_back(f.takeReplies());
        }
        *screen = f.screen();
        // To the alternate screen, and back to what it saved there.
        f.feed("\x1b[?47h\0338");
    }
    return state;
}

TEST(TerminalReset, FullResetLeavesEveryModeAsANewTerminalHasIt) {
    std::vector<std::string> settings;
    for (const DecPrivateMode& row : Terminal::decPrivateModeTable()) {
        // DECCOLM resizes; a full reset keeps the size.
        if (row.number == 3) continue;
        for (const char* change : {"h", "l"})
            settings.push_back("\x1b[?" + std::to_string(row.number) + change);
    }
    for (int mode : {4, 8, 20}) {
        for (const char* change : {"h", "l"})
            settings.push_back("\x1b[" + std::to_string(mode) + change);
    }
    const std::vector<std::string> more = {
        // Reverse wraparound needs autowrap, which is on at the start.
        "\x1b[?7h\x1b[?45h",
        "\x1b[?1006h\x1b[?1003h\x1b[?1004h\x1b[?4h",
        "\x1b[?6h\x1b[?69h\x1b[3;9s\x1b[2;5r\x1b[31;44m",
        "\x1b[>5u\x1b[?2004h\x1b[?1049h\x1b[>3u",
        // The alternate screen's rows, regions, margins and saved cursor.
        "\x1b[?1049hALT\x1b[2;4r\x1b[?69h\x1b[4;7s\x1b[?45h\0337\x1b[?1049l",
        "\x1b[?47h\x1b[2;4r\x1b[?6h\0337",
        "\x1b[62;1\"p\x1b G",
    };
    settings.insert(settings.end(), more.begin(), more.end());

    ModesFixture fresh;
    const ProbedState expected = probe(fresh);
    const auto queries = stateQueries();
    for (const std::string& setting : settings) {
        SCOPED_TRACE("after " + setting.substr(1));
        ModesFixture f;
        f.feed("a\r\nb\r\n" + setting +
               "\x1b"
               "c");
        const ProbedState got = probe(f);
        ASSERT_EQ(got.answers.size(), expected.answers.size());
        for (std::size_t i = 0; i < got.answers.size(); ++i)
            EXPECT_EQ(got.answers[i], expected.answers[i])
                << queries[i % queries.size()].second
                << (i < queries.size() ? " on the normal screen" : " on the alternate screen");
        EXPECT_EQ(got.normalScreen, expected.normalScreen);
        EXPECT_EQ(got.alternateScreen, expected.alternateScreen);
    }
}

// Reverse wraparound left on by a full reset let BS take back a pending
// wrap: Q landed in column 40, not 39.
TEST(TerminalReset, FullResetEndsReverseWraparound) {
    ModesFixture f(sized(40, 4));
    f.feed(
        "\x1b[?45h\x1b"
        "c\x1b[1;40HZ\bQ");
    EXPECT_EQ(f.screen(), std::string(38, ' ') + "QZ");
    f.takeReplies();
    f.feed("\x1b[?45$p");
    EXPECT_EQ(f.takeReplies(), "\x1b[?45;2$y");
}

TEST(TerminalReset, CharacterSetLevels) {
    TerminalFixture f;
    Terminal& t = f.t();
    const CharSet* graphics = CharSets::forDesignation('0');
    t.setgCharset(2, graphics);
    t.setgLevel(2);
    EXPECT_EQ(t.charset(), graphics);
    t.setgLevel(7);
    EXPECT_EQ(t.charset(), nullptr);
    t.setgCharset(7, graphics);  // ignored
    t.setgLevel(0);
    EXPECT_EQ(t.charset(), nullptr);
    f.feed("\x1b*0\x1bnq");  // G2 designated, LS2
    EXPECT_EQ(f.screen(), "\xe2\x94\x80");
}

}  // namespace
}  // namespace tervix
