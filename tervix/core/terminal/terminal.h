// One terminal emulator: two buffers (normal with scrollback, alternate
// without) on one cell arena, the escape-sequence parser, the modes and the
// commands that sequences run, and a weakly held delegate for the host.
//
// Lock: every member except construction and destruction runs under
// `terminalLock()`, on the thread that feeds or drives the terminal. The
// terminal has no other lock; delegate calls happen with it held.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tervix/core/output/active_hyperlink.h"
#include "tervix/core/storage/attribute.h"
#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/buffer/buffer.h"
#include "tervix/core/buffer/buffer_host.h"
#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/char_data.h"
#include "tervix/core/buffer/char_sets.h"
#include "tervix/core/clipboard/terminal_paste_request.h"
#include "tervix/core/storage/color.h"
#include "tervix/core/output/cursor_style.h"
#include "tervix/core/commands/dec_mode_report_state.h"
#include "tervix/core/commands/dec_private_mode_table.h"
#include "tervix/core/parser/escape_sequence_parser.h"
#include "tervix/core/keyboard/kitty_keyboard_flags.h"
#include "tervix/core/keyboard/kitty_key_event.h"
#include "tervix/core/graphics/kitty_graphics_state.h"
#include "tervix/core/graphics/terminal_raster_image.h"
#include "tervix/core/frame/kitty_graphics_render_snapshot.h"
#include "tervix/core/frame/terminal_kitty_placeholders.h"
#include "tervix/core/search/link_detection.h"
#include "tervix/core/search/search_target.h"
#include "tervix/core/commands/mouse_mode.h"
#include "tervix/core/storage/packed_cell.h"
#include "tervix/core/storage/packed_cell_view.h"
#include "tervix/core/parser/parser_handler.h"
#include "tervix/core/storage/payload_code_set.h"
#include "tervix/core/storage/pen.h"
#include "tervix/core/buffer/position.h"
#include "tervix/core/output/render_snapshot.h"
#include "tervix/core/buffer/semantic_prompt_anchor.h"
#include "tervix/core/output/semantic_prompt_click.h"
#include "tervix/core/buffer/semantic_prompt_state.h"
#include "tervix/core/output/program_status.h"
#include "tervix/core/parser/sequence_id.h"
#include "tervix/core/terminal/replay_delegate.h"
#include "tervix/core/terminal/terminal_delegate.h"
#include "tervix/core/terminal/terminal_lock.h"
#include "tervix/core/terminal/terminal_host_state.h"
#include "tervix/core/terminal/terminal_mouse_input.h"
#include "tervix/core/terminal/terminal_mode_state.h"
#include "tervix/core/terminal/terminal_options.h"
#include "tervix/core/commands/terminal_osc_event_dispatcher.h"
#include "tervix/core/terminal/terminal_pixel_geometry.h"
#include "tervix/core/terminal/terminal_visibility.h"
#include "tervix/core/threads/timer_queue.h"
#include "tervix/core/unicode/text_encoding.h"
#include "tervix/core/storage/line.h"
#include "tervix/core/commands/window_manipulation_command.h"

namespace tervix {

class ArenaCompaction;

enum class TerminalConformance : std::uint8_t { vt100, vt200, vt300, vt400, vt500 };

class SelectionService;
class KittyClipboardProtocol;

class Terminal : public ParserHandler, public BufferHost, public SearchTarget {
  public:
    static constexpr int MINIMUM_COLS = 2;
    static constexpr int MINIMUM_ROWS = 1;

    Terminal(std::weak_ptr<TerminalDelegate> delegate, const TerminalOptions& options);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    TerminalLock& terminalLock() { return terminalLock_; }
    const TerminalLock& terminalLock() const { return terminalLock_; }

    // ---- Feeding (caller holds terminalLock()) ----

    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view text);
    // Takes the lock for the one feed.
    void feedWithLock(std::span<const std::uint8_t> bytes);
    // History fed again to rebuild the screen: parsed like any output, but
    // the delegate hears only what rebuilds the screen (ReplayDelegate), and
    // clipboard protocol packets and OSC observers are skipped, so no reply
    // reaches the program and nothing acts outside the terminal.
    void feedReplay(std::span<const std::uint8_t> bytes);
    bool replaying() const { return replaying_.load(std::memory_order_relaxed); }

    // ---- Replies ----

    // One send call with all of the bytes; dropped when the delegate is gone.
    void sendResponse(std::span<const std::uint8_t> bytes);
    void sendResponse(std::string_view text);
    // The CSI introducer replies use: ESC [ or 0x9B with send8bit.
    std::string csiIntroducer() const;

    // ---- Geometry and state ----

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    Buffer& buffer() { return *buffer_; }
    const Buffer& buffer() const { return *buffer_; }
    Buffer& normalBuffer() { return *normalBuffer_; }
    Buffer& altBuffer() { return *altBuffer_; }
    bool isCurrentBufferAlternate() const { return buffer_ == altBuffer_.get(); }
    const TerminalOptions& options() const { return options_; }
    // Replaces the stored options and does nothing else.
    void setOptions(const TerminalOptions& options) { options_ = options; }
    CursorStyle defaultCursorStyle() const { return defaultCursorStyle_; }
    const std::shared_ptr<CellArena>& cellArena() const { return cellArena_; }
    Attribute currentAttribute() const { return curPen_.unpack(); }
    BidiPresentationState currentBidiState() const { return currentBidiState_; }

    // Modes: read here, changed only by the commands and setters that
    // keep what goes with them.
    const TerminalModes& modes() const { return modes_; }
    MouseProtocolEncoding mouseProtocol() const { return mouseProtocol_; }
    // Every DEC private mode the terminal knows, by number.
    static std::span<const DecPrivateMode> decPrivateModeTable();
    TerminalConformance conformance() const { return conformance_; }
    // Suppresses the "Info: " diagnostics of sequences nothing handles.
    bool silentLog() const { return silentLog_; }
    void setSilentLog(bool on) { silentLog_ = on; }
    // The host scrolled the view away from the bottom.
    bool userScrolling() const { return userScrolling_; }
    void setUserScrolling(bool on) { userScrolling_ = on; }

    // Colours.
    const std::vector<Color>& ansiColors() const { return ansiColors_; }
    // The palette before any program changed it: sixel images start from it.
    const std::vector<Color>& defaultAnsiColors() const { return defaultAnsiColors_; }
    // Raster images in the buffer, for hosts that keep plain RGBA: the image
    // cut into one slice per text row from the cursor down (the cursor ends
    // below it, in its column), and the slices the viewport shows. Under the
    // terminal lock. The images the buffer keeps are held to a pixel budget:
    // beyond it the oldest lose their pixels.
    static constexpr std::int64_t kRasterImagePixelBudget = 33'554'432;
    void insertRasterImage(const std::shared_ptr<TerminalRasterImage>& image, int cellWidth,
                           int cellHeight, ImageSizeRequest width, ImageSizeRequest height,
                           bool preserveAspectRatio);
    std::vector<TerminalRasterPlacement> rasterImagePlacements();
    // A decoded sixel bitmap (straight RGBA), handed to the delegate, which
    // places it at the cursor; the delegate may take the bytes.
    void deliverSixelBitmap(std::vector<std::uint8_t>& rgba, int width, int height) {
        if (auto d = delegate()) d->createImageFromBitmap(*this, rgba, width, height);
    }
    std::optional<Color> paletteColor(int index) const;
    Color foregroundColor() const { return foregroundColor_; }
    Color backgroundColor() const { return backgroundColor_; }
    std::optional<Color> cursorColor() const { return cursorColor_; }
    // Ignores any count other than 16; does not notify the delegate.
    void installPalette(std::span<const Color> colors);

    // Character sets.
    const CharSet* charset() const { return charset_; }
    int gLevel() const { return gLevel_; }
    // Locking shift; a level outside G0-G3 leaves no active map.
    void setgLevel(int level);
    // Designation; a level outside G0-G3 is ignored.
    void setgCharset(int level, const CharSet* charset);

