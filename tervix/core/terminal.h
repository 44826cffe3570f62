// One terminal emulator: two buffers (normal with scrollback, alternate
// without) on one cell arena, the escape-sequence parser, the modes and the
// commands that sequences run, and a weakly held delegate for the host.
//
// Lock: every member except construction and destruction runs under
// `terminalLock`, on the thread that feeds or drives the terminal. The
// terminal has no other lock; delegate calls happen with it held.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/attribute.h"
#include "tervix/core/bidi_presentation_state.h"
#include "tervix/core/buffer.h"
#include "tervix/core/buffer_host.h"
#include "tervix/core/buffer_line.h"
#include "tervix/core/cell_arena.h"
#include "tervix/core/char_data.h"
#include "tervix/core/char_sets.h"
#include "tervix/core/color.h"
#include "tervix/core/cursor_style.h"
#include "tervix/core/escape_sequence_parser.h"
#include "tervix/core/packed_cell.h"
#include "tervix/core/parser_handler.h"
#include "tervix/core/terminal_delegate.h"
#include "tervix/core/terminal_lock.h"
#include "tervix/core/terminal_options.h"

namespace tervix {

enum class TerminalConformance : std::uint8_t { vt100, vt200, vt300, vt400, vt500 };

class Terminal : public ParserHandler, public BufferHost {
  public:
    static constexpr int MINIMUM_COLS = 2;
    static constexpr int MINIMUM_ROWS = 1;

    Terminal(std::weak_ptr<TerminalDelegate> delegate, const TerminalOptions& options);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    TerminalLock terminalLock;

    // ---- Feeding (caller holds terminalLock) ----

    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view text);
    // Takes the lock for the one feed.
    void feedWithLock(std::span<const std::uint8_t> bytes);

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
    const Attribute& currentAttribute() const { return curAttr_; }
    BidiPresentationState currentBidiState() const { return currentBidiState_; }

    // Modes.
    bool originMode = false;
    bool marginMode = false;
    bool insertMode = false;
    bool wraparound = false;
    bool reverseWraparound = false;
    bool lineFeedMode = false;
    bool applicationKeypad = false;
    bool applicationCursor = false;
    bool cursorHidden = false;
    bool bracketedPasteMode = false;
    bool alternateScrollMode = true;
    bool mouseShiftCapture = false;
    bool send8bit = false;
    TerminalConformance conformance = TerminalConformance::vt500;
    // Suppresses the "Info: " diagnostics of sequences nothing handles.
    bool silentLog = true;
    // The host scrolled the view away from the bottom.
    bool userScrolling = false;

    // Changes the stored modes and copies them into both buffers.
    void setOriginMode(bool on) { originMode = on; }
    void setMarginMode(bool on);
    void setInsertMode(bool on);
    void setWraparound(bool on);

