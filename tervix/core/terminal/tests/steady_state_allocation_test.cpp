// Once a terminal's scrollback is full and its styles are interned, feeding
// it the output programs write all day allocates nothing: lines are reused
// from the ring, attributes come from the arena, parameters from fixed
// collectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// The generators append whole lines or words until they pass this size, so a corpus can be
// slightly longer and its last chunk is shorter than the rest.
constexpr std::size_t kCorpusBytes = 1 << 20;
constexpr std::size_t kChunk = 64 << 10;

// Lines are at most about 70 bytes, so one pass gives over ten thousand of them, far more than the
// 1060 the ring in the test can hold.
std::string plainText() {
    std::string s;
    for (std::size_t line = 0; s.size() < kCorpusBytes; ++line) {
        s += "2026-12-15T10:" + std::to_string(line % 60) + ":00Z INFO worker " +
             std::to_string(line % 17) + " finished task " + std::to_string(line * 7919) + " in " +
             std::to_string(line % 1000) + " ms\r\n";
    }
    return s;
}

// Every number in the sequences comes from a remainder, so the set of styles is finite and one
// pass can intern it. Each sixth word resets the attributes, which keeps them from piling up
// across groups.
std::string sgrHeavyText() {
    std::string s;
    for (std::size_t word = 0; s.size() < kCorpusBytes; ++word) {
        switch (word % 6) {
            case 0:
                s += "\x1b[1;3" + std::to_string(word % 8) + "m";
                break;
            case 1:
                s += "\x1b[38;5;" + std::to_string(word % 256) + "m";
                break;
            case 2:
                s += "\x1b[38:2::" + std::to_string(word % 7 * 30) + ":80:200m";
                break;
            case 3:
                s += "\x1b[48;2;10;20;" + std::to_string(word % 5 * 50) + "m";
                break;
            case 4:
                s += "\x1b[4:3m\x1b[58;5;" + std::to_string(word % 16) + "m";
                break;
            default:
                s += "\x1b[m";
                break;
        }
        s += "word" + std::to_string(word % 100) + " ";
        // A break follows words 11, 23 and so on. For these word % 6 is 5, so the attributes were
        // just reset and the line feed runs with the default style.
        if (word % 12 == 11) s += "\r\n";
    }
    return s;
}

// Each line is three bytes, one digit and two controls, so a pass scrolls about 350,000 times and
// the cost of a new line dominates.
std::string lineFeedHeavyText() {
    std::string s;
    for (std::size_t line = 0; s.size() < kCorpusBytes; ++line) {
        s += std::to_string(line % 10);
        s += line % 4 == 0 ? "\r\n" : "\n\r";
    }
    return s;
}

// Discards replies, so the host adds no allocations of its own to the count.
class NullHost : public TerminalDelegate {
  public:
    void send(Terminal&, std::span<const std::uint8_t>) override {}
};

void feedInChunks(Terminal& terminal, const std::string& corpus) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(corpus.data());
    for (std::size_t at = 0; at < corpus.size(); at += kChunk)
        terminal.feedWithLock({bytes + at, std::min(kChunk, corpus.size() - at)});
}

TEST(SteadyStateAllocations, FeedingCommonOutputAllocatesNothing) {
    struct Corpus {
        const char* name;
        std::string text;
    };
    // All the text is built before any counting starts, so its own allocations stay outside the
    // measured window.
    const std::vector<Corpus> corpora = {
        {"plain text", plainText()},
        {"SGR-heavy text", sgrHeavyText()},
        {"line-feed-heavy text", lineFeedHeavyText()},
    };
    for (const Corpus& corpus : corpora) {
        SCOPED_TRACE(corpus.name);
        TerminalOptions options;
        options.cols = 200;
        options.rows = 60;
        options.scrollback = 1000;
        auto host = std::make_shared<NullHost>();
        Terminal terminal(host, options);
        // The first pass fills the scrollback and interns every style.
        feedInChunks(terminal, corpus.text);
        // Only the difference across the second pass counts; setup and the first pass have already
        // allocated what they need.
        const std::uint64_t before = bench::allocations();
        feedInChunks(terminal, corpus.text);
        EXPECT_EQ(bench::allocations() - before, 0u);
    }
}

TEST(SteadyStateAllocations, ASelectionFollowingAScrollRegionAllocatesNothing) {
    TerminalOptions options;
    options.cols = 80;
    options.rows = 24;
    options.scrollback = 1000;
    auto host = std::make_shared<NullHost>();
    Terminal terminal(host, options);
    SelectionService selection(terminal, true);
    const auto feed = [&](std::string_view text) {
        terminal.feedWithLock({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    // Rows 2 to 21 scroll in place; the cursor sits on the region's last row.
    feed("\x1b[2;21r\x1b[21;1H");
    int top = 0;
    {
        std::lock_guard lock(terminal.terminalLock());
        // Taken once and used again at the end: the region starts below the top row, so its
        // scrolls add nothing to the scrollback and this base stays the same.
        top = terminal.buffer().yBase();
        selection.setSelection({2, top + 15}, {10, top + 15});
    }
    // One line feed runs outside the measured window, so work done only on the first scroll is not
    // counted. It moves the selection from top + 15 to top + 14.
    feed("\n");
    const std::uint64_t before = bench::allocations();
    feed("\n\n\n\n\n");
    EXPECT_EQ(bench::allocations() - before, 0u);
    std::lock_guard lock(terminal.terminalLock());
    ASSERT_TRUE(selection.active());
    // Five more line feeds lead from 14 to 9, which shows that the measured feed really moved the
    // selection.
    EXPECT_EQ(selection.start(), (Position{2, top + 9}));
}

}  // namespace
}  // namespace tervix
