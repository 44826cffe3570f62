// A terminal whose host records every notification the mode, screen and
// host-report commands send, for tests that check them from outside.
#pragma once

#include "tervix/core/tests/screen_rows.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix::testing_support {

// Counters and lists start empty and only grow, so a test checks how often and in what order the
// host was told, not just the last value.
class ModesHost : public RecordingDelegate {
  public:
    int cursorShows = 0;
    int cursorHides = 0;
    int sizeChanges = 0;
    std::vector<std::optional<int>> colorChanges;
    std::vector<bool> synchronizedOutputChanges;
    int foregroundCalls = 0;
    std::vector<std::optional<Color>> cursorColors;
    // What the terminal hears when it asks for the cell size; empty until a test sets it.
    std::optional<CellPixelSize> cellSize;

    void showCursor(Terminal&) override { ++cursorShows; }
    void hideCursor(Terminal&) override { ++cursorHides; }
    void sizeChanged(Terminal&) override { ++sizeChanges; }
    void colorChanged(Terminal&, std::optional<int> idx) override { colorChanges.push_back(idx); }
    void synchronizedOutputChanged(Terminal&, bool active) override {
        synchronizedOutputChanges.push_back(active);
    }
    void setForegroundColor(Terminal& source, Color color) override {
        ++foregroundCalls;
        // Passing the call on keeps the base class behaviour, so recording changes nothing else.
        RecordingDelegate::setForegroundColor(source, color);
    }
    void setCursorColor(Terminal& source, std::optional<Color> color) override {
        cursorColors.push_back(color);
        RecordingDelegate::setCursorColor(source, color);
    }
    std::optional<CellPixelSize> cellSizeInPixels(Terminal&) override { return cellSize; }
};

struct ModesFixture {
    // Must stay declared before terminal: members are initialised in declaration order, and the
    // terminal's constructor is given this host.
    std::shared_ptr<ModesHost> host = std::make_shared<ModesHost>();
    Terminal terminal;

    explicit ModesFixture(const TerminalOptions& options = sized(20, 6))
        : terminal(host, options) {}

    Terminal& t() { return terminal; }

    ModesFixture& feed(const std::string& bytes) {
        // The span takes its length from the string, so a NUL byte inside the input is fed like
        // any other. Returning the fixture lets calls be chained.
        terminal.feedWithLock(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        return *this;
    }

    // Every reply since the last call, joined, then forgotten.
    std::string takeReplies() {
        std::string all;
        for (const std::string& r : host->replies)
            all += r;
        // Clearing here means a test can discard the replies to its setup and then compare only
        // what the next step sends.
        host->replies.clear();
        return all;
    }

    // Visible rows, trailing blanks removed, joined by '|'; trailing empty
    // rows dropped.
    std::string screen() {
        std::vector<std::string> rows;
        for (int r = 0; r < terminal.rows(); ++r)
            rows.push_back(terminal.rowText(r));
        // Only empty rows at the end are dropped; one between two texts stays, as in "a||b".
        return joinRows(std::move(rows));
    }

    // The row comes first and the column second, the reverse of the usual x, y order.
    std::pair<int, int> cursor() { return {terminal.buffer().y(), terminal.buffer().x()}; }
};

}  // namespace tervix::testing_support