    // Dirty rows since the frame pipeline last reset them.
    int refreshStart() const { return refreshStart_; }
    int refreshEnd() const { return refreshEnd_; }
    void updateRange(int row, bool scrolling = false) {
        if (!scrolling) {
            const int r = row + buffer_->yDisp();
            if (r >= 0) {
                if (r < scrollInvariantRefreshStart_) scrollInvariantRefreshStart_ = r;
                if (r > scrollInvariantRefreshEnd_) scrollInvariantRefreshEnd_ = r;
            }
        }
        if (row >= 0) {
            if (row < refreshStart_) refreshStart_ = row;
            if (row > refreshEnd_) refreshEnd_ = row;
        }
    }
    void updateFullScreen();
    void refresh(int startRow, int endRow);

    // Overridable: the screen or viewport moved in the ring. Delivered once
    // per outermost feed, after the parse.
    virtual void scrollPositionChanged() {}

    // ---- Reading cells (screen rows from the top of the view) ----

    BufferLine* getLine(int row);
    // By absolute line number (totalLinesTrimmed + ring index).
    BufferLine* getScrollInvariantLine(int row);
    std::optional<CharData> getCharData(int col, int row);
    // The visible row as text, trailing blanks removed.
    std::string rowText(int row);

    // ---- Commands ----

    void cmdLineFeed();
    void cmdBackspace();
    void cmdCarriageReturn();
    void cmdIndex();
    void reverseIndex();
    void cmdTabSet();
    void cursorForward(int count);
    void cursorBackward(int count);
    void restrictCursor(bool limitToLastColumn = true);
    void setCursor(int col, int row);
    void resetToInitialState();
    void setLineRenderMode(BufferLine::RenderLineMode mode);
    void cmdScreenAlignmentPattern();

    // Tests and benchmarks compare the scroll fast paths with the general one.
    void setScrollFastPathsEnabled(bool on) { scrollFastPathsEnabled_ = on; }

    // BufferHost: the one-line scroll of the region (wrap, index, line feed).
    void scroll(Buffer& buffer, bool isWrapped) override;

    // ParserHandler. Final, so the parser's loop made for the Terminal calls
    // them directly and inlines the small ones.
    void handlePrintBorrowed(std::span<const std::uint8_t> run) final {
        if (run.size() - 1 < 32) return handleShortPrint(run);
        handlePrintRun(run);
    }
    void dispatchExecute(std::uint8_t code) final {
        cursorMovedSincePrint_ = true;
        // The line ends text is full of, before the frame the others need.
        if (code == 0x0A) return cmdLineFeed();
        if (code == 0x0D) return cmdCarriageReturn();
        dispatchOtherExecute(code);
    }
    void dispatchEsc(SequenceId id) final;
    void dispatchCsi(SequenceId id, const CsiParameters& p) final {
        // The sequences full-screen and colourful programs write most, before
        // the collected bytes are taken apart.
        switch (id) {
            case sequenceId('m'):
                return cmdCharAttributes(p);  // SGR
            case sequenceId('H'):
                cursorMovedSincePrint_ = true;
                return cmdCursorPosition(p);  // CUP
            case sequenceId('K'):
                cursorMovedSincePrint_ = true;
                return cmdEraseInLine(p);  // EL
            default:
                if (finalByte(id) != 'm') cursorMovedSincePrint_ = true;
                return dispatchOtherCsi(id, p);
        }
    }
    void dispatchAccumulatedOsc(const OscString& osc) final;
    std::unique_ptr<DcsHandler> dispatchDcs(SequenceId id, const CsiParameters& parameters) final;
    void dispatchApc(std::uint8_t command, std::span<const std::uint8_t> content) final;
    void resetReadingBuffer() final { printState_.pendingUtf8Count = 0; }
    void parseError(const ParsingState& state) final;

    // ---- Unicode print path ----
    // A cell's grapheme cluster holds at most this many scalars; joining
    // scalars beyond that are dropped, so a stream of combining marks cannot
    // grow the cell arena without bound.
    static constexpr std::size_t maximumClusterScalars = 32;
    // ---- OSC, DCS and APC strings, OSC handlers, titles, window operations ----
    // OSC hooks. A handler registered for a code replaces the built-in one;
    // observers still hear every dispatched OSC, on their own queue.
    using OscHandler = std::function<void(std::span<const std::uint8_t> data)>;
    void registerOscHandler(std::int64_t code, OscHandler handler);
    // Any thread. Cancel the observation (or drop it) to stop listening.
    [[nodiscard]] TerminalOscObservation observeOscEvents(TerminalOscObserver observer);
    // Asked first for every DCS; a handler it returns takes the data.
    using DcsHandlerFactory =
        std::function<std::unique_ptr<DcsHandler>(SequenceId id, const CsiParameters& parameters)>;
    void setDcsHandlerFactory(DcsHandlerFactory factory) {
        dcsHandlerFactory_ = std::move(factory);
    }

    // Titles (OSC 0/1/2, XTWINOPS 22/23). Each stack keeps its newest
    // kTitleStackLimit entries, so a program pushing in a loop cannot grow it.
    static constexpr std::size_t kTitleStackLimit = 10;
    const std::string& terminalTitle() const { return terminalTitle_; }
    const std::string& iconTitle() const { return iconTitle_; }
    // The last element is on top.
    const std::vector<std::string>& terminalTitleStack() const { return terminalTitleStack_; }
    // Store, then tell the host, even when the text did not change.
    void setTitle(std::string text);
    void setIconTitle(std::string text);
    // xterm title modes (CSI > Ps t, CSI > Ps T): kept, never acted on;
    // titles are always plain UTF-8.
    bool xtermTitleSetHex() const { return xtermTitleSetHex_; }
    bool xtermTitleQueryHex() const { return xtermTitleQueryHex_; }
    bool xtermTitleSetUtf() const { return xtermTitleSetUtf_; }
    bool xtermTitleQueryUtf() const { return xtermTitleQueryUtf_; }
    using WindowManipulationCommand = tervix::WindowManipulationCommand;

    // Cursor visibility; the host hears only real changes.
    void showCursor();
    void hideCursor();

    // Palette resets (OSC 104, soft reset).
    void resetAllColors();
    void resetColor(int index);

    // OSC 7 and OSC 6 texts, as the program sent them.
    const std::optional<std::string>& hostCurrentDirectory() const { return hostCurrentDirectory_; }
    const std::optional<std::string>& hostCurrentDocument() const { return hostCurrentDocument_; }

    // OSC 8. The print path takes the payload code of printed cells from
    // hyperlinkPayloadCode(), which interns a pending link on first use.
    const std::optional<ActiveHyperlink>& activeHyperlink() const { return activeHyperlink_; }
    std::uint16_t hyperlinkPayloadCode();
    // Interns the text; its code is released with the terminal. None when
    // the payload table is full.
    std::optional<TinyAtom> makePayload(std::string value);
    const PayloadCodeSet& payloadCodes() const { return payloadCodes_; }
    // The text stored under a cell's payload code, if any.
    std::optional<std::string> stringPayload(const PackedCellView& cell) const;

    // The colour-scheme report (CSI ? 997 ; 1|2 n) of DEC mode 2031.
    void reportColorScheme();
    void updateColorScheme(TerminalColorScheme scheme, bool notify);
    void notifyColorScheme();
    // ---- SGR, device reports, checksums, presentation direction, progress ----
    // Stores the style in the options and tells the host, unless it is already current.
    void setCursorStyle(CursorStyle style);
    // The XTVERSION identity text: "Tervix", the tag without its leading "v",
    // "-branch", "+version" (not "unknown"), then ":"; at most 256 bytes.
    static std::string xtVersionIdentity(std::optional<std::string_view> tag,
                                         std::optional<std::string_view> branch,
                                         std::optional<std::string_view> version);
    // The payload of an OSC 9 after "9;". A progress report goes to the
    // delegate; false means the payload is not one and the OSC is unrecognised.
    bool handleProgressReport(std::string_view payload);
    // ---- DCS replies, capability replies, rectangle commands ----
    // The DCS handlers of XTGETTCAP (xtgettcap.h) and DECRQSS (decrqss.h).
    class XTGETTCAP;
    class DECRQSS;

    // 0-based, inclusive screen coordinates.
    struct Rectangle {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        friend bool operator==(const Rectangle&, const Rectangle&) = default;
    };
    // The area that rectangle parameters (top, left, bottom, right) name,
    // cut to the screen; none when they name no area. A negative value
    // counts as absent.
    std::optional<Rectangle> getRectangleFromRequest(std::span<const int> parameters) const;
    // ---- Modes, kitty keyboard flags, host reports, bidi state, paste ----
    MouseMode mouseMode() const { return mouseMode_; }
    // Tells the host, also when the mode does not change.
    void setMouseMode(MouseMode mode);
    bool bidiArrowKeySwap() const { return bidiArrowKeySwap_; }
    void setBidiArrowKeySwap(bool on) { bidiArrowKeySwap_ = on; }

