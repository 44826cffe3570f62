// Construction, setup, the screen switch used by setup, palettes, the feed
// entry points with the end-of-parse step, replies and the cell readers.
#include "tervix/core/terminal/terminal.h"

#include "tervix/core/parser/escape_sequence_parser_loop.h"
#include "tervix/core/parser/program_status_osc.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "tervix/core/terminal/clamp_to_int.h"
#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/core/terminal/live_terminals.h"
#include "tervix/core/storage/palette.h"

namespace tervix {

// The order matters: the palette is derived from installedColors_, the buffer makers read cols_
// and rows_, and setup() writes through buffer_ and into both screens. The terminal joins
// LiveTerminals last, when all of that is in place.
Terminal::Terminal(std::weak_ptr<TerminalDelegate> delegate, const TerminalOptions& options)
    : tdel_(std::move(delegate)),
      options_(options),
      defaultCursorStyle_(options.cursorStyle),
      cellArena_(std::make_shared<CellArena>(CellArena::defaultCapacity,
                                            CellArena::maximumGraphemeCapacity)),
      currentBidiState_(options.initialBidiState),
      bidiArrowKeySwap_(options.initialBidiArrowKeySwap),
      installedColors_(Color::terminalAppColors.begin(), Color::terminalAppColors.end()),
      parser_(options.maximumOscBytes, kProgramStatusOscRule) {
    rebuildAnsiPalette(false);
    // Buffers are built at the option size directly: a freshly built empty
    // buffer resized to that size would hold exactly the same state.
    cols_ = std::max(clampToInt(options_.cols), MINIMUM_COLS);
    rows_ = std::max(clampToInt(options_.rows), MINIMUM_ROWS);
    normalBuffer_ = makeNormalBuffer();
    altBuffer_ = makeAltBuffer();
    buffer_ = normalBuffer_.get();
    setup(false);
    LiveTerminals::add(*this);
}

// This body runs before any member is destroyed, so the clipboard protocol, the watchdog and the
// animation timer are dealt with while the buffers still exist.
Terminal::~Terminal() {
    if (kittyClipboardProtocol_) kittyClipboardProtocol_->terminalDestroyed();
    closeSynchronizedOutputWatchdog();
    closeKittyAnimationTimer();
    LiveTerminals::remove(*this);
}

// Reads cols_ and rows_, which must be set first. A negative scrollback option counts as 0, so -5
// gives the same buffer as 0. Tab stops and viewport rows are filled in here, unlike for the
// alternate screen.
std::unique_ptr<Buffer> Terminal::makeNormalBuffer() {
    auto buffer = std::make_unique<Buffer>(
        cols_, rows_, tabStopWidth_, clampToInt(std::max<std::int64_t>(options_.scrollback, 0)),
        currentBidiState_, cellArena_);
    buffer->terminal = this;
    buffer->setupTabStops(-1, tabStopWidth_);
    buffer->fillViewportRows();
    return buffer;
}

// Passes no scrollback value, and leaves the buffer without the viewport rows and tab stops that
// the normal one gets at once.
std::unique_ptr<Buffer> Terminal::makeAltBuffer() {
    auto buffer = std::make_unique<Buffer>(cols_, rows_, tabStopWidth_, std::nullopt,
                                           currentBidiState_, cellArena_);
    buffer->terminal = this;
    return buffer;
}

// Shared by construction and reset. The grid size is taken from options_ again, so a size that is
// to survive a reset must be stored there as well as in cols_ and rows_.
void Terminal::setup(bool isReset) {
    cols_ = std::max(clampToInt(options_.cols), MINIMUM_COLS);
    rows_ = std::max(clampToInt(options_.rows), MINIMUM_ROWS);
    if (isReset) {
        // Both screens start over: the alternate one would otherwise bring
        // back its old rows, scroll region, margins and saved cursor at the
        // next switch.
        normalBuffer_ = makeNormalBuffer();
        altBuffer_ = makeAltBuffer();
        buffer_ = normalBuffer_.get();
        activateNormalBuffer(false);
    }
    // Modes are written after the buffers are replaced, because writeMode() copies some of them
    // into both buffers and new ones would otherwise miss the values.
    writeMode(TerminalMode::cursorHidden, false);
    writeMode(TerminalMode::applicationKeypad, false);
    writeMode(TerminalMode::applicationCursor, false);
    writeMode(TerminalMode::origin, false);
    writeMode(TerminalMode::leftRightMargins, false);
    writeMode(TerminalMode::insert, false);
    writeMode(TerminalMode::autowrap, true);
    writeMode(TerminalMode::bracketedPaste, false);
    writeMode(TerminalMode::alternateScroll, true);
    setupModes(isReset);
    gCharsets_ = {};
    setActiveCharset(nullptr);
    gLevel_ = 0;
    // The pen is compared in packed form, and the setter runs only when it differs from the
    // default attribute.
    if (!(curPen_ == Pen::pack(Attribute()))) setCurrentAttribute(Attribute());
    setMouseMode(MouseMode::off);
    writeMode(TerminalMode::mouseShiftCapture, false);
    buffer_->setScrollTop(0);
    // Bottom and right margins are inclusive: a grid of 80 by 24 gets rows 0 to 23 and columns 0
    // to 79.
    buffer_->setScrollBottom(rows_ - 1);
    buffer_->setMarginLeft(0);
    buffer_->setMarginRight(cols_ - 1);
    writeMode(TerminalMode::send8bit, false);
    conformance_ = TerminalConformance::vt500;
    writeMode(TerminalMode::lineFeed, options_.convertEol);
    setupStrings();
    endSynchronizedOutput();
    if (isReset) {
        clearProgramStatus("");
        resetSemanticPromptState(true);
    }
}

// Does nothing when the normal screen is already active. The resize comes before the cursor is
// copied, so the alternate screen's position lands in a buffer of the current grid size. buffer_
// changes only after the optional clearing, and the graphics refresh follows it because it
// concerns the newly active screen.
void Terminal::activateNormalBuffer(bool clearAlt) {
    if (buffer_ == normalBuffer_.get()) return;
    semanticNoteAlternateScreenSwitch();
    resizeNormalBufferToCurrentGridIfNeeded();
    if (altBuffer_->x() >= 0) normalBuffer_->setX(altBuffer_->x());
    if (altBuffer_->y() >= 0) normalBuffer_->setY(altBuffer_->y());
    if (clearAlt) {
        altBuffer_->clear();
        clearAlternateKittyGraphics();
    }
    buffer_ = normalBuffer_.get();
    refreshKittyActiveScreen();
}

// The buffers keep their own copies of margin, insert and wrap mode. Both are written whichever is
// active, so a screen switch needs no copying; a change stored in modes_ alone would leave these
// copies behind. Margin and insert mode also switch their print detours.
void Terminal::writeMode(TerminalMode mode, bool on) {
    modes_.store(mode, on);
    switch (mode) {
        case TerminalMode::leftRightMargins:
            setPrintDetour(kMarginDetour, on);
            normalBuffer_->marginMode = on;
            altBuffer_->marginMode = on;
            break;
        case TerminalMode::insert:
            setPrintDetour(kInsertDetour, on);
            normalBuffer_->insertMode = on;
            altBuffer_->insertMode = on;
            break;
        case TerminalMode::autowrap:
            normalBuffer_->wraparound = on;
            altBuffer_->wraparound = on;
            break;
        default:
            break;
    }
}

// ---- Palettes ----

void Terminal::rebuildAnsiPalette(bool notifyDelegate) {
    PaletteInputs inputs{options_.ansi256PaletteStrategy, installedColors_, backgroundColor_, foregroundColor_};
    // The palette is generated again only when the strategy, the installed colors, the background
    // or the foreground differ from those of the last run. Anything new that affects the result
    // has to join these inputs, or a stale palette would be reused.
    if (paletteDerivedFrom_ != inputs) {
        switch (options_.ansi256PaletteStrategy) {
            case Ansi256PaletteStrategy::xterm:
                defaultAnsiColors_ = generateXtermPalette(installedColors_);
                break;
            case Ansi256PaletteStrategy::base16Lab:
            case Ansi256PaletteStrategy::base16LabHarmonious:
                defaultAnsiColors_ = generateBase16LabPalette(
                    installedColors_, backgroundColor_, foregroundColor_,
                    options_.ansi256PaletteStrategy == Ansi256PaletteStrategy::base16LabHarmonious);
                break;
        }
        paletteDerivedFrom_ = std::move(inputs);
    }
    // Copied even when nothing was regenerated, so single entries changed in the live palette go
    // back to their defaults.
    ansiColors_ = defaultAnsiColors_;
    if (notifyDelegate) {
        if (auto d = delegate()) d->colorChanged(*this, std::nullopt);
    }
}

// A list of any length other than 16 is ignored whole and the current palette stays. The delegate
// is not told from here.
void Terminal::installPalette(std::span<const Color> colors) {
    if (colors.size() != 16) return;
    installedColors_.assign(colors.begin(), colors.end());
    rebuildAnsiPalette(false);
}

std::optional<Color> Terminal::paletteColor(int index) const {
    if (index < 0 || index >= static_cast<int>(ansiColors_.size())) return std::nullopt;
    return ansiColors_[static_cast<std::size_t>(index)];
}

// ---- Character sets ----

void Terminal::setgLevel(int level) {
    // An out-of-range level is still stored, but it selects no character set (null) instead of
    // indexing the table.
    gLevel_ = level;
    setActiveCharset(level >= 0 && level < static_cast<int>(gCharsets_.size())
                         ? gCharsets_[static_cast<std::size_t>(level)]
                         : nullptr);
}

void Terminal::setgCharset(int level, const CharSet* charset) {
    if (level < 0 || level >= static_cast<int>(gCharsets_.size())) return;
    gCharsets_[static_cast<std::size_t>(level)] = charset;
    // Only the slot in use takes effect at once: at level 0, a set stored in slot 1 waits until
    // setgLevel(1).
    if (level == gLevel_) setActiveCharset(charset);
}

// ---- Feeding ----

void Terminal::feed(std::span<const std::uint8_t> bytes) {
#ifndef NDEBUG
    // The caller must hold the terminal lock; this is checked in debug builds only.
    terminalLock_.preconditionLocked();
#endif
    releasePayloadCodesIfAsked();
    // Counts nested feeds, so that a feed made from within a parse leaves the end-of-parse work to
    // the outermost one.
    ++parseDepth_;
    parser_.parseDirect(bytes, *this);
    endOfParse();
}

void Terminal::feed(std::string_view text) {
    feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size()));
}

