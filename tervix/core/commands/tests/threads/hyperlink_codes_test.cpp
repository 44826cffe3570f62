// Hyperlink payload codes are 16-bit and shared by the process: terminals
// give back the codes their cells no longer use, so links keep working after
// 65,535 of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tervix/core/output/hyperlink_payload.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

std::string uriOf(int n) {
    return "https://example.invalid/" + std::to_string(n);
}

// Link n on a line of its own, its text the number.
std::string linkLine(int n) {
    return "\x1b]8;;" + uriOf(n) + "\x1b\\" + std::to_string(n) + "\x1b]8;;\x1b\\\r\n";
}

// Every digit of the line must carry the link its number names. Empty when
// it does; a blank line passes.
std::string checkLinkLine(const Terminal& t, const BufferLine& line) {
    std::string digits;
    for (int c = 0; c < line.count() && line[c].code >= '0' && line[c].code <= '9'; ++c)
        digits += static_cast<char>(line[c].code);
    for (int c = 0; c < static_cast<int>(digits.size()); ++c) {
        const auto text = t.stringPayload({line.cells()[c], line.arena().get()});
        const auto uri = text ? parseHyperlinkPayload(*text) : std::nullopt;
        if (uri != "https://example.invalid/" + digits) {
            return "link " + digits + " reads " + uri.value_or("nothing") + " at column " +
                   std::to_string(c);
        }
    }
    return {};
}

std::string checkAllLines(Terminal& t) {
    return t.terminalLock().withLock([&]() -> std::string {
        Buffer& b = t.buffer();
        for (int k = 0; k < b.lines().count(); ++k) {
            if (auto failure = checkLinkLine(t, b.lines()[k]); !failure.empty()) return failure;
        }
        return {};
    });
}

std::string checkLastLine(Terminal& t) {
    return t.terminalLock().withLock([&] {
        Buffer& b = t.buffer();
        return checkLinkLine(t, b.lines()[b.yBase() + b.y() - 1]);
    });
}

