// The terminal view of one daemon terminal: the terminal library's view with
// the app's hooks for focus, first size, window changes and Ctrl-click on
// words, driven by the terminal store through `PaneTerminal`. The store owns
// the view; the pane's container only borrows it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/panes/pane_feed.h"
#include "app/core/panes/pane_terminal.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"

namespace app {

class PaneTerminalBridge;
class TerminalStore;

class PaneTerminalView : public tervix::TerminalView, public PaneTerminal {
    Q_OBJECT
  public:
    // The bridge reaches the store; the view holds it weakly and does
    // nothing once it is gone.
    explicit PaneTerminalView(std::weak_ptr<PaneTerminalBridge> bridge, QWidget* parent = nullptr);
    ~PaneTerminalView() override;

    // PaneTerminal. Output is parsed on the view's feed thread, in the order
    // fed; the terminal's replies and reports reach the delegate on the main
    // thread, as the terminal view posts them.
    void feed(std::string_view bytes) override;
    void feed(std::span<const std::uint8_t> bytes);
    void feedHistory(std::string_view bytes) override;
    void feedHistory(std::string_view bytes, const std::vector<WrittenGrid>& grids) override;
    bool backlogged() const override;
    // Waits until everything fed so far has been parsed (for tests that read
    // the screen right after feeding).
    void waitFed() const;
    Grid grid() const override;
    bool inWindow() const override;
    bool focusedInWindow() const override;
    void place(std::optional<Grid> pinned) override;
    void removeFromContainer() override;
    void takePlaceOf(PaneTerminal& before) override;
    void setFont(const ViewFont& font) override;
    void setCursorStyle(CursorStyle style) override;
    void setColours(const ViewColours& colours) override;
    void pasteText(std::string_view text) override;

    // The view's size for exactly this grid, cells plus what the view adds
    // around them; none before the cell size is known.
    std::optional<QSize> frameSize(int cols, int rows);
    // Whether place() last pinned the view to a grid.
    bool pinned() const { return pinned_; }
    // Whether it has had a positive size yet; before, its grid is only the
    // terminal's default and means nothing to the program.
    bool laidOut() const { return laidOut_; }

    // Replays history written at `grids` into the terminal on the calling
    // thread, under one hold of its lock, and leaves it at the size it had
    // (before the view's first layout: at the last size written at).
    static void replayAtSizes(tervix::Terminal& terminal, std::string_view bytes,
                              const std::vector<WrittenGrid>& grids, bool laidOut);

    // The run of non-blank cells around the index, or the quoted name that
    // holds it: what a Ctrl-click opens.
    static std::optional<std::string> word(const std::vector<std::string>& cells, int index);
    // The word under a point of the view.
    std::optional<std::string> word(QPoint at);

    // The view's own input controller: keys, pointer, links, find and the
    // bell go through it alone.
    tervix::view::TerminalInputController& inputController() { return input().controller(); }
    // The paste command: an image on the clipboard is pasted as the quoted
    // path of its file (the bridge's image paste), anything else as the
    // terminal view pastes text.
    void paste();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void windowMaybeChanged();
    void mouseReleased(QMouseEvent& event);
    // Whether the pane was the focused one before the click now pressed (a
    // view outside a pane counts as focused).
    bool focusedBefore() const;

    std::weak_ptr<PaneTerminalBridge> bridge_;
    std::unique_ptr<PaneFeed> feed_;
    bool pinned_ = false;
    bool laidOut_ = false;
    // laidOut_ for the feed thread.
    std::shared_ptr<std::atomic<bool>> laidOutOnFeed_ = std::make_shared<std::atomic<bool>>(false);
    bool wasInWindow_ = false;
    bool closing_ = false;
    bool focusingClick_ = false;
};

}  // namespace app
