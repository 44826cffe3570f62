// A terminal with everything the input components need of a view: the
// bytes they send (to the program and to the host), frames requested, and
// a grid of 10 x 20 point cells.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/view/input/input_host.h"

namespace tervix::view::testing {

// Gives the input components a real terminal and selection service but no window. Whatever they
// send is kept in one of three lists: the terminal's own output in the recorder, input for the
// program in inputs, and bytes for the host in delegateSends. Tests feed output through feed() and
// change metrics or policy directly; both are returned afresh at each call, so a change counts
// from the next event on.
class ReplyRecorder : public TerminalDelegate {
  public:
    std::vector<std::string> replies;
    void send(Terminal&, std::span<const std::uint8_t> data) override {
        replies.emplace_back(data.begin(), data.end());
    }
};

inline TerminalOptions gridOptions(int cols, int rows, int scrollback = 500) {
    return testing_support::sized(cols, rows, scrollback);
}

class TestInputHost : public InputViewHost {
  public:
    explicit TestInputHost(int cols = 80, int rows = 24, int scrollback = 500)
        : recorder(std::make_shared<ReplyRecorder>()),
          term(std::make_unique<Terminal>(recorder, gridOptions(cols, rows, scrollback))),
          sel(std::make_unique<SelectionService>(*term, true)) {
        // The view exactly fits the grid: 80 x 24 cells make 800 x 480 points.
        metrics.cellWidth = 10;
        metrics.cellHeight = 20;
        metrics.viewWidth = 10.0 * cols;
        metrics.viewHeight = 20.0 * rows;
        metrics.scale = 1;
    }
    // The selection service was built on the terminal, so it must go first.
    ~TestInputHost() override { sel.reset(); }

    Terminal& terminal() override { return *term; }
    SelectionService& selection() override { return *sel; }
    void sendInput(std::span<const std::uint8_t> bytes) override {
        inputs.emplace_back(bytes.begin(), bytes.end());
    }
    void sendToDelegate(std::span<const std::uint8_t> bytes) override {
        delegateSends.emplace_back(bytes.begin(), bytes.end());
    }
    void requestFrame() override { ++frames; }
    std::optional<CellMetrics> cellMetrics() const override { return metrics; }
    BidiHostPolicy bidiHostPolicy() const override { return policy; }

    void feed(const std::string& text) {
        term->feedWithLock(std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size()));
    }
    // Everything the program received from the view, joined.
    std::string sent() const {
        std::string all;
        for (const auto& s : inputs)
            all += s;
        return all;
    }
    // Empties the three lists but leaves the frame count and the terminal's state alone.
    void clear() {
        inputs.clear();
        delegateSends.clear();
        recorder->replies.clear();
    }
    // Terminal replies and reports (the terminal delegate's send).
    std::vector<std::string>& replies() { return recorder->replies; }

    // This order matters: the terminal is built with the recorder, and the selection service with
    // the terminal.
    std::shared_ptr<ReplyRecorder> recorder;
    std::unique_ptr<Terminal> term;
    std::unique_ptr<SelectionService> sel;
    std::vector<std::string> inputs;
    std::vector<std::string> delegateSends;
    int frames = 0;
    CellMetrics metrics;
    BidiHostPolicy policy = BidiHostPolicy::respectTerminal;
};

}  // namespace tervix::view::testing