// Tests that use up the process's codes run in a child, so that the other
// tests see a table with fresh codes. The body returns a failure text.
void inChildProcess(const std::function<std::string()>& body) {
    EXPECT_EXIT(
        {
            const std::string failure = body();
            if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HyperlinkCodesDeathTest, SeventyThousandLinksAcrossTerminalsAllResolve) {
    inChildProcess([]() -> std::string {
        std::vector<std::unique_ptr<TerminalFixture>> panes;
        for (int i = 0; i < 5; ++i)
            panes.push_back(std::make_unique<TerminalFixture>(sized(30, 6, 40)));
        for (int n = 0; n < 70000; ++n) {
            TerminalFixture& f = *panes[static_cast<std::size_t>(n % 5)];
            f.feed(linkLine(n));
            if (auto failure = checkLastLine(f.t()); !failure.empty()) return failure;
            if (n % 7000 != 6999) continue;
            for (auto& pane : panes) {
                if (auto failure = checkAllLines(pane->t()); !failure.empty()) return failure;
            }
        }
        for (auto& pane : panes) {
            if (pane->t().payloadCodes().size() > 3000)
                return "a terminal kept " + std::to_string(pane->t().payloadCodes().size());
        }
        return {};
    });
}

TEST(HyperlinkCodesDeathTest, IdleTerminalGivesBackItsCodesWhenTheTableRunsOut) {
    inChildProcess([]() -> std::string {
        // Everything the process has not handed out goes to two terminals
        // whose lines keep their links; then `idle` drops all of its lines.
        TerminalFixture idle(sized(20, 5, 40000));
        TerminalFixture busy(sized(20, 5, 40000));
        int n = 0;
        for (; n < 35000; ++n)
            idle.feed(linkLine(n));
        // A full reset drops every line; the link left open has no cell.
        idle.feed(
            "\x1b"
            "c\x1b]8;;https://example.invalid/open\x1b\\o\r\x1b[K");
        const std::size_t idleCodes = idle.t().payloadCodes().size();
        if (idleCodes < 30000) return "the idle terminal swept early";
        const std::uint64_t exhaustions = TinyAtom::exhaustionCount();
        for (; TinyAtom::exhaustionCount() == exhaustions; ++n) {
            busy.feed(linkLine(n));
            if (auto failure = checkLastLine(busy.t()); !failure.empty()) return failure;
            if (n > 100000) return "the table never ran out";
        }
        // The link that found the table full still got a code, from the
        // idle terminal, which kept only its open link's.
        if (idle.t().payloadCodes().size() != 1) return "the idle terminal kept its codes";
        idle.feed("pen");
        const auto open = idle.t().terminalLock().withLock([&] {
            const BufferLine& line = idle.t().buffer().lines()[0];
            return idle.t().stringPayload({line.cells()[2], line.arena().get()});
        });
        if (open != ";https://example.invalid/open") return "the open link lost its code";
        for (int more = 0; more < 1000; ++more, ++n) {
            busy.feed(linkLine(n));
            if (auto failure = checkLastLine(busy.t()); !failure.empty()) return failure;
        }
        return checkAllLines(busy.t());
    });
}

TEST(HyperlinkCodesDeathTest, BusyTerminalGivesBackItsCodesAtItsNextFeed) {
    inChildProcess([]() -> std::string {
        TerminalFixture held(sized(20, 5, 0));
        TerminalFixture other(sized(20, 5, 0));
        // `held` makes a few hundred links that scroll away; nothing else
        // is left in the table.
        for (int n = 0; n < 500; ++n)
            held.feed(linkLine(n));
        std::vector<std::uint16_t> rest;
        while (const auto atom = TinyAtom::lookup("filler"))
            rest.push_back(atom->code);

        // While another thread holds its lock, `held` cannot be swept.
        std::promise<void> locked;
        std::promise<void> done;
        std::thread holder([&] {
            held.t().terminalLock().lock();
            locked.set_value();
            done.get_future().wait();
            held.t().terminalLock().unlock();
        });
        locked.get_future().wait();
        other.feed(linkLine(1000));
        const bool linked = checkLastLine(other.t()).empty();
        done.set_value();
        holder.join();
        if (linked) return "a code appeared from nowhere";

        held.feed("x");
        if (held.t().payloadCodes().size() > 10) return "the busy terminal kept its codes";
        other.feed(linkLine(1001));
        return checkLastLine(other.t());
    });
}

TEST(HyperlinkCodesDeathTest, TerminalsOnSeveralThreadsShareAScarceTable) {
    inChildProcess([]() -> std::string {
        // Only 2,000 codes are left for four terminals making 5,000 links
        // each on their own threads, so they run out and sweep each other.
        // No cell may ever name another link; a link whose lookup meets
        // only busy terminals may go without (they give back at their next
        // feed), which must stay rare.
        std::vector<std::uint16_t> kept;
        while (const auto atom = TinyAtom::lookup("kept"))
            kept.push_back(atom->code);
        TinyAtom::release(std::span<const std::uint16_t>(kept).first(2000));
        std::vector<std::unique_ptr<TerminalFixture>> panes;
        for (int i = 0; i < 4; ++i)
            panes.push_back(std::make_unique<TerminalFixture>(sized(20, 5, 0)));
        std::vector<std::string> failures(panes.size());
        std::vector<int> missing(panes.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < panes.size(); ++i) {
            threads.emplace_back([&, i] {
                Terminal& t = panes[i]->t();
                for (int n = 0; n < 5000 && failures[i].empty(); ++n) {
                    panes[i]->feed(linkLine(n));
                    t.terminalLock().withLock([&] {
                        Buffer& b = t.buffer();
                        const BufferLine& line = b.lines()[b.yBase() + b.y() - 1];
                        const auto text = t.stringPayload({line.cells()[0], line.arena().get()});
                        if (!text) {
                            ++missing[i];
                        } else if (parseHyperlinkPayload(*text) != uriOf(n)) {
                            failures[i] = "link " + std::to_string(n) + " reads " + *text;
                        }
                    });
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (std::size_t i = 0; i < panes.size(); ++i) {
            if (!failures[i].empty()) return failures[i];
            if (missing[i] > 50) return std::to_string(missing[i]) + " links went without";
        }
        return {};
    });
}

TEST(HyperlinkCodesTest, TerminalGivesBackCodesNoCellShows) {
    TerminalFixture f(sized(10, 3, 0));
    Terminal& t = f.t();
    f.feed("\x1b]8;;https://example.invalid/kept\x1b\\kept\x1b]8;;\x1b\\\r\n");
    // Far more links than a terminal keeps between sweeps, each overwriting
    // the one before on the second row.
    for (int n = 0; n < 4500; ++n)
        f.feed("\x1b[2H\x1b]8;;" + uriOf(n) + "\x1b\\" + std::to_string(n) + "\x1b]8;;\x1b\\");

    t.terminalLock().withLock([&] {
        EXPECT_LT(t.payloadCodes().size(), 1100u);
        Buffer& b = t.buffer();
        const auto uriAt = [&](int row, int col) {
            const BufferLine& line = b.lines()[b.yBase() + row];
            const auto text = t.stringPayload({line.cells()[col], line.arena().get()});
            return text ? parseHyperlinkPayload(*text) : std::nullopt;
        };
        EXPECT_EQ(uriAt(0, 3), "https://example.invalid/kept");
        EXPECT_EQ(uriAt(1, 3), uriOf(4499));
    });
}

}  // namespace
}  // namespace tervix
