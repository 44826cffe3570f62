// The one object through which a terminal view touches its terminal for
// feeding and for frames. It holds the render session (the terminal, its
// selection and search services, and the snapshot frames are drawn from),
// runs each feed as one transaction under the terminal lock, prepares
// frames, answers the view's locked queries and settings, and holds the
// optional GPU renderer.
//
// Lock order (a later lock may be taken under an earlier one, never the
// reverse):
//   1. render state: held for all of prepareFrame, the external render and
//      the renderer exchange (including its wait of up to 5 s);
//   2. the mailbox;
//   3. the session box, only while its reference is copied;
//   4. the terminal lock;
//   5. the pending watchdog update.
// The published visibility and the renderer's counters are leaves. The
// watchdog's own lock is never taken under the terminal lock: the terminal
// leaves its state in the pending box and the feed applies it after
// unlocking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/frame/frame_clock.h"
#include "tervix/core/frame/frame_renderer.h"
#include "tervix/core/frame/main_executor.h"
#include "tervix/core/frame/prepared_frame.h"
#include "tervix/core/frame/terminal_bidi.h"
#include "tervix/core/frame/terminal_render_mailbox.h"
#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/core/frame/view_terminal.h"
#include "tervix/core/storage/palette.h"
#include "tervix/core/output/cursor_style.h"
#include "tervix/core/terminal/synchronized_output_watchdog.h"
#include "tervix/core/terminal/terminal_visibility.h"
#include "tervix/core/threads/locked.h"
#include "tervix/core/threads/timer_queue.h"

namespace tervix {

class Terminal;
class SelectionService;
class SearchService;

struct TerminalDimensions {
    int cols = 0;
    int rows = 0;
    friend bool operator==(const TerminalDimensions&, const TerminalDimensions&) = default;
};

struct TerminalVisibleRowSnapshot {
    int row = 0;
    std::string text;
    bool isWrapped = false;
    BidiPresentationState bidiState;
    std::vector<int> cellWidths;
    friend bool operator==(const TerminalVisibleRowSnapshot&,
                           const TerminalVisibleRowSnapshot&) = default;
};

struct TerminalViewStateSnapshot {
    TerminalDimensions dimensions;
    int cursorX = 0;
    int cursorY = 0;
    int viewportRow = 0;
    bool bracketedPasteMode = false;
    BidiPresentationState currentBidiState;
    bool bidiArrowKeySwap = false;
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    Ansi256PaletteStrategy ansi256PaletteStrategy = Ansi256PaletteStrategy::base16Lab;
    std::vector<TerminalVisibleRowSnapshot> visibleRows;
};

class TerminalRenderOwner {
  public:
    struct Dependencies {
        std::shared_ptr<MainExecutor> mainExecutor;
        // The renderer exchange's 5 s wait runs on it.
        std::shared_ptr<FrameClock> clock;
        // The synchronized-output watchdog's timers.
        std::shared_ptr<TimerQueue> timerQueue = IOTimerQueue::shared();
        // Bidi layout of the snapshot rows; no reordering when absent.
        std::shared_ptr<TerminalBidi> bidi;
    };

    explicit TerminalRenderOwner(Dependencies dependencies);
    ~TerminalRenderOwner();
    TerminalRenderOwner(const TerminalRenderOwner&) = delete;
    TerminalRenderOwner& operator=(const TerminalRenderOwner&) = delete;

    // Main thread. A new session with a new, empty snapshot.
    void attach(std::shared_ptr<Terminal> terminal, std::shared_ptr<SelectionService> selection,
                std::shared_ptr<SearchService> search);

    // Feed transactions. Each returns whether a synchronized update is open
    // after the bytes; none (and nothing parsed) before attach.
    std::optional<bool> feed(std::span<const std::uint8_t> bytes);
    std::optional<bool> feed(std::string_view text);
    // History fed again to rebuild the screen (Terminal::feedReplay): no
    // reply reaches the program and no side effect runs.
    std::optional<bool> feedReplay(std::span<const std::uint8_t> bytes);

    // With every byte array the view sends the program; never with the
    // terminal lock held.
    void registerUserInput(std::span<const std::uint8_t> bytes);

    // Give it to the ViewTerminal the view creates; any thread. It only
    // records the state (the latest wins) for the feed to apply.
    ViewTerminal::WatchdogHandler synchronizedOutputWatchdogHandler() const;

    // Detaches the synchronized-output watchdog for good (a view's close):
    // its timer is cancelled and no callback runs after this returns. Not
    // with the terminal lock held.
    void invalidateSynchronizedOutputWatchdog();