    // DEC mode 2026. Every begin makes a new generation, so a timeout armed
    // for an earlier update can tell that it no longer applies.
    bool synchronizedOutputActive() const { return synchronizedOutputActive_; }
    double synchronizedOutputTimeoutSeconds() const { return synchronizedOutputTimeoutSeconds_; }
    std::uint64_t synchronizedOutputGeneration() const { return synchronizedOutputGeneration_; }
    // The generation of the begin that opened the current (or last) update;
    // the one watchdogs are armed for.
    std::uint64_t synchronizedOutputUpdateGeneration() const {
        return synchronizedOutputUpdateGeneration_;
    }
    // Ends the update as DECRST 2026 does.
    void expireSynchronizedOutput();
    // Hands the update's state to a watchdog; the base version arms a timer
    // on the terminal's timer queue. Called outside a parse or at its end.
    virtual void applySynchronizedOutputWatchdog(bool active, std::uint64_t generation);
    // A watchdog's timeout for that update generation.
    void synchronizedOutputWatchdogFired(std::uint64_t generation);
    struct SynchronizedOutputWatchdogCounters {
        int armed = 0;
        int rearmed = 0;
        int cancelled = 0;
        int fired = 0;
        friend bool operator==(const SynchronizedOutputWatchdogCounters&,
                               const SynchronizedOutputWatchdogCounters&) = default;
    };
    SynchronizedOutputWatchdogCounters synchronizedOutputWatchdogCounters() const {
        return synchronizedOutputWatchdogCounters_;
    }
    // Before any update begins; the process-wide I/O timer queue by default.
    void setTimerQueue(std::shared_ptr<TimerQueue> queue);

    // DECSTR, for hosts.
    void softReset();

    // The kitty keyboard flags of the active screen, for the key encoder.
    KittyKeyboardFlags keyboardEnhancementFlags() const;

    // What the host tells the terminal about its window.
    bool reportedFocusState() const { return reportedFocusState_; }
    // Reports the focus to the program when DEC mode 1004 is on, even when
    // it did not change.
    void setTerminalFocus(bool focused);
    void sendFocusReport();
    TerminalVisibility reportedVisibility() const { return reportedVisibility_; }
    // Reports a change to the program when visibility reports are on.
    void setTerminalVisibility(TerminalVisibility visibility);
    // The grid with the cell size the host last committed with a resize.
    const std::optional<TerminalPixelGeometry>& pixelGeometry() const { return pixelGeometry_; }

    // Default colours as the host or a program sets them: stored, then the
    // delegate is told once (a delegate that sets the colour back from its
    // notification does not recurse); foreground and background also rebuild
    // the Lab palettes, which derive from them.
    void setForegroundColor(Color color);
    void setBackgroundColor(Color color);
    void setCursorColor(std::optional<Color> color);

    // Pointer pressure from the host; the caller must hold terminalLock().
    // Gives where the primary press happened for a force click (stage 2).
    std::optional<Position> updatePressure(int stage, float pressure);
    int pressureStage() const { return pressureStage_; }
    float pressure() const { return pressure_; }
    // Where the host saw the primary pointer go down.
    std::optional<Position> primaryPointerPressLocation() const {
        return primaryPointerPressLocation_;
    }
    void setPrimaryPointerPressLocation(std::optional<Position> location) {
        primaryPointerPressLocation_ = location;
    }
    // ---- Resize, reflow and prompt marks ----
    // Resizes the grid (at least 2 x 1): ends synchronized output, resizes
    // the buffers (the normal one only while it is active; it follows when
    // it is next activated), keeps the tab stops and marks the screen dirty.
    // A committed cell size (pixels) is recorded with the grid; with DEC
    // 2048 on, the in-band size report is sent, also for an unchanged grid.
    void resize(int cols, int rows);
    void resize(int cols, int rows, std::optional<CellPixelSize> committedCellSize);
    // The host's cell size in pixels; a size below 1 or the one stored
    // already changes nothing. Otherwise ends synchronized output and, with
    // DEC 2048 on, sends the in-band size report.
    void updatePixelGeometry(int cellWidth, int cellHeight);
    // The normal screen's scrollback: dropped, or resized (absent: none).
    // A view that shows other rows afterwards is redrawn and told it moved.
    void clearScrollback();
    void changeScrollback(std::optional<int> lines);
    void changeHistorySize(std::optional<int> lines) { changeScrollback(lines); }
    // ---- Links, the portable render snapshot, payload collection ----
    // The link text under a cell of the active buffer; explicit links win.
    std::optional<std::string> link(LinkLookupLocation at, LinkLookupMode mode) {
        return findLink(*buffer_, cols_, at, mode);
    }
    // At a buffer position of the given buffer.
    std::optional<LinkMatch> explicitLinkMatch(Position at, Buffer& buffer) {
        return findExplicitLink(buffer, cols_, at);
    }
    std::optional<LinkMatch> implicitLinkMatch(Position at, Buffer& buffer) {
        return findImplicitLink(buffer, cols_, at);
    }
    // Takes and releases terminalLock() itself. Leaves the update ranges as
    // they are: the host clears them once it has drawn.
    TerminalRenderSnapshot makeRenderSnapshot(RenderSnapshotScope scope);
    // The active screen's kitty images and placements for one frame; taken
    // under the terminal lock, read without it.
    KittyGraphicsRenderSnapshot kittyGraphicsRenderSnapshot();
    // The kitty graphics stores, for tests and tools.
    const KittyGraphicsState& kittyGraphicsState() const { return kittyGraphics_; }
    // The image pieces the visible Unicode placeholder cells show, row by
    // row, for a cell of the given size (the unit of the destinations).
    std::vector<TerminalKittyPlaceholderPlacement> visibleKittyPlaceholderPlacements(
        const KittyGraphicsRenderSnapshot& snapshot, int cellWidth, int cellHeight);
    // Steps the playing animations of the active screen to this monotonic
    // time; the next deadline, or none when no animation needs a timer.
    std::optional<std::uint64_t> kittyGraphicsAdvanceAnimations(std::uint64_t monotonicNanoseconds);
    // Advances now and arms the one animation timer for the next deadline;
    // arms none while the host reports the terminal not visible.
    void scheduleKittyAnimationTimer();
    // Brings each playing animation of the active screen to the frame it
    // would show at this monotonic time had every step come on time; true
    // when a shown frame changed.
    bool kittyGraphicsCatchUpAnimations(std::uint64_t monotonicNanoseconds);
    // (start, end) of the screen rows and of the buffer rows marked dirty;
    // none while empty.
    std::optional<std::pair<int, int>> getUpdateRange() const;
    std::optional<std::pair<int, int>> getScrollInvariantUpdateRange() const;
    void clearUpdateRange();
    // (x, y), y counted from the top of the screen.
    std::pair<int, int> getCursorLocation() const { return {buffer_->x(), buffer_->y()}; }
    int getTopVisibleRow() const { return buffer_->yDisp(); }
    // Gives back the hyperlink payload codes no cell and no open link uses.
    void garbageCollectPayload() { releaseUnusedPayloadCodes(); }

    // ---- Output model: text, selections, prompts, program status, pointer
    // reports and the host API (caller holds terminalLock() unless noted) ----
    enum class BufferKind : std::uint8_t { active, normal, alt };
    Buffer& bufferOfKind(BufferKind kind);
    // Text of a buffer row from column start up to end (-1: the whole row),
    // trailing empty cells dropped, other empty cells read as spaces.
    std::string translateBufferLineToString(Buffer& buffer, int line, int start, int end);
    // The text between two ordered buffer positions of existing rows, as
    // lines of fragments; the end is exclusive.
    std::vector<Line> getSelectedLines(Position start, Position end, Buffer& buffer);
    // The text between two buffer positions in either order.
    std::string getText(Position start, Position end, Buffer& buffer);
    std::string getText(Position start, Position end);
    // Every row of the buffer, one text line each; rows the encoding cannot
    // express are left out.
    std::vector<std::uint8_t> getBufferAsData(BufferKind kind, TextEncoding encoding);

