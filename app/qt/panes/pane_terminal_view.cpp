#include "app/qt/panes/pane_terminal_view.h"

#include "app/core/config/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "app/core/panes/history_replay.h"
#include "app/qt/config/installed_font_family.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view_bridge.h"
#include "tervix/core/search/quoted_name.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/text_encoding.h"
#include "tervix/view/input/key_bindings.h"
#include "tervix/view/input/qt_key_translation.h"
#include "tervix/view/input/terminal_input_controller.h"

namespace app {

namespace {

tervix::CursorStyle tervixCursorStyle(CursorStyle style) {
    switch (style.shape) {
        case CursorShape::underline:
            return style.blink ? tervix::CursorStyle::blinkUnderline : tervix::CursorStyle::steadyUnderline;
        case CursorShape::bar:
            return style.blink ? tervix::CursorStyle::blinkBar : tervix::CursorStyle::steadyBar;
        case CursorShape::block: break;
    }
    return style.blink ? tervix::CursorStyle::blinkBlock : tervix::CursorStyle::steadyBlock;
}

QColor qColourOf(const Rgba& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

bool isBlankCell(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; };
    return std::all_of(text.begin(), text.end(), blank);
}

}  // namespace

PaneTerminalView::PaneTerminalView(std::weak_ptr<PaneTerminalBridge> bridge, QWidget* parent)
    : TerminalView(parent), bridge_(std::move(bridge)) {
    // Panes the person is not typing into draw at the window's refresh
    // ticks, so busy neighbours paint and send the window once per tick.
    setUnfocusedDrawsAtTicks(true);
    // The feed holds the view's feed sender, never the view: it may finish a
    // slice after the view began to go.
    feed_ = std::make_unique<PaneFeed>(
        [sender = sharedFeedSender()](PaneFeed::Kind kind, std::string_view bytes) {
            const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                     bytes.size());
            if (kind == PaneFeed::Kind::history) {
                sender->feedReplay(data);
            } else {
                sender->feed(data);
            }
        },
        // The feed is joined before the view goes, so the pointer is copied
        // while the view lives; it is looked at on the main thread only.
        [self = QPointer<PaneTerminalView>(this), executor = executor()] {
            executor->post([self] {
                if (self && self->onDrained) self->onDrained();
            });
        },
        PaneFeed::kLimit,
        [terminal = TerminalView::terminal(), sender = sharedFeedSender(),
         laidOut = laidOutOnFeed_](std::string_view bytes, const std::vector<WrittenGrid>& grids) {
            replayAtSizes(*terminal, bytes, grids, laidOut->load(std::memory_order_relaxed));
            // Nothing more to parse: the view's own feed path notes the
            // change (search, synchronized output) and draws a frame.
            sender->feedReplay(std::span<const std::uint8_t>());
        });
    // The view's own controller takes the pane's input; the app only hooks
    // into it: links are underlined on hover, and a clicked link goes to the
    // store first (a file may open as a preview beside the pane).
    tervix::view::TerminalInputController& controller = inputController();
    controller.links().setLinkHighlightMode(tervix::view::LinkHighlightMode::hover);
    std::weak_ptr<PaneTerminalBridge> weakBridge = bridge_;
    controller.openLink = [this, weakBridge](const tervix::view::ClickedLink& link) {
        auto b = weakBridge.lock();
        if (b && b->openLink(*this, link.link)) return;
        // Read from the pane's directory, so that a relative link that is
        // not opened is refused for its true reason (no such file).
        tervix::view::TerminalInputController::openDefaultLink(
            link, b ? b->workingDirectory(*this) : std::nullopt, inputController().confirmOpenLink,
            [weakBridge](const std::string& why) {
                if (auto bridge = weakBridge.lock()) bridge->linkNotOpened(why);
            });
    };
    // A command's chord that reaches the pane (past the window's key
    // dispatch, as in a window the desktop did not make active) is run, and
    // never typed into the program as another key.
    controller.keys().applicationShortcuts = {
        [weakBridge](const tervix::view::KeyPress& press) {
            auto b = weakBridge.lock();
            return b && b->applicationShortcuts.binds && b->applicationShortcuts.binds(press);
        },
        [weakBridge](const tervix::view::KeyPress& press) {
            auto b = weakBridge.lock();
            return b && b->applicationShortcuts.perform && b->applicationShortcuts.perform(press);
        }};
    // Installed after the controller's, so it sees every event first: the
    // focus hook runs before the controller handles the click.
    installEventFilter(this);
}