// For callers that do not hold the terminal lock yet, as feed() expects it to be held.
void Terminal::feedWithLock(std::span<const std::uint8_t> bytes) {
    terminalLock_.withLock([&] { feed(bytes); });
}

// The flag stays set through the end-of-parse step inside feed(), so notifications sent there
// still count as replay. Relaxed order publishes the flag alone and orders no other data between
// threads.
void Terminal::feedReplay(std::span<const std::uint8_t> bytes) {
    replaying_.store(true, std::memory_order_relaxed);
    feed(bytes);
    replaying_.store(false, std::memory_order_relaxed);
}

void Terminal::endOfParse() {
    // A nested feed takes the depth from 2 to 1 and returns here; the pending work waits for 0.
    // Selection and scroll changes are thus reported at most once each per outermost parse,
    // however many occurred.
    if (--parseDepth_ != 0) return;
    applyPendingSynchronizedOutputWatchdog();
    if (hasPendingSelectionNotification_) {
        // Cleared before the call, so a request raised while the notification runs is kept rather
        // than wiped afterwards.
        hasPendingSelectionNotification_ = false;
        notifySelectionChanged();
    }
    if (hasPendingScrollNotification_) {
        hasPendingScrollNotification_ = false;
        scrollPositionChanged();
    }
}