    // Selections register themselves; the terminal keeps them in step with
    // scrolls and counts the active ones.
    void registerSelection(SelectionService& selection);
    void unregisterSelection(SelectionService& selection);
    int activeSelectionCount() const { return activeSelectionCount_; }
    void adjustActiveSelectionCount(int delta) { activeSelectionCount_ += delta; }
    void notifySelectionChanged() {
        if (auto d = delegate()) d->selectionChanged(*this);
    }
    // A selection that moved with scrolled text: streaming output moves it
    // once a line, so during a parse the host hears of it once, at the end,
    // as it hears of the scroll itself.
    void notifySelectionMoved() {
        if (parseDepth_ == 0) return notifySelectionChanged();
        hasPendingSelectionNotification_ = true;
    }

    // Program status records (OSC 7501), as the program reported them.
    void oscProgramStatus(std::span<const std::uint8_t> payload, std::uint8_t terminator);
    void clearProgramStatus(std::string_view id);
    // The process ended: working and blocked records go.
    void programStatusProcessExited();
    std::vector<TerminalProgramStatus> programStatusRecords() const {
        return programStatusStore_.snapshots();
    }
    std::optional<TerminalProgramStatus> programStatus(std::string_view id) const {
        return programStatusStore_.snapshot(id);
    }

    // OSC 133 shell integration. Rows are ring indexes of the active buffer.
    struct SemanticPromptOptions {
        SemanticPromptKind kind = SemanticPromptKind::initial;
        // none() when the prompt did not ask for that kind of click.
        SemanticPromptClickMode clickEventsMode = SemanticPromptClickMode::none();
        SemanticPromptClickMode cursorKeysMode = SemanticPromptClickMode::none();
        bool specialCursorKeys = false;
    };
    void oscSemanticPrompt(std::span<const std::uint8_t> data);
    // None when a recognised option has a value it does not accept.
    static std::optional<SemanticPromptOptions> parseSemanticPromptOptions(
        std::span<const std::string_view> pieces);
    void markCurrentSemanticPrompt(SemanticPromptKind kind);
    void freshSemanticPromptLine();
    void semanticNoteAlternateScreenSwitch();
    void resetSemanticPromptState(bool clearingScreenMarks);
    void clearEchoedEnterContinuationBeforeOutput();
    std::optional<SemanticContent> semanticContent(Position at);
    std::vector<SemanticPromptAnchor> semanticPromptMarks(int row);
    std::optional<SemanticPromptKind> semanticRowKind(int row);
    std::optional<Position> activeSemanticPromptOrigin();
    // The row that now holds a line a host kept (from bufferLine); none once
    // the line was recycled for another row (its recycle generation moved on)
    // or left the buffer.
    std::optional<int> semanticRow(const BufferLine& line, std::uint64_t recycleGeneration);
    // The line object of a row of the active buffer, for semanticRow; null
    // outside the buffer.
    std::shared_ptr<BufferLine> bufferLine(int row);
    // The user's input, scanned for a submitted command line; the state
    // carries over from one call to the next.
    bool scanUserInputForSubmission(std::span<const std::uint8_t> bytes);
    bool interpretSemanticCSI(std::uint8_t finalByte);
    void resetUserInputScanner();
    // A submission while the shell reads its command line marks it sent.
    void noteUserInput(std::span<const std::uint8_t> bytes);
    // Scans, then sends the bytes to the program unchanged.
    void sendUserInput(std::span<const std::uint8_t> bytes);

    // Prompt clicks: while the shell reads its command line, a single click
    // in it moves the shell's cursor there, by arrow keys or by a click
    // report, as the prompt asked. Positions are buffer coordinates.
    SemanticPromptClickBehavior semanticPromptClickBehavior = SemanticPromptClickBehavior::enabled();
    // Cheap: whether the view should offer this click at all.
    bool mightRouteSemanticPromptClick(SemanticPromptClickModifiers modifiers,
                                       const SemanticPromptPointerSnapshot& snapshot);
    // True when the click was taken (its bytes sent, or dropped without a
    // delegate); false leaves it to the caller's own handling.
    bool handleSemanticPromptClick(Position at, SemanticPromptClickModifiers modifiers);
    bool handleSemanticPromptClick(Position at, SemanticPromptClickModifiers modifiers,
                                   const SemanticPromptPointerSnapshot& snapshot);
    // None without an active prompt.
    std::optional<SemanticGroupGeometry> semanticGroupGeometry();
    // Input characters of a row left of the column (wide ones count once).
    std::int64_t semanticInputCellCount(int row, int column);
    // None when the row is not one of the group's.
    std::optional<SemanticInputOffset> semanticOffset(Position at,
                                                      const SemanticGroupGeometry& geometry);
    // A click on the right half of a wide input character means its left half.
    Position normalizeSemanticClickTarget(Position at);
    void appendSemanticCursorMovement(bool right, std::int64_t count,
                                      std::vector<std::uint8_t>& out) const;
    void appendSemanticVerticalMovement(bool down, std::int64_t count,
                                        std::vector<std::uint8_t>& out) const;

    // Host API for hosts without the terminal view. These take the lock
    // themselves and must not be called with it held.
    TerminalViewportState viewportState();
    // Clamped to the buffer; userScrolling follows whether the view is
    // away from the bottom.
    void scrollViewport(int amount, bool absolute);
    // Parses and keeps the selection only when its cells did not change.
    void feedPreservingSelection(std::span<const std::uint8_t> bytes, SelectionService& selection);
    // Actions 0 press, 1 drag, 2 clear, 3 select all; modes 0 character,
    // 1 word, 2 row, 3 extend; row is a screen row.
    bool updateSelection(SelectionService& selection, std::uint32_t action, int column, int row,
                         std::uint32_t mode);
    TerminalSelectionState selectionState(SelectionService& selection);
    std::string selectionText(SelectionService& selection);
    // Under the caller's lock: bit 0 application cursor keys, 1 application
    // keypad, 2 bracketed paste, 3 kitty paste events, 8 and up the kitty
    // keyboard flags of the active screen.
    std::uint32_t hostInputModes() const;
    // Pasted text as bracketed paste encodes it; false when refused.
    bool sendHostTextPaste(std::string_view text, bool allowUnsafe);
    // Typed text, encoded as the active keyboard mode wants it; false when
    // there was nothing to send.
    bool sendHostText(std::string_view text);
    // A key by its UI Events key and code names; modifiers are kitty bits
    // (shift 1, alt 2, control 4, super 8, hyper 16, meta 32, caps lock 64,
    // num lock 128), event type 1 press, 2 repeat, 3 release. The scalars
    // are absent as 0 or when not valid. Returns 1 sent, 0 not handled (the
    // host sends the key's text itself) or 2 nothing to send.
    std::int64_t sendHostKey(std::string_view key, std::string_view code,
                             std::uint32_t modifiers, std::uint32_t eventType,
                             std::optional<std::string_view> text, std::uint32_t shiftedKey,
                             std::uint32_t baseLayoutKey);
    // The late answer to an OSC 52 read the host accepted.
    void completeClipboardRead(std::string_view selection, std::span<const std::uint8_t> content);

    // Mouse reports. The flags word: bits 0-1 the button (3 release or no
    // button), 4 shift, 8 meta, 16 control, 32 motion, 64 wheel; bits 8-9
    // the released button on the view path.
    int encodeButton(int button, bool release, bool shift, bool meta, bool control) const;
    void sendEvent(int buttonFlags, int x, int y);
    void sendEvent(int buttonFlags, int x, int y, int pixelX, int pixelY);
    void sendMotion(int buttonFlags, int x, int y, int pixelX, int pixelY);
    std::vector<std::uint8_t> mousePacketBytes(int buttonFlags, bool release, int originalButton,
                                               int x, int y, int pixelX, int pixelY) const;
    static void encodeMouseUtf(std::vector<std::uint8_t>& data, int ch);
    // Mouse mode in bits 0-2, protocol in bits 3-5, 64 shift capture, 128
    // alternate scroll, 256 the alternate screen.
    std::uint32_t hostPointerModes() const;
    // True when the event is reportable now and was encoded.
    bool sendHostMouse(TerminalMouseAction action, TerminalMouseButton button,
                       std::uint32_t modifiers, std::int64_t col, std::int64_t row,
                       std::int64_t pixelX, std::int64_t pixelY);

