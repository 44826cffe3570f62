// A terminal with a recording host, for tests that feed bytes and read the
// screen, cursor and replies back.
#pragma once

#include "tervix/core/tests/screen_rows.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tervix/core/terminal/terminal.h"

namespace tervix::testing_support {

class RecordingDelegate : public TerminalDelegate {
  public:
    std::vector<std::string> replies;
    int bells = 0;
    int mouseModeChanges = 0;
    int bufferActivations = 0;

    void send(Terminal&, std::span<const std::uint8_t> data) override {
        replies.emplace_back(data.begin(), data.end());
    }
    void bell(Terminal&) override { ++bells; }
    void mouseModeChanged(Terminal&) override { ++mouseModeChanges; }
    void bufferActivated(Terminal&) override { ++bufferActivations; }
};

// Counts scroll notifications, which only a subclass sees.
class CountingTerminal : public Terminal {
  public:
    using Terminal::Terminal;
    int scrollNotifications = 0;
    void scrollPositionChanged() override { ++scrollNotifications; }
};

#ifdef TERVIX_CORE_TEST_FIXTURES
// A file of tests/fixtures, such as bytes a real program wrote.
inline std::string fixtureBytes(const std::string& name) {
    std::ifstream in(std::string(TERVIX_CORE_TEST_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
#endif

inline TerminalOptions sized(int cols, int rows, int scrollback = 100) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollback;
    return options;
}

struct TerminalFixture {
    std::shared_ptr<RecordingDelegate> host = std::make_shared<RecordingDelegate>();
    std::unique_ptr<CountingTerminal> terminal;

    explicit TerminalFixture(const TerminalOptions& options = sized(80, 25))
        : terminal(std::make_unique<CountingTerminal>(host, options)) {}

    Terminal& t() { return *terminal; }

    TerminalFixture& feed(const std::string& bytes) {
        terminal->feedWithLock(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        return *this;
    }

    // Visible rows, trailing blanks removed, joined by '|'; trailing empty
    // rows dropped.
    std::string screen() {
        std::vector<std::string> rows;
        for (int r = 0; r < terminal->rows(); ++r)
            rows.push_back(terminal->rowText(r));
        return joinRows(std::move(rows));
    }

    // Every line of the ring (scrollback first), the same way.
    std::string allLines() {
        Buffer& b = terminal->buffer();
        std::vector<std::string> rows;
        for (int i = 0; i < b.lines().count(); ++i) {
            std::string text = b.lines()[i].translateToString(true);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
                text.pop_back();
            for (char& c : text)
                if (c == '\0') c = ' ';
            rows.push_back(text);
        }
        std::string out;
        for (std::size_t i = 0; i < rows.size(); ++i)
            out += (i ? "|" : "") + rows[i];
        return out;
    }

    std::pair<int, int> cursor() { return {terminal->buffer().y(), terminal->buffer().x()}; }

    // A screen row cell by cell, separated by "|": the cell's text, ">" for
    // the trailing half of a wide character, "_" for a blank; trailing blanks
    // left out.
    std::string cells(int row) {
        Buffer& b = terminal->buffer();
        const BufferLine& line = b.lines()[b.yBase() + row];
        const CellArena& arena = *b.cellArena();
        std::vector<std::string> parts;
        for (int x = 0; x < line.count(); ++x) {
            const PackedCell cell = line.cells()[x];
            if (cell.isWideTrailing()) {
                parts.emplace_back(">");
            } else if (cell.tag() >= PackedCell::tagPaletteBlank ||
                       (cell.tag() == PackedCell::tagScalar && cell.content() == 0)) {
                parts.emplace_back("_");
            } else {
                parts.push_back(arena.text(cell));
            }
        }
        while (!parts.empty() && parts.back() == "_")
            parts.pop_back();
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i)
            out += (i ? "|" : "") + parts[i];
        return out;
    }
};

}  // namespace tervix::testing_support