    // Colours.
    const std::vector<Color>& ansiColors() const { return ansiColors_; }
    std::optional<Color> paletteColor(int index) const;
    Color foregroundColor{0x8A3D, 0x8A3D, 0x8A3D};
    Color backgroundColor{0, 0, 0};
    std::optional<Color> cursorColor;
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
    int refreshStart = INT_MAX;
    int refreshEnd = -1;
    int scrollInvariantRefreshStart = INT_MAX;
    int scrollInvariantRefreshEnd = -1;
    void updateRange(int row, bool scrolling = false) {
        if (!scrolling) {
            const int r = row + buffer_->yDisp();
            if (r >= 0) {
                if (r < scrollInvariantRefreshStart) scrollInvariantRefreshStart = r;
                if (r > scrollInvariantRefreshEnd) scrollInvariantRefreshEnd = r;
            }
        }
        if (row >= 0) {
            if (row < refreshStart) refreshStart = row;
            if (row > refreshEnd) refreshEnd = row;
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

    // ParserHandler.
    void handlePrintBorrowed(std::span<const std::uint8_t> run) override;
    void dispatchExecute(std::uint8_t code) override;
    void dispatchEsc(SequenceId id) override;
    void dispatchCsi(SequenceId id, const CsiParameters& parameters) override;
    void dispatchAccumulatedOsc(const OscString& osc) override;
    std::unique_ptr<DcsHandler> dispatchDcs(SequenceId id,
                                            const CsiParameters& parameters) override;
    void dispatchApc(std::uint8_t command, std::span<const std::uint8_t> content) override;
    void resetReadingBuffer() override { pendingUtf8Count_ = 0; }
    void parseError(const ParsingState& state) override;

    // ==== public: Unicode print path ====
    // ==== end public: Unicode print path ====

    // ==== public: OSC, DCS and APC strings, OSC handlers, titles, window operations ====
    // ==== end public: OSC, DCS and APC strings, OSC handlers, titles, window operations ====

    // ==== public: SGR, device reports, checksums, presentation direction, progress ====
    // ==== end public: SGR, device reports, checksums, presentation direction, progress ====

    // ==== public: DCS replies, capability replies, rectangle commands ====
    // ==== end public: DCS replies, capability replies, rectangle commands ====

    // ==== public: Modes, kitty keyboard flags, host reports, bidi state, paste ====
    // ==== end public: Modes, kitty keyboard flags, host reports, bidi state, paste ====

    // ==== public: Resize, reflow and prompt marks ====
    // ==== end public: Resize, reflow and prompt marks ====

  protected:
    std::shared_ptr<TerminalDelegate> delegate() const { return tdel_.lock(); }

  private:
    // Construction and reset.
    void setup(bool isReset);
    void rebuildAnsiPalette(bool notifyDelegate);
    std::unique_ptr<Buffer> makeNormalBuffer();
    void activateNormalBuffer(bool clearAlt);
    void setCurrentAttribute(const Attribute& attribute);
    void endOfParse();
    void noteScrollPositionChange();
    void info(const std::string& line) const;

    // Print path.
    void printAscii(std::span<const std::uint8_t> run);
    void printScalars(std::span<const std::uint32_t> scalars);
    void printCell(PackedCell cell);

    // Scrolling.
    void scrollRecycleFast(Buffer& buffer, bool isWrapped);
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
    void resetBufferLine(int screenRow);
    void eraseCells(BufferLine& line, int start, int end);

    // ==== private: Unicode print path ====
    // ==== end private: Unicode print path ====

    // ==== private: OSC, DCS and APC strings, OSC handlers, titles, window operations ====
    // ==== end private: OSC, DCS and APC strings, OSC handlers, titles, window operations ====

    // ==== private: SGR, device reports, checksums, presentation direction, progress ====
    // ==== end private: SGR, device reports, checksums, presentation direction, progress ====

    // ==== private: DCS replies, capability replies, rectangle commands ====
    // ==== end private: DCS replies, capability replies, rectangle commands ====

    // ==== private: Modes, kitty keyboard flags, host reports, bidi state, paste ====
    // ==== end private: Modes, kitty keyboard flags, host reports, bidi state, paste ====

    // ==== private: Resize, reflow and prompt marks ====
    // ==== end private: Resize, reflow and prompt marks ====

    // Subsystems not present yet: no selections, no prompt marks, no images.
    int activeSelectionCount_ = 0;
    bool hasKittyPlacements_ = false;
    void finishSemanticLineAdvance(bool /*movedToNextLine*/) {}
    void clearAllKittyImages() {}

    std::weak_ptr<TerminalDelegate> tdel_;
    TerminalOptions options_;
    CursorStyle defaultCursorStyle_;
    int cols_ = 80;
    int rows_ = 25;
    int tabStopWidth_ = 8;
    std::shared_ptr<CellArena> cellArena_;
    std::unique_ptr<Buffer> normalBuffer_;
    std::unique_ptr<Buffer> altBuffer_;
    Buffer* buffer_ = nullptr;
    BidiPresentationState currentBidiState_;
    bool bidiArrowKeySwap_ = false;

    Attribute curAttr_ = Attribute::empty;
    std::uint16_t curStyleID_ = 0;
    Attribute currentEraseAttribute_ = Attribute::empty;
    PackedCell currentEraseBlankCell_{0};
    PackedCell currentEraseSpaceCell_{std::uint64_t{' '} << PackedCell::contentShift};

    std::array<const CharSet*, 4> gCharsets_{};
    const CharSet* charset_ = nullptr;
    int gLevel_ = 0;

    std::vector<Color> installedColors_;
    std::vector<Color> defaultAnsiColors_;
    std::vector<Color> ansiColors_;

    EscapeSequenceParser parser_;
    int parseDepth_ = 0;
    bool hasPendingScrollNotification_ = false;
    bool scrollFastPathsEnabled_ = true;

    // Bytes of a UTF-8 sequence cut at the end of a print run.
    std::array<std::uint8_t, 4> pendingUtf8_{};
    int pendingUtf8Count_ = 0;
};

}  // namespace tervix