    // ---- Kitty clipboard protocol (caller holds terminalLock()) ----
    // Created on first use and kept for the terminal's life.
    KittyClipboardProtocol& kittyClipboardProtocol();
    void refreshKittyClipboardCapabilities();
    // Paste events off, and mode 5522's saved value forgotten: the host
    // can no longer offer its clipboard.
    void clearKittyPasteEvents();
    // Every paste: a kitty paste event when the program asked for them and
    // may read the clipboard, otherwise the text as bracketed paste encodes it.
    TerminalPasteResult paste(const TerminalPasteRequest& request, bool allowUnsafe);
    // Replaceable by hosts and tests: fresh paste tokens (none when the
    // random source fails), and a monotonic clock in nanoseconds.
    std::function<std::optional<std::string>()> kittyClipboardTokenGenerator;
    std::function<std::uint64_t()> kittyClipboardClock;
    // Mode 5522 is recognised only while the policy and the host allow
    // both reading and writing.
    DECModeReportState kittyPasteEventsReportState();

    // ---- Frames (the render owner's settings) ----
    // Regenerates the 256-colour palette by the options' strategy; with
    // notifyDelegate, tells the delegate.
    void rebuildAnsiPaletteFromOptions(bool notifyDelegate) { rebuildAnsiPalette(notifyDelegate); }

  protected:
    // While history is replayed: the replay delegate, sharing the host's
    // ownership for the call (no allocation).
    std::shared_ptr<TerminalDelegate> delegate() const {
        std::shared_ptr<TerminalDelegate> host = tdel_.lock();
        if (!host || !replaying()) return host;
        return std::shared_ptr<TerminalDelegate>(std::move(host), &replayDelegate_);
    }

  private:
    friend class KittyClipboardProtocol;

    // SearchTarget: find reads the active buffer.
    Buffer& searchedBuffer() final { return *buffer_; }
    int searchedColumns() const final { return cols_; }

    TerminalLock terminalLock_;
    std::unique_ptr<KittyClipboardProtocol> kittyClipboardProtocol_;

    // Construction and reset.
    void setup(bool isReset);
    void rebuildAnsiPalette(bool notifyDelegate);
    std::unique_ptr<Buffer> makeNormalBuffer();
    std::unique_ptr<Buffer> makeAltBuffer();
    void activateNormalBuffer(bool clearAlt);
    void setCurrentAttribute(const Attribute& attribute);
    void endOfParse();
    // Inline: every scrolled line notes it; inside a parse it only sets the flag.
    void noteScrollPositionChange() {
        hasPendingScrollNotification_ = true;
        if (parseDepth_ == 0) {
            hasPendingScrollNotification_ = false;
            scrollPositionChanged();
        }
    }
    void info(const std::string& line) const;
    // updateRange for a row of the screen without scrolling, as the cursor
    // row is: neither it nor the view offset is negative.
    void updateScreenRow(int row) {
        const int r = row + buffer_->yDisp();
        if (r < scrollInvariantRefreshStart_) scrollInvariantRefreshStart_ = r;
        if (r > scrollInvariantRefreshEnd_) scrollInvariantRefreshEnd_ = r;
        if (row < refreshStart_) refreshStart_ = row;
        if (row > refreshEnd_) refreshEnd_ = row;
    }

    // Scrolling.
    // Whether a one-line scroll of the buffer takes the ring-recycle path: a
    // full-screen region at the end of a full ring with scrollback, and no
    // margins, placements or scrolled-back view to keep in step. A selection
    // only moves up with its text, which the recycle does itself.
    bool scrollRecycles(Buffer& b) const {
        const CircularBufferLineList& lines = b.lines();
        return !modes_.marginMode() && !hasKittyPlacements_ &&
               !userScrolling_ && scrollFastPathsEnabled_ && b.hasScrollback() &&
               b.scrollTop() == 0 && b.scrollBottom() == rows_ - 1 && lines.isFull() &&
               b.yBase() + b.scrollBottom() == lines.count() - 1;
    }
    // Inline: streaming output scrolls every line here. The oldest ring line
    // becomes the blank bottom line; yBase stays.
    void scrollRecycleFast(Buffer& b, bool isWrapped) {
        CircularBufferLineList& lines = b.lines();
        // A wrapped paragraph keeps one bidi state across its rows.
        const BidiPresentationState bidi =
            isWrapped ? lines[b.yBase() + b.scrollBottom()].bidiState() : currentBidiState_;
        lines.recycle(currentEraseBlankCell_, isWrapped, bidi);
        b.setLinesTop(b.totalLinesTrimmed() + 1);
        // Every ring index moved up by one as the oldest line left.
        selectionsFollowInPlaceScroll(0, lines.count() - 1, 1);
        b.setYDisp(b.yBase());
        updateRange(0, true);
        updateRange(rows_ - 1, true);
        noteScrollPositionChange();
    }
    void scrollInPlaceRegionFast(Buffer& buffer, bool isWrapped, int topRow, int bottomRow);
    void scrollGeneral(Buffer& buffer, bool isWrapped, int topRow, int bottomRow);
    void shiftUpAndRecycle(Buffer& buffer, int top, int bottom, bool isWrapped,
                           BidiPresentationState bidiState);
    BidiPresentationState newBottomLineBidi(Buffer& buffer, bool isWrapped, int bottomRow);
    void columnIndex(bool back);
    void columnScroll(bool back, int at);
    bool hasRealHorizontalMargins(const Buffer& buffer) const;
    int rightEdge() const;

