// In-memory stand-ins for the stores' neighbours: a daemon link whose
// requests the test answers, and pane views that record what they are given
// or feed a headless terminal.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/client/daemon_link.h"
#include "app/core/panes/history_replay.h"
#include "app/core/panes/pane_terminal.h"
#include "support/json/writer.h"
#include "tervix/core/terminal/terminal.h"
#include "tools/screen_text.h"

namespace app::testing {

class FakeDaemonLink : public DaemonLink {
  public:
    struct Pending {
        JSONValue::Object body;
        ReplyHandler handler;
    };

    void request(JSONValue::Object body, ReplyHandler handler) override {
        requests.push_back(Pending{std::move(body), std::move(handler)});
    }
    void snapshot(SnapshotHandler handler) override {
        ++snapshotRequests;
        snapshots.push_back(std::move(handler));
    }
    void send(const Msg& message) override { sent.push_back(message); }
    void resumeOutput() override { ++resumed; }

    // Answers the oldest request.
    void answer(Result<Msg> reply) {
        Pending p = std::move(requests.front());
        requests.pop_front();
        p.handler(std::move(reply));
    }
    void answerSnapshot(Result<EventSnapshot> reply) {
        SnapshotHandler h = std::move(snapshots.front());
        snapshots.pop_front();
        h(std::move(reply));
    }
    // The messages sent, as "type terminal cols rows" lines.
    std::vector<std::string> sentLines() const {
        std::vector<std::string> out;
        for (const Msg& m : sent) {
            std::string line = m.type + " " + m.terminal.value_or("");
            if (m.cols) line += " " + std::to_string(*m.cols) + "x" + std::to_string(m.rows.value_or(0));
            if (m.data) line += " " + *m.data;
            out.push_back(line);
        }
        return out;
    }

    std::deque<Pending> requests;
    std::deque<SnapshotHandler> snapshots;
    int snapshotRequests = 0;
    int resumed = 0;
    std::vector<Msg> sent;
};

inline Msg attachedReply(std::string data, std::uint64_t end) {
    Msg m;
    m.type = "attached";
    m.data = std::move(data);
    m.end = end;
    return m;
}

class RecordingPane : public PaneTerminal {
  public:
    void feed(std::string_view bytes) override { fed.append(bytes); }
    // Recorded in order with the live output, and on its own.
    void feedHistory(std::string_view bytes) override {
        fed.append(bytes);
        history.append(bytes);
    }
    void feedHistory(std::string_view bytes, const std::vector<WrittenGrid>& grids) override {
        RecordingPane::feedHistory(bytes);
        historyGrids.push_back(grids);
    }
    Grid grid() const override { return currentGrid; }
    bool inWindow() const override { return windowed; }
    bool focusedInWindow() const override { return windowed && focused; }
    void place(std::optional<Grid> pinned) override {
        placed.push_back(pinned);
        // A pane that fills its container takes the container's grid.
        currentGrid = pinned ? *pinned : containerGrid;
    }
    void removeFromContainer() override { removed = true; }
    void takePlaceOf(PaneTerminal& before) override {
        before.removeFromContainer();
        predecessor = &before;
    }
    void setFont(const ViewFont& f) override {
        font = f;
        ++fontSets;
    }
    void setCursorStyle(CursorStyle s) override { cursor = s; }
    void setColours(const ViewColours& c) override { colours = c; }
    void pasteText(std::string_view text) override { pasted.emplace_back(text); }
    bool backlogged() const override { return behind; }

    std::string fed;
    std::string history;
    // The sizes of each run of history that came with them.
    std::vector<std::vector<WrittenGrid>> historyGrids;
    std::vector<std::string> pasted;
    Grid currentGrid{80, 24};
    Grid containerGrid{80, 24};
    bool windowed = true;
    bool focused = false;
    bool removed = false;
    const PaneTerminal* predecessor = nullptr;
    bool behind = false;
    std::vector<std::optional<Grid>> placed;
    std::optional<ViewFont> font;
    int fontSets = 0;
    std::optional<CursorStyle> cursor;
    std::optional<ViewColours> colours;
};

// A pane view on a headless terminal, for comparing screens.
class HeadlessPane : public RecordingPane {
  public:
    // `host`: the terminal's delegate, which hears its replies; none by default.
    explicit HeadlessPane(int cols = 40, int rows = 10, std::weak_ptr<tervix::TerminalDelegate> host = {})
        : terminal_(std::move(host), options(cols, rows)) {
        currentGrid = containerGrid = Grid{cols, rows};
    }
    void feed(std::string_view bytes) override {
        RecordingPane::feed(bytes);
        terminal_.feedWithLock({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }
    void feedHistory(std::string_view bytes) override {
        RecordingPane::feedHistory(bytes);
        terminal_.terminalLock().withLock([&] { replay(bytes); });
    }
    // As the pane view replays it, on its terminal.
    void feedHistory(std::string_view bytes, const std::vector<WrittenGrid>& grids) override {
        RecordingPane::feedHistory(bytes, grids);
        terminal_.terminalLock().withLock([&] {
            const Grid own{terminal_.cols(), terminal_.rows()};
            replayAtWrittenGrids(
                bytes, grids, [&](Grid g) { resizeQuietly(g); },
                [&](std::string_view b) { replay(b); });
            resizeQuietly(own);
        });
    }
    std::string screen() {
        std::string out;
        terminal_.terminalLock().withLock([&] { out = tools::screenText(terminal_, true); });
        return out;
    }
    static std::string screenOf(std::string_view bytes, int cols = 40, int rows = 10) {
        HeadlessPane reference(cols, rows);
        reference.feed(bytes);
        return reference.screen();
    }
    // The terminal library's own resize, as a live terminal goes through it.
    void resize(int cols, int rows) {
        currentGrid = containerGrid = Grid{cols, rows};
        terminal_.terminalLock().withLock([&] { terminal_.resize(cols, rows); });
    }

  private:
    void replay(std::string_view bytes) {
        terminal_.feedReplay({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }
    // A replayed resize tells the program nothing (no in-band size report).
    void resizeQuietly(Grid g) {
        const bool reports = terminal_.modes().inBandSizeReportsEnabled();
        if (reports) replay("\x1b[?2048l");
        terminal_.resize(g.cols, g.rows);
        if (reports) replay("\x1b[?2048h");
    }
    static tervix::TerminalOptions options(int cols, int rows) {
        tervix::TerminalOptions o;
        o.cols = cols;
        o.rows = rows;
        return o;
    }
    tervix::Terminal terminal_;
};

}  // namespace app::testing
