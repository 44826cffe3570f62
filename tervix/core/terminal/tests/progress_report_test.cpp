/*
 * Checks OSC 9;4 progress reports at three depths: the payload parser alone, the terminal's
 * handler called directly, and whole escape sequences fed as bytes. The parser is judged by the
 * optional it returns, where nullopt means rejected. The other two are judged by what a recording
 * host collects, which also shows that a rejected payload does not reach the host and that
 * accepted ones arrive in order.
 */
#include "tervix/core/terminal/progress_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::RecordingDelegate;
using testing_support::sized;
using State = ProgressReportState;

// Returns an optional so that accepted and rejected payloads fit the same table column.
std::optional<ProgressReport> report(State state, std::optional<std::uint8_t> progress) {
    return ProgressReport{state, progress};
}

TEST(ProgressReport, Payloads) {
    struct Case {
        std::string payload;
        std::optional<ProgressReport> expected;
    };
    // Accepted numbers span signed 64-bit and are clamped to 0..100: 250 and 9223372036854775807
    // give 100, -5 gives 0, but 9223372036854775808 is one too large and rejects the payload. A
    // missing number means 0 for set and stays absent for error and pause. Remove ignores whatever
    // follows its state.
    const std::vector<Case> cases = {
        {"4;1;50", report(State::set, 50)},
        {"4;1", report(State::set, 0)},
        {"4;1;", report(State::set, 0)},
        {"4;1;250", report(State::set, 100)},
        {"4;1;-5", report(State::set, 0)},
        {"4;1;+7", report(State::set, 7)},
        {"4;1;007", report(State::set, 7)},
        {"4;2", report(State::error, std::nullopt)},
        {"4;2;", report(State::error, std::nullopt)},
        {"4;2;60", report(State::error, 60)},
        {"4;3;40", report(State::indeterminate, 40)},
        {"4;4", report(State::pause, std::nullopt)},
        {"4;0;77", report(State::remove, std::nullopt)},
        {"4;0;junk", report(State::remove, std::nullopt)},
        {"4;1;30;x", report(State::set, 30)},
        {"4;1;9223372036854775807", report(State::set, 100)},
        {"4;1;-9223372036854775808", report(State::set, 0)},
        {"4;1;9223372036854775808", std::nullopt},
        {"4;1;99999999999999999999", std::nullopt},
        {"4;1;x", std::nullopt},
        {"4;1;5x", std::nullopt},
        {"4;1; 5", std::nullopt},
        {"4;1;-", std::nullopt},
        {"4;1;+-5", std::nullopt},
        {"4;5", std::nullopt},
        {"4;12;3", std::nullopt},
        {"4;;50", std::nullopt},
        {"4;a", std::nullopt},
        {"4;", std::nullopt},
        {"4", std::nullopt},
        {"", std::nullopt},
        {"3;1;50", std::nullopt},
        {"04;1;50", std::nullopt},
        {"4;1;5\xc3\xa9", std::nullopt},
        {"\xc3\xa9;4;1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseProgressReport(c.payload), c.expected) << c.payload;
}

class ProgressHost : public RecordingDelegate {
  public:
    std::vector<ProgressReport> reports;
    void progressReport(Terminal&, const ProgressReport& r) override { reports.push_back(r); }
};

TEST(ProgressReport, ReachesTheHost) {
    auto host = std::make_shared<ProgressHost>();
    Terminal t(host, sized(20, 5));
    // The handler runs with the terminal's lock held. Its result tells whether the payload was
    // accepted: state 9 gives false and adds no report.
    t.terminalLock().withLock([&] {
        EXPECT_TRUE(t.handleProgressReport("4;1;42"));
        EXPECT_FALSE(t.handleProgressReport("4;9"));
        EXPECT_TRUE(t.handleProgressReport("4;0"));
    });
    EXPECT_EQ(host->reports, (std::vector<ProgressReport>{{State::set, 42}, {State::remove, {}}}));

    // Through the byte stream, with both terminators.
    host->reports.clear();
    // The first sequence ends in BEL, the other two in ST (ESC \). The malformed middle one must
    // not disturb the one after it.
    const std::string bytes = "\x1b]9;4;3;10\x07\x1b]9;4;x\x1b\\\x1b]9;4;2\x1b\\";
    t.feedWithLock(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(host->reports, (std::vector<ProgressReport>{{State::indeterminate, 10},
                                                          {State::error, std::nullopt}}));
    EXPECT_TRUE(host->replies.empty());
}

}  // namespace
}  // namespace tervix