PaneTerminalView::~PaneTerminalView() {
    // Output still queued goes with the pane.
    feed_.reset();
    closing_ = true;
    removeEventFilter(this);
}

// ---- PaneTerminal

void PaneTerminalView::feed(std::string_view bytes) { feed_->push(PaneFeed::Kind::output, bytes); }

void PaneTerminalView::feed(std::span<const std::uint8_t> bytes) {
    feed({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void PaneTerminalView::feedHistory(std::string_view bytes) { feed_->push(PaneFeed::Kind::history, bytes); }

void PaneTerminalView::feedHistory(std::string_view bytes, const std::vector<WrittenGrid>& grids) {
    // All at the pane's size: parsed in slices as any history.
    if (laidOut_ && !needsResizes(grids, grid())) {
        feedHistory(bytes);
        return;
    }
    feed_->pushHistory(bytes, grids);
}

void PaneTerminalView::replayAtSizes(tervix::Terminal& terminal, std::string_view bytes,
                                     const std::vector<WrittenGrid>& grids, bool laidOut) {
    auto replay = [&](std::string_view b) {
        terminal.feedReplay({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
    };
    // The program had these sizes long ago: it hears of none of them.
    auto resize = [&](Grid g) {
        const bool reports = terminal.modes().inBandSizeReportsEnabled();
        if (reports) replay("\x1b[?2048l");
        terminal.resize(g.cols, g.rows);
        if (reports) replay("\x1b[?2048h");
    };
    // Under one hold of the lock, so no frame, size read or layout sees a
    // size in between.
    terminal.terminalLock().withLock([&] {
        const Grid own{terminal.cols(), terminal.rows()};
        replayAtWrittenGrids(bytes, grids, resize, replay);
        // Before its first layout the view's grid means nothing: the
        // terminal keeps the size last written at, and the layout resizes
        // it from there as any resize.
        if (laidOut) resize(own);
    });
}

bool PaneTerminalView::backlogged() const { return feed_->backlogged(); }

void PaneTerminalView::waitFed() const { feed_->waitDrained(); }

Grid PaneTerminalView::grid() const {
    // The terminal itself: the render owner's dimensions follow a frame later.
    auto& t = *TerminalView::terminal();
    return t.terminalLock().withLock([&] { return Grid{t.cols(), t.rows()}; });
}

// Shown in a window: a view just moved into a container, or in a tab not
// on screen, is not, and its grid is not one to give the program.
bool PaneTerminalView::inWindow() const { return parentWidget() && isVisible(); }

bool PaneTerminalView::focusedInWindow() const {
    const auto* container = qobject_cast<const TerminalContainer*>(parentWidget());
    return container && container->focused() && inWindow();
}

void PaneTerminalView::place(std::optional<Grid> pinned) {
    QWidget* container = parentWidget();
    if (!container) return;
    pinned_ = pinned.has_value();
    QRect target = container->rect();
    if (pinned) {
        if (const auto size = frameSize(pinned->cols, pinned->rows)) target = QRect(QPoint(0, 0), *size);
    }
    if (geometry() != target) setGeometry(target);
}

void PaneTerminalView::removeFromContainer() {
    if (!parentWidget()) return;
    hide();
    setParent(nullptr);
    windowMaybeChanged();
}

void PaneTerminalView::takePlaceOf(PaneTerminal& before) {
    auto* old = dynamic_cast<PaneTerminalView*>(&before);
    QWidget* container = old ? old->parentWidget() : nullptr;
    if (!container) {
        before.removeFromContainer();
        return;
    }
    // The window's focus widget, also while the window is not active.
    const bool hadFocus = old->window()->focusWidget() == old;
    old->removeFromContainer();
    setParent(container);
    show();
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

void PaneTerminalView::setFont(const ViewFont& font) {
    QFont chosen = TerminalView::defaultFont();
    if (const auto installed = font.family ? installedFontFamily(*font.family) : std::nullopt)
        chosen = QFont(QString::fromStdString(*installed));
    chosen.setPointSizeF(font.size > 0 ? font.size : 13);
    setTerminalFont(chosen);
}

void PaneTerminalView::setCursorStyle(CursorStyle style) {
    auto& t = *TerminalView::terminal();
    // Every theme or configuration change sets the style again; the same
    // style costs no frame.
    const bool changed = t.terminalLock().withLock([&] {
        if (t.options().cursorStyle == tervixCursorStyle(style)) return false;
        t.setCursorStyle(tervixCursorStyle(style));
        return true;
    });
    if (changed) requestRedraw();
}

void PaneTerminalView::pasteText(std::string_view text) { inputController().clipboard().pasteText(text); }

void PaneTerminalView::setColours(const ViewColours& colours) {
    std::vector<tervix::Color> palette;
    palette.reserve(colours.palette.size());
    for (Colour rgb : colours.palette) {
        const auto widen = [](Colour c) { return static_cast<std::uint16_t>((c & 0xFF) * 257); };
        palette.emplace_back(widen(rgb >> 16), widen(rgb >> 8), widen(rgb));
    }
    installColors(palette);
    // The view paints opaquely: a transparent default background would come
    // out black, so it is drawn in the pane card's tint for the appearance
    // the colours are for (light text: dark).
    Rgba background = colours.background;
    if (background.alpha == 0) {
        const Rgba& fg = colours.foreground;
        const bool dark = 0.2126 * fg.red + 0.7152 * fg.green + 0.0722 * fg.blue > 0.5;
        background = Theme::paneTint(Theme::state(), dark);
    }
    setNativeBackgroundColor(qColourOf(background));
    setNativeForegroundColor(qColourOf(colours.foreground));
    setCaretColor(qColourOf(colours.caret));
    setSelectedTextBackgroundColor(qColourOf(colours.selectionBackground));
    setSelectedTextForegroundColor(qColourOf(colours.selectionForeground));
    redrawWithWindow();
}

std::optional<QSize> PaneTerminalView::frameSize(int cols, int rows) {
    const auto cell = cellDimension();
    if (!cell) return std::nullopt;
    const int current = grid().cols;
    const double extra = getOptimalFrameSize().width() - cell->width * current;
    // Whole pixels, rounded up: a view a fraction short would lose a cell.
    return QSize(int(std::ceil(cell->width * cols + extra)), int(std::ceil(cell->height * rows)));
}

// ---- words

std::optional<std::string> PaneTerminalView::word(const std::vector<std::string>& cells, int index) {
    if (index < 0 || index >= int(cells.size())) return std::nullopt;
    // A name in quotes is one name, spaces and all: no word of it opens
    // another file.
    std::u32string characters;
    characters.reserve(cells.size());
    for (const std::string& cell : cells) {
        const auto scalars = tervix::utf8Scalars(cell);
        characters.push_back(scalars && !scalars->empty() ? scalars->front() : U' ');
    }
    const auto quoted = tervix::quotedSpanAround(characters, index);
    if (quoted && quoted->close > quoted->open + 1) {
        std::string out;
        for (int i = quoted->open + 1; i < quoted->close; ++i)
            out += isBlankCell(cells[i]) ? std::string(" ") : cells[i];
        return out;
    }
    if (isBlankCell(cells[index])) return std::nullopt;
    int first = index;
    while (first > 0 && !isBlankCell(cells[first - 1])) --first;
    int last = index;
    while (last + 1 < int(cells.size()) && !isBlankCell(cells[last + 1])) ++last;
    std::string out;
    for (int i = first; i <= last; ++i) out += cells[i];
    return out;
}

std::optional<std::string> PaneTerminalView::word(QPoint at) {
    const auto cell = cellDimension();
    const auto& t = TerminalView::terminal();
    if (!cell || !t || cell->width <= 0 || cell->height <= 0) return std::nullopt;
    const int col = int(at.x() / cell->width);
    const int row = int(at.y() / cell->height);
    std::vector<std::string> cells;
    const bool inside = t->terminalLock().withLock([&] {
        const int cols = t->cols();
        if (cols < 1 || col < 0 || row < 0 || col >= cols || row >= t->rows()) return false;
        cells.reserve(std::size_t(cols));
        for (int c = 0; c < cols; ++c) {
            const auto data = t->getCharData(c, row);
            std::string text = data ? data->getText() : std::string();
            cells.push_back(text.empty() || text == std::string(1, '\0') ? std::string(" ") : std::move(text));
        }
        return true;
    });
    if (!inside) return std::nullopt;
    return word(cells, col);
}

// ---- events

bool PaneTerminalView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this || closing_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A click into a pane that was not focused, meant to answer its
            // program, only focuses it: the link under it stays shut.
            focusingClick_ = !focusedBefore();
            inputController().mouse().clickOpensLinks = !focusingClick_;
            if (onFocus) onFocus();
            return false;
        case QEvent::MouseButtonRelease:
            mouseReleased(static_cast<QMouseEvent&>(*event));
            return true;
        case QEvent::KeyPress:
            if (tervix::view::viewActionFor(tervix::view::keyPressFrom(static_cast<QKeyEvent&>(*event))) !=
                tervix::view::ViewAction::paste)
                return false;
            paste();
            return true;
        default: return false;
    }
}

void PaneTerminalView::mouseReleased(QMouseEvent& event) {
    openedLink = false;
    inputController().handleMouseRelease(event);
    if (!(event.modifiers() & Qt::ControlModifier) || openedLink || focusingClick_ || !PaneTerminal::terminal)
        return;
    const auto& t = TerminalView::terminal();
    const bool selecting = t->terminalLock().withLock([&] { return TerminalView::selection()->active(); });
    if (selecting) return;
    const auto clicked = word(event.position().toPoint());
    if (!clicked) return;
    if (auto b = bridge_.lock()) b->ctrlClicked(*this, *clicked);
}

bool PaneTerminalView::focusedBefore() const {
    // The pane's, not the widget's: the press has given the widget the
    // keyboard focus before its filters see it.
    const auto* container = qobject_cast<const TerminalContainer*>(parentWidget());
    return !container || container->focused();
}

void PaneTerminalView::paste() {
    auto b = bridge_.lock();
    if (b && b->imagePasteText) {
        if (const auto text = b->imagePasteText()) {
            inputController().clipboard().pasteText(*text);
            return;
        }
    }
    inputController().clipboard().paste();
}

bool PaneTerminalView::event(QEvent* event) {
    const bool handled = TerminalView::event(event);
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
        case QEvent::Hide: windowMaybeChanged(); break;
        default: break;
    }
    return handled;
}

void PaneTerminalView::windowMaybeChanged() {
    if (closing_) return;
    const bool now = inWindow();
    if (now == wasInWindow_) return;
    wasInWindow_ = now;
    if (!PaneTerminal::terminal) return;
    if (auto b = bridge_.lock()) b->shown(*PaneTerminal::terminal, now);
}

void PaneTerminalView::resizeEvent(QResizeEvent* event) {
    const bool positive = event->size().width() > 0 && event->size().height() > 0;
    laidOut_ = laidOut_ || positive;
    // Before the terminal takes the grid, so a replay on the feed thread
    // that sees it clear leaves a size the layout resizes from.
    if (laidOut_) laidOutOnFeed_->store(true, std::memory_order_relaxed);
    TerminalView::resizeEvent(event);
    if (positive && onSized) {
        auto sized = std::move(onSized);
        onSized = nullptr;
        sized();
    }
}

}  // namespace app