    // CSI commands.
    void cmdCursorUp(const CsiParameters& p);
    void cmdCursorDown(const CsiParameters& p);
    void cmdCursorCharAbsolute(const CsiParameters& p);
    void cmdCursorPosition(const CsiParameters& p);
    void cmdHVPosition(const CsiParameters& p);
    void cmdCharPosAbsolute(const CsiParameters& p);
    void cmdHPositionRelative(const CsiParameters& p);
    void cmdLinePosAbsolute(const CsiParameters& p);
    void cmdVPositionRelative(const CsiParameters& p);
    void cmdTabClear(const CsiParameters& p);
    void cmdForwardTab(const CsiParameters& p);
    void cmdBackwardTab(const CsiParameters& p);
    void cmdSaveCursor();
    void cmdRestoreCursor();
    void cmdInsertChars(const CsiParameters& p);
    void cmdDeleteChars(const CsiParameters& p);
    void cmdEraseChars(const CsiParameters& p);
    void cmdEraseInLine(const CsiParameters& p);
    void cmdEraseInDisplay(const CsiParameters& p);
    void cmdInsertLines(const CsiParameters& p);
    void cmdDeleteLines(const CsiParameters& p);
    void cmdDeleteColumns(const CsiParameters& p);
    void cmdRepeatPrecedingCharacter(const CsiParameters& p);
    void cmdScrollUp(const CsiParameters& p);
    void cmdScrollDown(const CsiParameters& p);
    void cmdDeviceStatus(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void cmdSetScrollRegion(const CsiParameters& p);
    void cmdSetMargins(const CsiParameters& p);
    void cmdSetMode(const CsiParameters& p, std::span<const std::uint8_t> collect, bool on);
    void cmdSetConformanceLevel(const CsiParameters& p);
    void selectCharset(std::span<const std::uint8_t> collect);
    void eraseCells(BufferLine& line, int start, int end);

    // ---- Unicode print path ----
    // The general print path over one run (terminal_print.cpp).
    class SlowPrinter;
    // A cell of the active buffer: absolute line index and column.
    struct CellLocation {
        int y = 0;
        int x = 0;
    };
    // Up to 32 bytes: printable ASCII that fits the cursor row is written
    // here, anything else goes on to handlePrintRun.
    [[gnu::noinline]] void handleShortPrint(std::span<const std::uint8_t> run);
    // Every run the short print does not take.
    [[gnu::noinline]] void handlePrintRun(std::span<const std::uint8_t> run);
    // Everything the ASCII fast path leaves: UTF-8, character sets, bytes
    // held back from the previous run. previousScalar is the last character
    // printed, when known.
    void handlePrintSlow(std::span<const std::uint8_t> run,
                         std::optional<std::uint32_t> previousScalar);
    // The cell a joining scalar goes into: left of the cursor, past trailing
    // halves of wide characters; none at column 0 or over a blank.
    std::optional<CellLocation> combiningTarget(Buffer& buffer) const;
    // The cell's scalars with one appended, written to out, when they still
    // form one cluster (or grow an Indic conjunct); 0 when they do not.
    static std::size_t combinedGraphemeScalars(std::span<const std::uint32_t> cellScalars,
                                               std::uint32_t scalar, std::span<std::uint32_t> out);
    // ---- OSC, DCS and APC strings, OSC handlers, titles, window operations ----
    void dispatchOsc(std::int64_t code, std::span<const std::uint8_t> data,
                     std::uint8_t terminator);
    std::string oscIntroducer() const;
    std::string stringTerminator() const;
    void oscChangeOrQueryColorIndex(std::span<const std::uint8_t> data);  // OSC 4
    void oscSetCurrentDocument(std::span<const std::uint8_t> data);       // OSC 6
    void oscSetCurrentDirectory(std::span<const std::uint8_t> data);      // OSC 7
    void oscHyperlink(std::span<const std::uint8_t> data);                // OSC 8
    void oscSetColors(std::span<const std::uint8_t> data, int startAt);   // OSC 10-12
    void oscClipboard(std::span<const std::uint8_t> data);                // OSC 52
    void oscResetColor(std::span<const std::uint8_t> data);               // OSC 104
    void oscNotification(std::span<const std::uint8_t> data);             // OSC 777
    void osciTerm2(std::span<const std::uint8_t> data);                   // OSC 1337
    // setup's share: title modes, hyperlink and working directory.
    void setupStrings();

    // XTWINOPS and the title modes.
    void csit(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void cmdWindowOptions(const CsiParameters& p);
    void cmdXtermTitleModeSet(const CsiParameters& p);
    void cmdXtermTitleModeReset(const CsiParameters& p);
    void windowReport(WindowManipulationCommand::Kind kind, const std::string& ownReply);
    CellPixelSize windowCellSize();
    std::string terminalTitle_;
    std::string iconTitle_;
    std::vector<std::string> terminalTitleStack_;  // last element on top
    std::vector<std::string> terminalIconStack_;
    bool xtermTitleSetHex_ = false;
    bool xtermTitleQueryHex_ = false;
    bool xtermTitleSetUtf_ = false;
    bool xtermTitleQueryUtf_ = false;

    std::unordered_map<std::int64_t, OscHandler> oscHandlers_;
    DcsHandlerFactory dcsHandlerFactory_;
    std::optional<std::string> hostCurrentDirectory_;
    std::optional<std::string> hostCurrentDocument_;
    std::optional<ActiveHyperlink> activeHyperlink_;
    TerminalColorScheme colorScheme_ = TerminalColorScheme::dark;
    PayloadCodeSet payloadCodes_;
    // Declared last of this block so observers still get what was published
    // while the rest of the terminal is torn down.
    TerminalOscEventDispatcher oscEventDispatcher_;
    // ---- SGR, device reports, checksums, presentation direction, progress ----
    // Every CSI but the few dispatchCsi settles first; out of line so those
    // few pay for no frame of this large switch.
    [[gnu::noinline]] void dispatchOtherCsi(SequenceId id, const CsiParameters& p);
    // Every C0 and C1 control but LF and CR, out of line for the same reason.
    [[gnu::noinline]] void dispatchOtherExecute(std::uint8_t code);
    void cmdCsiM(const CsiParameters& p, std::span<const std::uint8_t> collect);  // SGR
    void cmdCharAttributes(const CsiParameters& p);
    // The end of an SGR walk that met codes it does not know: logs those at
    // the positions (bits), then commits the pen. Out of line: the string
    // work would otherwise weigh on every SGR.
    [[gnu::noinline, gnu::cold]] void logUnknownSgrsAndCommit(std::uint64_t positions,
                                                              const CsiParameters& p, Pen pen);
    // Makes the pen current unless it is.
    [[gnu::always_inline]] inline void commitPen(Pen pen);
    void cmdSendDeviceAttributes(const CsiParameters& p,
                                 std::span<const std::uint8_t> collect);  // DA
    void cmdXTVERSION(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void cmdSetCursorStyle(const CsiParameters& p,
                           std::span<const std::uint8_t> collect);  // DECSCUSR
    void cmdDECRQCRA(const CsiParameters& p);
    void cmdSelectPresentationDirection(const CsiParameters& p);  // SPD
    void cmdSelectCharacterPath(const CsiParameters& p);          // SCP
    void selectFallbackDirection(BidiDirection direction);
    // ---- DCS replies, capability replies, rectangle commands ----
    std::unique_ptr<DcsHandler> createDcsHandler(SequenceId id);
    void csiCopyRectangularArea(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void csiX(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void csiZ(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void csiOpenBrace(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void csiCloseBrace(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void cmdCopyRectangularArea(const CsiParameters& p);
    void cmdFillRectangularArea(const CsiParameters& p);
    void cmdDECERA(const CsiParameters& p);
    void cmdSelectiveEraseRectangularArea(const CsiParameters& p);
    void cmdInsertColumns(const CsiParameters& p);
    void fillRectangle(const Rectangle& area, PackedCell cell);
    // ---- Modes, kitty keyboard flags, host reports, bidi state, paste ----
    // Modes (SM/RM, DECSET/DECRST, XTSAVE/XTRESTORE, DECRQM, DECSTR).
    void setMode(int mode, std::span<const std::uint8_t> collect);
    void resetMode(int mode, std::span<const std::uint8_t> collect);
    void setAnsiMode(int mode, bool on, std::span<const std::uint8_t> collect);
    void setDECPrivateMode(int mode, bool on);
    static const DecPrivateMode* findDecPrivateMode(int number);
    // The one write path of the modes: the buffers' copies of insert,
    // margin and autowrap modes and the print path's detours follow here.
    void writeMode(TerminalMode mode, bool on);
    DECModeReportState ansiModeReportState(int mode) const;
    void cmdSavePrivateModes(const CsiParameters& p);
    void cmdRestorePrivateModes(const CsiParameters& p);
    void cmdDecRqm(const CsiParameters& p, bool decMode);
    void csiPHandler(const CsiParameters& p, std::span<const std::uint8_t> collect);
    void cmdSoftReset();
    // setup's share of the modes kept here.
    void setupModes(bool isReset);
    void setCursorHidden(bool hidden);
    void setReverseColors(bool on);
    std::map<int, bool> savedPrivateModes_;
    TerminalConformance conformance_ = TerminalConformance::vt500;
    TerminalModes modes_;
    MouseMode mouseMode_ = MouseMode::off;
    MouseProtocolEncoding mouseProtocol_ = MouseProtocolEncoding::x10;

    // Screens.
    void activateAltBuffer(const std::optional<Attribute>& fillAttr);
    void finishScreenSwitch();
    void setAlternateScreenMode(int mode, bool on);

    // Synchronized output.
    void beginSynchronizedOutput();
    void endSynchronizedOutput();
    bool synchronizedOutputActive_ = false;
    std::uint64_t synchronizedOutputGeneration_ = 0;
    std::uint64_t synchronizedOutputUpdateGeneration_ = 0;
    bool synchronizedOutputWatchdogDirty_ = false;
    double synchronizedOutputTimeoutSeconds_ = 1.0;
    SynchronizedOutputWatchdogCounters synchronizedOutputWatchdogCounters_;
    struct BaseSynchronizedOutputWatchdog;
    std::shared_ptr<BaseSynchronizedOutputWatchdog> baseWatchdog_;
    std::shared_ptr<TimerQueue> timerQueue_ = IOTimerQueue::shared();
    void applyPendingSynchronizedOutputWatchdog();
    // Withdraws the armed timeout and waits for one that is running.
    void closeSynchronizedOutputWatchdog();

    // Kitty keyboard flags, one state per screen.
    bool handleKittyKeyboardProtocol(const CsiParameters& p, std::span<const std::uint8_t> collect);
    KeyboardModeState& activeKeyboardMode() {
        return isCurrentBufferAlternate() ? keyboardModeAlt_ : keyboardModeNormal_;
    }
    KeyboardModeState keyboardModeNormal_;
    KeyboardModeState keyboardModeAlt_;

    // Host reports.
    void reportTerminalVisibility();
    void reportInBandSizeIfAvailable();
    void repairWideCellsForColumnRestrictedShift(int row);
    bool reportedFocusState_ = true;
    TerminalVisibility reportedVisibility_ = TerminalVisibility::potentiallyVisible;
    std::optional<TerminalPixelGeometry> pixelGeometry_;
    std::optional<Position> primaryPointerPressLocation_;
    Color foregroundColor_{0x8A3D, 0x8A3D, 0x8A3D};
    Color backgroundColor_{0, 0, 0};
    std::optional<Color> cursorColor_;
    bool settingFgColor_ = false;
    bool settingBgColor_ = false;
    bool settingCursorColor_ = false;
    int pressureStage_ = 0;
    float pressure_ = 0;

    // Bidi state of lines. A set of properties is a mask of these bits.
    enum BidiStateProperty : std::uint8_t {
        bidiSupportMode = 1,
        bidiAutodetectDirection = 2,
        bidiFallbackDirection = 4,
        bidiBoxMirroring = 8,
    };
    static constexpr std::uint8_t allBidiStateProperties = 0xF;
    // Stores the state and makes it the default of lines both buffers create.
    void setCurrentBidiState(BidiPresentationState state);
    // Changes a property of the current state, applies it to the paragraph at
    // the cursor and marks the screen.
    void changeBidiProperty(BidiStateProperty property, BidiPresentationState state);
    void applyCurrentBidiStateAtParagraphStart(std::uint8_t properties);
    void hardenBidiScrollBoundaries(bool insertedAtTop, int count);
    void hardenBidiLineShiftBoundaries(int firstChangedRow, std::optional<int> firstMovedRow,
                                       int lastRow);
    // Clears the wrapped flag of the line at a ring index, when it exists.
    void hardenBidiLine(int ringIndex);
    void resetBufferLine(int y, bool clearImages,
                         const std::optional<BidiPresentationState>& bidiState);
    // ---- Resize, reflow and prompt marks ----
    void resizeBuffers(int newColumns, int newRows);
    // The normal buffer follows a resize made while the alternate screen was
    // active; the saved cursor keeps its distance to the cursor.
    void resizeNormalBufferToCurrentGridIfNeeded();
    void resizeKeepingSavedCursor(Buffer& buffer, int newColumns, int newRows);
    // After the normal screen's scrollback changed under the view.
    void followScrollbackChange(Buffer& normal, int oldTop, int oldView);
    // DEC mode 3 (DECCOLM): 132 or 80 columns, the rows kept.
    void setColumnMode(bool wide);
    // ---- Storage compaction ----
    // Interns into the cell arena; when its attribute table is full the
    // arena is compacted first (arena_compaction.h). None only when the
    // live cells themselves fill the table.
    std::optional<std::uint16_t> internAttributeCompacting(const Attribute& attribute);
    // How much of a run the slow print path, the one place clusters are
    // interned, may print before the cluster table could fill; compacts
    // first when the table is nearly full. Never in the middle of a slice,
    // which holds words of the arena.
    std::size_t graphemeSafeSliceLength(std::size_t runLength);
    // Moves both buffers' lines, the cursor style and the erase cells into a
    // fresh arena holding only what they use.
    void compactCellArena();
    // Compacts unless an earlier compaction that freed little asks to wait.
    bool compactUnlessDeferred(int& deferral);
    // Payload codes (tiny_atom.h): lookups that make room by releasing the
    // codes this terminal's cells and open link no longer use.
    std::optional<TinyAtom> lookupPayloadCode(std::string value);
    void releaseUnusedPayloadCodes();
    // At every feed: another terminal found the payload table full.
    void releasePayloadCodesIfAsked() {
        if (TinyAtom::exhaustionCount() != seenPayloadExhaustions_) releaseUnusedPayloadCodes();
    }
    int attributeCompactionDeferral_ = 0;
    int graphemeCompactionDeferral_ = 0;
    // The cluster count at which the arena is compacted: twice what the live
    // cells held after the last compaction, and at least 65,535. The table
    // itself holds every cluster a cell can name, so a screen with more live
    // clusters than that keeps them all, and compaction stays rare.
    std::uint32_t graphemeCompactionThreshold_ = kMinimumGraphemeCompactionThreshold;
    static constexpr std::uint32_t kMinimumGraphemeCompactionThreshold = 0xFFFF;
    // Kept from one compaction to the next with the arena it emptied, so
    // that a stream of ever-new styles compacts without allocating.
    std::shared_ptr<ArenaCompaction> arenaCompaction_;
    std::shared_ptr<CellArena> spareCellArena_;
    std::uint64_t seenPayloadExhaustions_ = 0;
    std::size_t payloadSweepThreshold_ = 1024;
    // What the previous portable render snapshot saw; made by the first.
    std::shared_ptr<PortableRenderState> portableRender_;
    // Selections: the scroll commands move the registered ones with the text.
    void selectionsFollowInPlaceScroll(int top, int bottom, int lines) {
        if (activeSelectionCount_ != 0) selectionsFollowInPlaceScrollSlow(top, bottom, lines);
    }
    void selectionsFollowInPlaceScrollSlow(int top, int bottom, int lines);
    // Clears the active selections that touch the rectangle (ring rows).
    void selectionsInvalidateForColumnRestrictedScroll(int top, int bottom, int left, int right);
    std::vector<SelectionService*> selections_;
    int activeSelectionCount_ = 0;
    bool userScrolling_ = false;
    // Whether either kitty graphics store holds a placement: the scroll
    // commands call the placement hooks only while it is set.
    bool hasKittyPlacements_ = false;
    // A line feed while the prompt or command line shows extends the prompt
    // group by a hard continuation.
    void finishSemanticLineAdvance(bool movedToNextLine) {
        const SemanticInputState input = buffer_->semanticInput;
        if (movedToNextLine &&
            (input == SemanticInputState::prompt || input == SemanticInputState::armed))
            [[unlikely]] finishSemanticLineAdvanceSlow();
    }
    void finishSemanticLineAdvanceSlow();
    void semanticPromptStart(bool alwaysNewGroup, const SemanticPromptOptions& options);
    // Encodes under the active keyboard mode, scans and sends; false when
    // the encoder had no bytes.
    bool sendHostKeyEvent(const KittyKeyEvent& event);
    bool sendSemanticClickReport(Position at);
    bool sendSemanticCursorKeys(Position at, SemanticPromptCursorClickMode mode,
                                const SemanticGroupGeometry& geometry);
    enum class SemanticScanState : std::uint8_t { ground, escape, csi, ss3 };
    SemanticScanState semanticScanState_ = SemanticScanState::ground;
    bool semanticScanInPaste_ = false;
    std::array<std::uint8_t, 32> semanticScanParams_{};
    std::size_t semanticScanParamsCount_ = 0;
    // ---- Kitty graphics (APC G): commands, image stores, placements ----
    KittyGraphicsState kittyGraphics_;
    void handleKittyGraphics(std::span<const std::uint8_t> command);
    void processKittyGraphics(const KittyGraphicsControl& control,
                              std::span<const std::uint8_t> base64Payload);
    void handleKittyQuery(const KittyGraphicsControl& control,
                          std::span<const std::uint8_t> base64Payload);
    void handleKittyDelete(const KittyGraphicsControl& control);
    void deletePlacementsByImageNumber(std::uint32_t imageNumber,
                                       std::optional<std::uint32_t> placementId);
    void deletePlacementsByImageId(std::uint32_t imageId,
                                   std::optional<std::uint32_t> placementId);
    // 1-based column and screen row.
    std::vector<std::uint32_t> imageIdsAtCell(std::int64_t col, std::int64_t row,
                                              std::optional<std::int64_t> zIndex);
    void cleanupUnusedKittyImages(const std::vector<std::uint32_t>& imageIds);
    // ---- Kitty animation: frames, playback, composition, the timer ----
    void handleKittyAnimationFrame(const KittyGraphicsControl& control,
                                   std::span<const std::uint8_t> base64Payload);
    void handleKittyAnimationControl(const KittyGraphicsControl& control);
    void handleKittyAnimationComposition(const KittyGraphicsControl& control);
    void deleteKittyAnimationFrame(const KittyGraphicsControl& control, bool freesData);
    KittyGraphicsImage* resolveExistingKittyImage(const KittyGraphicsControl& control,
                                                  std::uint32_t& imageId);
    // The raster images inserted, oldest first, with their pixel counts.
    std::deque<std::pair<std::weak_ptr<TerminalRasterImage>, std::int64_t>> rasterImages_;
    std::int64_t rasterImagePixels_ = 0;
    struct KittyAnimationTimer;
    std::shared_ptr<KittyAnimationTimer> kittyAnimationTimer_;
    std::uint64_t kittyAnimationTimerSerial_ = 0;
    void closeKittyAnimationTimer();
    // The animation clock: the timer queue's, in nanoseconds.
    std::uint64_t kittyAnimationNow() const;
    // Pauses the animations of a terminal reported not visible, and brings
    // them to where their clock is when it is visible again.
    void followVisibilityInKittyAnimations();
    void sendKittyError(const KittyGraphicsControl& control, std::string_view message);
    void sendKittyOk(const KittyGraphicsControl& control, std::optional<std::uint32_t> imageId,
                     std::optional<std::uint32_t> imageNumber,
                     std::optional<std::uint32_t> placementId,
                     std::optional<std::uint32_t> frame = std::nullopt);
    void refreshKittyActiveScreen() { kittyGraphics_.activeIsAlternate = isCurrentBufferAlternate(); }
    KittyGraphicsScreenState& kittyScreen() { return kittyGraphics_.active(); }
    std::uint64_t nextKittyGeneration();
    void handleKittyTransmitPayload(const KittyGraphicsControl& control,
                                    const KittyGraphicsPayload& payload, bool display);
    bool storeKittyImage(const KittyGraphicsPayload& payload, std::uint32_t imageId,
                         std::optional<std::uint32_t> imageNumber, bool transient);
    bool reserveKittyStorageBytes(std::int64_t bytes, std::optional<std::uint32_t> excludingImageId);
    void removeKittyImage(std::uint32_t imageId);
    void removeKittyImageNumbers(std::uint32_t imageId);
    void cleanupUnusedKittyImages();
    void updateHasKittyPlacements();
    bool displayKittyImage(const KittyGraphicsPayload& payload, const KittyGraphicsControl& control,
                           std::uint32_t imageId);
    struct KittyPlacementOrigin;
    KittyPlacementOrigin resolveKittyPlacementOrigin(const KittyGraphicsControl& control);
    struct KittyCellPosition {
        std::int64_t row = 0;
        std::int64_t col = 0;
    };
    using KittyPositionMemo =
        std::unordered_map<KittyPlacementKey, KittyCellPosition, KittyPlacementKeyHash>;
    std::optional<KittyCellPosition> resolveKittyPlacementPosition(const KittyPlacementKey& key,
                                                                   KittyPositionMemo& memo);
    std::vector<KittyPlacementKey> removePlacementRecords(
        const std::function<bool(const KittyPlacementRecord&)>& predicate);
    void removeOrphanedKittyPlacements();
    void scrollKittyPlacementsInMargins(int top, int bottom, int left, int right, int delta);
    // The oldest `lines` ring lines were dropped: every absolute row moves up.
    void trimKittyPlacementRows(int lines = 1);
    void clearAllKittyImages();
    void resetKittyGraphicsStore(KittyGraphicsScreenState& screen);
    // The buffer switch: the alternate store starts empty on every entry.
    void clearAlternateKittyGraphics();

    TerminalProgramStatusStore programStatusStore_;
    // Diagnostics of sequences nothing handles are dropped.
    bool silentLog_ = true;

    std::weak_ptr<TerminalDelegate> tdel_;
    mutable ReplayDelegate replayDelegate_{tdel_};
    // Set under the terminal lock for one replay feed; atomic because the
    // clipboard protocol's queue asks for the delegate without the lock.
    std::atomic<bool> replaying_{false};
    TerminalOptions options_;
    CursorStyle defaultCursorStyle_;
    int cols_ = 80;
    int rows_ = 25;
    int tabStopWidth_ = 8;
    std::shared_ptr<CellArena> cellArena_;
    std::unique_ptr<Buffer> normalBuffer_;
    std::unique_ptr<Buffer> altBuffer_;
    Buffer* buffer_ = nullptr;
    // Dirty rows since the frame pipeline last reset them (updateRange).
    int refreshStart_ = INT_MAX;
    int refreshEnd_ = -1;
    int scrollInvariantRefreshStart_ = INT_MAX;
    int scrollInvariantRefreshEnd_ = -1;
    BidiPresentationState currentBidiState_;
    bool bidiArrowKeySwap_ = false;

    // The current attribute becomes the pen's (the default one when the
    // arena has no room for it), with its style index and erase cells.
    [[gnu::always_inline]] inline void setCurrentPen(Pen pen);
    [[gnu::noinline]] void setCurrentPenSlow(Pen pen);

    // Style indexes of recently interned attributes: colour-heavy output
    // cycles through a few attributes, and a repeated one then costs a
    // compare instead of an intern. Indexes are the arena's, so compaction
    // empties the cache.
    struct StyleCacheEntry {
        Pen pen;
        std::uint16_t styleID = 0;
        bool used = false;
    };
    static constexpr std::size_t kStyleCacheSize = 32;
    std::optional<std::uint16_t> internPenCached(Pen pen);
    void clearStyleCache() { styleCache_.fill(StyleCacheEntry{}); }
    std::array<StyleCacheEntry, kStyleCacheSize> styleCache_{};

    // The current attribute, packed; the default attribute, not
    // Attribute::empty. Kept only packed: SGR changes it all the time.
    Pen curPen_;
    std::uint16_t curStyleID_ = 0;
    Attribute currentEraseAttribute_;
    PackedCell currentEraseBlankCell_{0};
    PackedCell currentEraseSpaceCell_{std::uint64_t{' '} << PackedCell::contentShift};
    // A coloured erase attribute is interned only when a command fills with
    // its spaces: its blank is a background-only word, and output with a
    // new background per word would otherwise intern two records a word.
    bool eraseSpaceCellPending_ = false;
    // The space of the erase attribute; interns it first when pending. Only
    // at the start of a command: interning may compact the arena.
    PackedCell eraseSpaceCell();

    std::array<const CharSet*, 4> gCharsets_{};
    const CharSet* charset_ = nullptr;
    int gLevel_ = 0;

    std::vector<Color> installedColors_;
    std::vector<Color> defaultAnsiColors_;
    std::vector<Color> ansiColors_;
    // What defaultAnsiColors_ was derived from: the Lab interpolation costs
    // thousands of pow() calls, so it runs only when one of these changed.
    struct PaletteInputs {
        Ansi256PaletteStrategy strategy;
        std::vector<Color> installed;
        Color background;
        Color foreground;
        friend bool operator==(const PaletteInputs&, const PaletteInputs&) = default;
    };
    std::optional<PaletteInputs> paletteDerivedFrom_;

    EscapeSequenceParser parser_;
    int parseDepth_ = 0;
    bool hasPendingScrollNotification_ = false;
    bool hasPendingSelectionNotification_ = false;
    bool scrollFastPathsEnabled_ = true;

    // Bytes of a UTF-8 sequence cut at the end of a print run.
    std::array<std::uint8_t, 4> pendingUtf8_{};
    // A control other than SGR came after the last print. A combining mark
    // or emoji modifier joins the character left of the cursor only while
    // this is clear: a program that places glyphs with cursor moves means
    // the mark for the new position, while text cut between two reads still
    // joins across them.
    bool cursorMovedSincePrint_ = true;

    // What keeps a short run of ASCII from being written directly: how many
    // bytes pendingUtf8_ holds, and bits for a character set in use and for
    // insert and margin modes, which writeMode keeps. All zero in plain
    // text, so one compare settles it.
    struct PrintState {
        std::uint8_t pendingUtf8Count = 0;
        std::uint8_t detours = 0;
    };
    static constexpr std::uint8_t kCharsetDetour = 1;
    static constexpr std::uint8_t kInsertDetour = 2;
    static constexpr std::uint8_t kMarginDetour = 4;
    PrintState printState_;
    bool printsDirectly() const { return std::bit_cast<std::uint16_t>(printState_) == 0; }
    void setPrintDetour(std::uint8_t bit, bool on) {
        printState_.detours =
            static_cast<std::uint8_t>(on ? printState_.detours | bit : printState_.detours & ~bit);
    }
    // The one way charset_ changes, so its detour bit follows.
    void setActiveCharset(const CharSet* charset) {
        charset_ = charset;
        setPrintDetour(kCharsetDetour, charset != nullptr);
    }
};

}  // namespace tervix