    // Settings, each under the terminal lock.
    void setTerminalVisibility(TerminalVisibility visibility);
    void updateColorScheme(TerminalColorScheme scheme, bool notify);
    void notifyColorScheme();
    Ansi256PaletteStrategy ansi256PaletteStrategy();
    void setAnsi256PaletteStrategy(Ansi256PaletteStrategy strategy);
    void setMaximumBidiParagraphRows(int rows);

    // Queries, each under the terminal lock.
    TerminalDimensions dimensions();
    std::vector<std::string> visibleRowsText(int startRow, int endRow);
    TerminalViewStateSnapshot stateSnapshot();
    std::optional<int> semanticPromptRow(bool searchingUpward);

    // Frames.
    TerminalRenderMailbox& mailbox() { return mailbox_; }
    // None without a session, or while a synchronized update holds the
    // screen and no resize happened.
    std::optional<PreparedFrame> prepareFrame(const FramePreparationRequest& request);
    // Render thread: prepares from the published view state and draws when
    // the surface wants it; the effects are for the main thread.
    std::optional<MainFrameEffects> renderPublishedFrame();

    // The GPU renderer. Exchange waits up to 5 s for a frame in flight and
    // gives up (false, nothing changed) after that; calling it with the
    // terminal lock held stops the program.
    bool replaceGpuRenderer(std::shared_ptr<FrameRenderer> renderer, bool needsExternalDraw);
    bool removeGpuRenderer();
    void discardPreparedGpuSnapshot();
    // Under the render-state lock.
    bool hasGpuRenderer();
    // A renderer is installed and holds a snapshot it has not drawn yet.
    bool hasPreparedGpuSnapshot();
    // Draws the prepared snapshot now, when a renderer is installed.
    bool renderGpuFrame();
    bool refreshGpuSnapshot(const FrameViewState& viewState);
    int completedGpuRenders();
    std::optional<GpuProfileCounters> gpuProfileCounters();
    // Zeroes the installed renderer's counts, under the render-state lock.
    void resetGpuCounters();

    // The snapshot of the current session, for painters on the thread that
    // prepared the frame; null before attach.
    std::shared_ptr<TerminalSnapshot> snapshot();

    static double scrollPosition(Terminal& terminal);
    static ScrollerState scrollerState(Terminal& terminal);
    static void blinkRows(const TerminalSnapshot& snapshot, std::vector<int>& rows);
    // The redraw region of dirty screen rows start ... end.
    static FrameRect dirtyRegion(const FrameViewState& viewState, int start, int end, int rows,
                                 bool scrolledBack);

  private:
    struct Session {
        std::shared_ptr<Terminal> terminal;
        std::shared_ptr<SelectionService> selection;
        std::shared_ptr<SearchService> search;
        std::shared_ptr<TerminalSnapshot> snapshot;
    };
    struct RenderState {
        std::shared_ptr<FrameRenderer> renderer;
        bool needsExternalDraw = false;
    };
    struct PendingWatchdogUpdate {
        bool active = false;
        std::uint64_t generation = 0;
    };
    using PendingBox = Locked<std::optional<PendingWatchdogUpdate>>;

    std::shared_ptr<Session> currentSession() const;
    std::optional<bool> feedTransaction(std::span<const std::uint8_t> bytes, bool replay);
    // Steps 4 to 7 of attach: the published visibility to the terminal.
    void applyVisibility(Terminal& terminal);
    bool exchangeRenderer(std::shared_ptr<FrameRenderer> renderer, bool needsExternalDraw);
    template <typename Body>
    decltype(auto) withTerminal(Body&& body);

    Dependencies dependencies_;
    TerminalRenderMailbox mailbox_;
    SynchronizedOutputWatchdog synchronizedOutputWatchdog_;
    Locked<std::shared_ptr<Session>> session_;
    Locked<TerminalVisibility> publishedVisibility_{TerminalVisibility::potentiallyVisible};
    // Its mutex also serialises frame preparation and renderer exchange.
    std::mutex renderStateMutex_;
    RenderState renderState_;
    // The installed renderer again, for the counter getters, which must not
    // wait for a preparation or an exchange.
    Locked<std::shared_ptr<FrameRenderer>> installedRenderer_;
    std::shared_ptr<PendingBox> pendingWatchdogUpdate_;
    // Kept across frames so a steady frame allocates nothing.
    std::vector<int> blinkRowsScratch_;
};

}  // namespace tervix