// ---- Replies and diagnostics ----

void Terminal::sendResponse(std::span<const std::uint8_t> bytes) {
    // Without a delegate the reply is dropped, not queued.
    if (auto d = delegate()) d->send(*this, bytes);
}

void Terminal::sendResponse(std::string_view text) {
    sendResponse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

std::string Terminal::csiIntroducer() const {
    // The 8-bit form is the single raw byte 0x9b, which is not valid UTF-8 by itself, so replies
    // must be handled as bytes and not as text.
    return modes_.send8bit() ? std::string("\x9b") : std::string("\x1b[");
}

void Terminal::info(const std::string& line) const {
    if (silentLog_) return;
    // Written by length, so a NUL inside the line does not cut it short.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// ---- Dirty rows ----

void Terminal::updateFullScreen() {
    refreshStart_ = 0;
    // One past the last screen row: with 24 rows the range is 0 to 24.
    refreshEnd_ = rows_;
    scrollInvariantRefreshStart_ = buffer_->yDisp();
    scrollInvariantRefreshEnd_ = buffer_->yDisp() + rows_;
}

void Terminal::refresh(int startRow, int endRow) {
    updateRange(startRow);
    updateRange(endRow);
}

// ---- Readers ----

BufferLine* Terminal::getLine(int row) {
    if (row < 0 || row >= rows_) return nullptr;
    const int index = row + buffer_->yDisp();
    if (index < 0 || index >= buffer_->lines().maxLength()) return nullptr;
    return &buffer_->lines()[index];
}

BufferLine* Terminal::getScrollInvariantLine(int row) {
    // Here rows keep their number while old lines are trimmed from the top. After 50 trimmed
    // lines, row 60 is index 10, and row 40 gives -10 and returns null because that line is gone.
    const int index = row - buffer_->totalLinesTrimmed();
    if (index < 0 || index >= buffer_->lines().count()) return nullptr;
    return &buffer_->lines()[index];
}

std::optional<CharData> Terminal::getCharData(int col, int row) {
    // Checks the column against the grid before the line is indexed; getLine() does the same for
    // the row.
    if (col < 0 || col >= cols_) return std::nullopt;
    BufferLine* line = getLine(row);
    if (!line) return std::nullopt;
    return (*line)[col];
}

std::string Terminal::rowText(int row) {
    BufferLine* line = getLine(row);
    if (!line) return {};
    std::string text = line->translateToString(true);
    // Blank cells read back as NUL or space; neither is text.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    // The NULs left are blanks between characters; turning them into spaces keeps the text apart,
    // so a, NUL, b, NUL reads as "a b".
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

}  // namespace tervix
