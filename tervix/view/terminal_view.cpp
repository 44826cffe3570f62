#include "tervix/view/terminal_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/search/search_service.h"
#include "tervix/render/render_context.h"
#include "tervix/render/terminal_bidi.h"
#include "tervix/view/caret/text_blink_driver.h"
#include "tervix/view/debug/terminal_debug_view.h"
#include "tervix/view/driver/paint_turns.h"
#include "tervix/view/driver/refresh_tick_source.h"
#include "tervix/view/driver/window_visibility.h"
#include "tervix/view/input/terminal_scroller.h"
#include "tervix/view/qt_main_executor.h"
#include "tervix/view/terminal_view_input.h"
#include "tervix/view/view_font.h"
#include "tervix/view/view_frame_source.h"

namespace tervix {

namespace {

LockedVoidCallback& framePresentedHandler() {
    static LockedVoidCallback handler;
    return handler;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// ---- Construction ----

TerminalView::TerminalView(QWidget* parent)
    : TerminalView(QSize(0, 0), defaultFont(), TerminalOptions{}, parent) {}

TerminalView::TerminalView(QSize frame, const QFont& font, const TerminalOptions& options,
                           QWidget* parent)
    : QWidget(parent),
      handle_(std::make_shared<TerminalViewHandle>(TerminalViewHandle{this})),
      executor_(QtMainExecutor::shared()),
      renderOwner_(std::make_shared<TerminalRenderOwner>(TerminalRenderOwner::Dependencies{
          executor_, std::make_shared<SteadyFrameClock>(), IOTimerQueue::shared(),
          render::UnicodeTerminalBidi::shared()})),
      frameSignal_(std::make_shared<FrameDriverSignal>(executor_)),
      inputSender_(std::make_shared<TerminalInputSender>(executor_)),
      feedSender_(std::make_shared<TerminalFeedSender>()),
      diagnostics_(std::make_shared<ViewDiagnosticsState>()),
      crossThreadState_(std::make_shared<Locked<TerminalViewCrossThreadState>>()),
      eventQueue_(std::make_unique<TerminalEventQueue>(executor_)),
      terminalCallbacks_(std::make_shared<ViewTerminalDelegate>(
          executor_, handle_, diagnostics_,
          [crossThread = crossThreadState_]() -> std::optional<ImageCellMetrics> {
              return crossThread->withLock([](const TerminalViewCrossThreadState& s)
                                               -> std::optional<ImageCellMetrics> {
                  if (!s.cachedCellPointSize || !s.cachedImageScale) return std::nullopt;
                  return ImageCellMetrics{s.cachedCellPointSize->width,
                                          s.cachedCellPointSize->height, *s.cachedImageScale};
              });
          })),
      frameSource_(makeViewFrameSource(*this)),
      startupOptions_(options),
      font_(font),
      textBlink_(std::make_unique<TextBlink>(static_cast<TextBlinkHost&>(*this))),
      searchCommands_(std::make_unique<ViewSearchCommands>(static_cast<SearchCommandsHost&>(*this))),
      renderer_(std::make_unique<RendererBinding>(static_cast<RendererBindingHost&>(*this))) {
    nativeFg_ = palette().color(QPalette::Text);
    nativeBg_ = palette().color(QPalette::Base);
    nativeFgRef_ = TerminalViewColor::make(nativeFg_);
    nativeBgRef_ = TerminalViewColor::make(nativeBg_);
    caretColor_ = nativeFg_;
    caretColorRef_ = TerminalViewColor::make(caretColor_);
    selectedTextBackgroundRef_ = TerminalViewColor::make(QColor::fromRgbF(0, 166 / 255.0, 178 / 255.0));
    selectedTextForegroundRef_ = TerminalViewColor::make(Qt::black);
    if (frame.width() > 0 || frame.height() > 0) QWidget::resize(frame);
    setup(frame);
}

TerminalView::~TerminalView() {
    // Input first: no event or terminal call reaches it from here on.
    terminalCallbacks_->attachInput(nullptr);
    input_->detach();
    // Posted work that finds no view does nothing from here on.
    handle_->view = nullptr;
    updateUiClosed();
}

QFont TerminalView::defaultFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

void TerminalView::openDefaultLink(const std::string& link, std::function<void(const std::string& why)> notOpened) {
    // Under the same rules as a click: allowed schemes and existing,
    // non-executable files only.
    view::TerminalInputController::openDefaultLink({link, {}, false}, std::nullopt, nullptr, std::move(notOpened));
}

void TerminalView::beep() { QApplication::beep(); }

void TerminalView::setup(QSize frame) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setupFrameDriver();
    textBlinkDriver_ = new TextBlinkDriver(*textBlink_, this);
    std::weak_ptr<TerminalViewHandle> weak = handle_;
    eventQueue_->configure(
        [weak](TerminalEvent event) {
            if (const auto alive = weak.lock(); alive && alive->view)
                alive->view->applyTerminalEvent(event);
        },
        [weak] {
            const auto alive = weak.lock();
            if (!alive || !alive->view || !alive->view->terminal_) return false;
            return !alive->view->terminal_->terminalLock().isHeldByCurrentThread();
        });
    loadFonts();
    setupOptions(getEffectiveWidth(frame.width()), frame.height());
    updateBackingLayerBackground();
    configureInputSender();
    configureFeedSender();
    input_ = std::make_unique<TerminalViewInput>(*this);
    terminalCallbacks_->attachInput(input_.get());
    updateTerminalFocus();
}

void TerminalView::loadFonts() {
    const double size = font_.pointSizeF() > 0 ? font_.pointSizeF() : 11;
    auto loaded = render::FontSet::load(font_.family().toStdString(), size, backingScale());
    if (!loaded) loaded = render::FontSet::load("monospace", size, backingScale());
    // Without any monospace font there is nothing to draw with; fontconfig
    // always offers one on a working system.
    if (!loaded) qFatal("tervix: no font for the terminal view: %s", loaded.error().message.c_str());
    fontSet_ = loaded.value();
    const FrameFontSet fonts = render::frameFonts(fontSet_);
    viewFonts_ = {std::make_shared<TerminalViewFont>(fonts.normalReference),
                  std::make_shared<TerminalViewFont>(fonts.boldReference),
                  std::make_shared<TerminalViewFont>(fonts.italicReference),
                  std::make_shared<TerminalViewFont>(fonts.boldItalicReference)};
}

void TerminalView::setupOptions(double width, double height) {
    cellDimension_ = computeFontDimensions();
    TerminalOptions options = startupOptions_;
    if (!(width == 0 && height == 0)) {
        const GridSize grid = gridFor({width, height}, *cellDimension_);
        options.cols = grid.cols;
        options.rows = grid.rows;
    }
    auto crossThread = crossThreadState_;
    auto signal = frameSignal_;
    terminal_ = std::make_shared<ViewTerminal>(
        terminalCallbacks_, options, renderOwner_->synchronizedOutputWatchdogHandler(),
        [crossThread, signal](Terminal&) {
            crossThread->withLock([](TerminalViewCrossThreadState& s) { s.scrolledDirty = true; });
            signal->publish(FrameDriverSignal::frameRequested);
        });
    terminal_->terminalLock().withLock([&] {
        terminal_->setBackgroundColor(Color(0, 0, 0));
        terminal_->setForegroundColor(Color(0x8a3d, 0x8a3d, 0x8a3d));
        selection_ = std::make_shared<SelectionService>(*terminal_, false);
    });
    search_ = std::make_shared<SearchService>(*terminal_);
    createCaretView();
    renderOwner_->attach(terminal_, selection_, search_);
    refreshCachedViewState();
    const CellPixelSize pixels = pixelCellSize();
    terminal_->terminalLock().withLock(
        [&] { terminal_->updatePixelGeometry(pixels.width, pixels.height); });
    update();
}

void TerminalView::setupFrameDriver() {
    frameDriver_ = FrameDriver::create(frameSignal_);
    std::weak_ptr<TerminalViewHandle> weak = handle_;
    frameDriver_->onTick = [weak] {
        if (const auto alive = weak.lock(); alive && alive->view) alive->view->frameTick();
    };
    frameDriver_->onVisibilityChanged = [weak](bool visible) {
        if (const auto alive = weak.lock(); alive && alive->view)
            alive->view->renderOwner_->setTerminalVisibility(
                visible ? TerminalVisibility::potentiallyVisible : TerminalVisibility::notVisible);
    };
    visibility_ = std::make_unique<WindowVisibility>(*this, [weak](bool visible) {
        const auto alive = weak.lock();
        if (!alive || !alive->view) return;
        // A blinking caret nobody can see is not drawn either.
        if (alive->view->caretView_) alive->view->caretView_->setWindowVisible(visible);
        if (alive->view->bound_) alive->view->frameDriver_->updateWindowVisibility(visible);
    });
}

void TerminalView::configureInputSender() {
    std::weak_ptr<TerminalViewHandle> weak = handle_;
    inputDelivery_ = std::make_shared<TerminalInputDelivery>(
        executor_, [weak](std::vector<std::uint8_t>& bytes) {
            const auto alive = weak.lock();
            if (!alive || !alive->view) return;
            if (const auto delegate = alive->view->delegate())
                delegate->send(*alive->view, bytes);
        });
    TerminalRenderOwner* owner = renderOwner_.get();
    auto delivery = inputDelivery_;
    // The owner lives as long as the view; after the view is gone its
    // handle is empty and nothing reaches the owner from here.
    inputSender_->configure(
        [weak, owner](const std::vector<std::uint8_t>& bytes) {
            const auto alive = weak.lock();
            if (alive && alive->view) owner->registerUserInput(bytes);
        },
        [weak] {
            const auto alive = weak.lock();
            if (!alive || !alive->view) return;
            TerminalView& view = *alive->view;
            view.ensureCaretIsVisible();
            if (!view.cursorBlinkResetsOnInput_) return;
            if (view.caretView_) view.caretView_->resetBlinkAfterInput();
            view.renderer_->resetCursorBlink();
        },
        [delivery](const std::vector<std::uint8_t>& bytes) { delivery->enqueue(bytes); },
        [delivery](const std::vector<std::uint8_t>& bytes) { delivery->enqueue(bytes); });
}

void TerminalView::configureFeedSender() {
    // Holds what feeding needs, never the view: a host may feed from any
    // thread after the view is gone.
    auto owner = renderOwner_;
    auto signal = frameSignal_;
    auto diagnostics = diagnostics_;
    feedSender_->configure(
        [owner, signal, diagnostics](std::span<const std::uint8_t> bytes) {
            signal->publish(FrameDriverSignal::outputStarting);
            owner->feed(bytes);
            diagnostics->countFeed(static_cast<std::int64_t>(bytes.size()));
            signal->publish(FrameDriverSignal::frameRequested);
        },
        [owner, signal, diagnostics](std::string_view text) {
            signal->publish(FrameDriverSignal::outputStarting);
            owner->feed(text);
            diagnostics->countFeed(static_cast<std::int64_t>(text.size()));
            signal->publish(FrameDriverSignal::frameRequested);
        },
        [owner, signal, diagnostics](std::span<const std::uint8_t> bytes) {
            signal->publish(FrameDriverSignal::outputStarting);
            owner->feedReplay(bytes);
            diagnostics->countFeed(static_cast<std::int64_t>(bytes.size()));
            signal->publish(FrameDriverSignal::frameRequested);
        });
}

// ---- Terminal queries ----

TerminalDimensions TerminalView::terminalDimensions() { return renderOwner_->dimensions(); }

TerminalViewStateSnapshot TerminalView::terminalStateSnapshot() {
    return renderOwner_->stateSnapshot();
}

std::vector<std::string> TerminalView::visibleRowsText(int startRow, int endRow) {
    return renderOwner_->visibleRowsText(startRow, endRow);
}

void TerminalView::softReset() { feedSender_->feed(std::string_view("\x1b[!p")); }

void TerminalView::resetToInitialState() { feedSender_->feed(std::string_view("\x1b" "c")); }

// ---- Delegate and senders ----

TerminalViewDelegate* TerminalView::terminalDelegate() const { return delegate().get(); }

void TerminalView::setTerminalDelegate(std::weak_ptr<TerminalViewDelegate> delegate) {
    delegate_ = std::move(delegate);
    refreshKittyClipboardCapabilities();
}

void TerminalView::refreshKittyClipboardCapabilities() {
    terminalCallbacks_->kittyClipboard().refresh(*this);
}

bool TerminalView::sendKittyPasteEvent(KittyClipboardLocation location) {
    return terminalCallbacks_->kittyClipboard().sendPasteEvent(*this, location);
}

void TerminalView::send(std::string_view text) { inputSender_->send(bytesOf(text)); }

void TerminalView::send(Terminal& /*source*/, std::span<const std::uint8_t> data) {
    if (const auto d = delegate()) d->send(*this, data);
}

void TerminalView::onMain(std::function<void()> work, const char* /*caller*/) {
    // Counted only while the view lives, though the work always runs.
    std::weak_ptr<TerminalViewHandle> weak = handle_;
    executor_->post([weak, work = std::move(work)] {
        if (const auto alive = weak.lock(); alive && alive->view)
            alive->view->diagnostics_->countMainHop();
        work();
    });
}

void TerminalView::setOnFramePresented(std::function<void()> callback) {
    framePresentedHandler().replace(std::move(callback));
}

void TerminalView::framePresented() { framePresentedHandler().call(); }

// ---- Focus and lifecycle ----

bool TerminalView::hasFocus() const {
    if (!hasFocusFlag_) return false;
    const QWidget* w = window();
    return !isVisible() || !w || w->isActiveWindow();
}

void TerminalView::setUnfocusedDrawsAtTicks(bool on) {
    unfocusedDrawsAtTicks_ = on;
    updateFrameTiming();
}

void TerminalView::updateFrameTiming() {
    if (frameDriver_) frameDriver_->setDrawsAtOnce(!unfocusedDrawsAtTicks_ || hasFocusFlag_);
}

void TerminalView::setHasFocus(bool focused) {
    hasFocusFlag_ = focused;
    updateFrameTiming();
    if (caretView_) {
        caretView_->focused = focused;
        caretView_->updateCursorStyle();
    }
    requestFrame();
}

void TerminalView::updateTerminalFocus() {
    if (uiShutdownState_ != UIShutdownState::active || !terminal_) return;
    const bool focused = hasFocus();
    terminal_->terminalLock().withLock([&] {
        // Reported only on a change: repeated calls send nothing.
        if (focused != terminal_->reportedFocusState()) terminal_->setTerminalFocus(focused);
    });
    if (caretView_) caretView_->updateCursorStyle();
    requestFrame();
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    setHasFocus(true);
    updateTerminalFocus();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    setHasFocus(false);
    updateTerminalFocus();
}

void TerminalView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) updateTerminalFocus();
}

void TerminalView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (uiShutdownState_ != UIShutdownState::active) return;
    if (!bound_ || boundWindow_ != window()) windowChanged();
    visibility_->rewatch();
    setupTextBlinking();
    updateTextBlinkLifecycle();
    renderer_->windowChanged(window());
}

void TerminalView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (uiShutdownState_ != UIShutdownState::active) return;
    visibility_->rewatch();
    // Out of sight nothing blinks (the text is left shown) and no render
    // thread waits for frames.
    stopTextBlinking();
    renderer_->invalidateRenderLoop();
}

bool TerminalView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange && bound_) windowChanged();
    if (event->type() == QEvent::ScreenChangeInternal) {
        if (uiShutdownState_ == UIShutdownState::active) {
            refreshCachedViewState();
            backingFull_ = true;
            requestFrame();
        }
    }
    return handled;
}

void TerminalView::windowChanged() {
    if (uiShutdownState_ != UIShutdownState::active) return;
    visibility_->rewatch();
    std::shared_ptr<FrameTickSource> source = manualTickSource_;
    if (!source) source = std::make_shared<RefreshTickSource>(*this);
    boundWindow_ = window();
    bound_ = true;
    frameDriver_->bindWindow(std::move(source), visibility_->visible());
    hasFocusFlag_ = QWidget::hasFocus();
    updateFrameTiming();
    updateTerminalFocus();
    refreshCachedViewState();
    requestFrame();
}

void TerminalView::useManualTickSource(std::shared_ptr<ManualTickSource> source) {
    manualTickSource_ = std::move(source);
    if (bound_) windowChanged();
}

bool TerminalView::updateUiClosed() {
    if (uiShutdownState_ == UIShutdownState::stopped) return true;
    uiShutdownState_ = UIShutdownState::stopping;
    frameSignal_->requestShutdown();
    if (frameDriver_) frameDriver_->consumeSignalOnMain();
    // A busy renderer keeps the view stopping; the caller asks again later.
    if (!renderer_->shutdown()) return false;
    visibility_.reset();
    stopTextBlinking();
    if (input_) input_->uiClosed();
    renderOwner_->invalidateSynchronizedOutputWatchdog();
    uiShutdownState_ = UIShutdownState::stopped;
    return true;
}

// ---- Fonts and sizes ----

double TerminalView::backingScale() const {
    if (backingScaleOverride_) return *backingScaleOverride_;
    if (const auto scale = windowBackingScale()) return *scale;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 1;
}

std::optional<double> TerminalView::windowBackingScale() const {
    if (backingScaleOverride_) return backingScaleOverride_;
    const QWidget* w = window();
    if (!w || !w->windowHandle()) return std::nullopt;
    return w->windowHandle()->devicePixelRatio();
}

void TerminalView::setBackingScaleOverride(std::optional<double> scale) {
    backingScaleOverride_ = scale;
    refreshCachedViewState();
    backingFull_ = true;
    requestFrame();
}

FrameSize TerminalView::computeFontDimensions() const {
    const render::FontFace& face = *fontSet_->normal();
    const std::uint32_t w = face.glyphFor(U'W');
    const double advance = w ? face.advance(w) : face.pointSize() * 0.6;
    const render::FontMetrics& m = face.metrics();
    return cellDimensionFor(advance, m.ascent + m.descent + m.leading, lineSpacing_,
                            backingScale());
}

CellPixelSize TerminalView::pixelCellSize() const {
    return cellPixelSizeFor(cellDimension_.value_or(FrameSize{1, 1}), backingScale());
}

void TerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    loadFonts();
    resetFont();
    terminal_->terminalLock().withLock([&] { selection_->selectNone(); });
}

void TerminalView::resetFontSize() {
    QFont font = font_;
    font.setPointSizeF(defaultFont().pointSizeF());
    font_ = font;
    loadFonts();
    resetFont();
}

void TerminalView::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    resetFont();
}

void TerminalView::resetFont() {
    cellDimension_ = computeFontDimensions();
    refreshCachedViewState();
    if (width() > 0 && height() > 0) {
        const GridSize grid =
            gridFor({getEffectiveWidth(width()), static_cast<double>(height())}, *cellDimension_);
        resizeTerminal(grid.cols, grid.rows);
    }
    if (caretView_) {
        caretView_->resize(caretView_->width(), static_cast<int>(std::ceil(cellDimension_->height)));
        caretView_->updateCursorStyle();
    }
    backingFull_ = true;
    update();
}

void TerminalView::refreshCachedViewState() {
    std::optional<CellPixelSize> pixels;
    if (cellDimension_) pixels = pixelCellSize();
    const std::optional<double> imageScale = windowBackingScale().value_or(1);
    const std::pair<Color, Color> colors{TerminalViewColor(nativeFg_).terminalColor(),
                                         TerminalViewColor(nativeBg_).terminalColor()};
    crossThreadState_->withLock([&](TerminalViewCrossThreadState& s) {
        s.cachedCellPointSize = cellDimension_;
        s.cachedImageScale = imageScale;
        s.cachedCellPixelSize = pixels;
        s.cachedNativeColors = colors;
    });
}

TerminalViewCrossThreadState TerminalView::crossThreadState() const {
    return crossThreadState_->withLock([](const TerminalViewCrossThreadState& s) { return s; });
}

void TerminalView::resizeTerminal(int cols, int rows) {
    const CellPixelSize pixels = pixelCellSize();
    const TerminalDimensions size = terminal_->terminalLock().withLock([&] {
        terminal_->resize(cols, rows, pixels);
        terminal_->softReset();
        return TerminalDimensions{terminal_->cols(), terminal_->rows()};
    });
    // The size the program sees: the terminal's, after its own clamp.
    if (const auto d = delegate()) d->sizeChanged(*this, size.cols, size.rows);
    renderOwner_->mailbox().requestScrollerUpdate();
    requestFrame();
}

int TerminalView::legacyScrollerReserve() const {
    // Overlay scrollers take no room from the cells; a legacy one does
    // unless it is hidden (before the input exists it is not yet made and
    // counts as shown).
    if (scrollerStyle_ != view::ScrollerStyle::legacy) return 0;
    if (input_ && input_->controller().scroller().isHidden()) return 0;
    return view::TerminalScroller::legacyWidth(*this);
}

double TerminalView::getEffectiveWidth(double width) const {
    if (!std::isfinite(width) || width <= 0) return 0;
    return std::max(width - legacyScrollerReserve(), 0.0);
}

QRect TerminalView::getOptimalFrameSize() {
    const TerminalDimensions size = renderOwner_->dimensions();
    const FrameSize cell = cellDimension_.value_or(FrameSize{1, 1});
    return QRect(0, 0, static_cast<int>(std::ceil(cell.width * size.cols)) + legacyScrollerReserve(),
                 static_cast<int>(std::ceil(cell.height * size.rows)));
}

void TerminalView::setScrollerStyle(view::ScrollerStyle style) {
    const bool changed = style != scrollerStyle_;
    scrollerStyle_ = style;
    if (input_) input_->controller().scroller().setScrollerStyle(style);
    if (changed && cellDimension_ && width() > 0 && height() > 0) processSizeChange(size());
}

void TerminalView::changeScrollback(std::optional<int> lines) {
    input_->controller().scrolling().changeScrollback(lines);
}

void TerminalView::clearScrollback() { input_->controller().scrolling().clearScrollback(); }

bool TerminalView::processSizeChange(QSize size) {
    if (size.width() == 0 && size.height() == 0) return false;
    const GridSize grid = gridFor(
        {getEffectiveWidth(size.width()), static_cast<double>(size.height())}, *cellDimension_);
    const CellPixelSize pixels = pixelCellSize();
    const std::optional<TerminalDimensions> changed =
        terminal_->terminalLock().withLock([&]() -> std::optional<TerminalDimensions> {
            if (grid.cols == terminal_->cols() && grid.rows == terminal_->rows()) {
                terminal_->updatePixelGeometry(pixels.width, pixels.height);
                return std::nullopt;
            }
            selection_->setActive(false);
            terminal_->resize(grid.cols, grid.rows, pixels);
            search_->invalidate();
            return TerminalDimensions{terminal_->cols(), terminal_->rows()};
        });
    if (!changed) return false;
    if (const auto d = delegate()) d->sizeChanged(*this, changed->cols, changed->rows);
    renderOwner_->mailbox().requestScrollerUpdate();
    requestFrame();
    return true;
}

void TerminalView::queueSizeChange(QSize size) {
    if (size.width() == 0 && size.height() == 0) return;
    const GridSize grid = gridFor(
        {getEffectiveWidth(size.width()), static_cast<double>(size.height())}, *cellDimension_);
    renderOwner_->mailbox().queueSizeChange({grid.cols, grid.rows});
    requestFrame();
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    renderer_->viewResized();
    if (!cellDimension_ || uiShutdownState_ != UIShutdownState::active) return;
    if (inLiveResize_)
        queueSizeChange(size());
    else
        processSizeChange(size());
    backingFull_ = true;
    update();
    requestFrame();
    updateCursorPosition();
}

// ---- Colours ----

void TerminalView::setNativeForegroundColor(const QColor& color) {
    if (settingFg_) return;
    settingFg_ = true;
    nativeFg_ = color;
    nativeFgRef_ = TerminalViewColor::make(color);
    const Color terminalColor = TerminalViewColor(color).terminalColor();
    terminal_->terminalLock().withLock([&] { terminal_->setForegroundColor(terminalColor); });
    refreshCachedViewState();
    settingFg_ = false;
}

void TerminalView::setNativeBackgroundColor(const QColor& color) {
    if (settingBg_) return;
    settingBg_ = true;
    nativeBg_ = color;
    nativeBgRef_ = TerminalViewColor::make(color);
    const Color terminalColor = TerminalViewColor(color).terminalColor();
    terminal_->terminalLock().withLock([&] { terminal_->setBackgroundColor(terminalColor); });
    updateBackingLayerBackground();
    refreshCachedViewState();
    settingBg_ = false;
}

void TerminalView::takeTerminalForegroundColor(const QColor& color) {
    if (settingFg_) return;
    settingFg_ = true;
    nativeFg_ = color;
    nativeFgRef_ = TerminalViewColor::make(color);
    refreshCachedViewState();
    settingFg_ = false;
}

void TerminalView::takeTerminalBackgroundColor(const QColor& color) {
    if (settingBg_) return;
    settingBg_ = true;
    nativeBg_ = color;
    nativeBgRef_ = TerminalViewColor::make(color);
    refreshCachedViewState();
    settingBg_ = false;
}

void TerminalView::setBackgroundOpacity(double opacity) {
    QColor color = nativeBg_;
    color.setAlphaF(std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0));
    setNativeBackgroundColor(color);
    colorsChanged();
}

void TerminalView::installColors(std::span<const Color> colors) {
    terminal_->terminalLock().withLock([&] {
        terminal_->installPalette(colors);
        colorsChangedLocked();
    });
}

void TerminalView::colorsChanged() {
    terminal_->terminalLock().withLock([&] { colorsChangedLocked(); });
}

void TerminalView::colorsChangedOnMain() {
    if (terminal_) colorsChanged();
}

void TerminalView::colorsChangedLocked() {
    terminal_->terminalLock().preconditionLocked();
    const bool reverse = terminal_->modes().reverseColors();
    crossThreadState_->withLock(
        [&](TerminalViewCrossThreadState& s) { s.reverseColorsActive = reverse; });
    updateBackingLayerBackground();
    terminal_->updateFullScreen();
    backingFull_ = true;
    requestFrame();
}

bool TerminalView::reverseColorsActive() const {
    return crossThreadState_->withLock(
        [](const TerminalViewCrossThreadState& s) { return s.reverseColorsActive; });
}

void TerminalView::updateBackingLayerBackground() {
    const QColor color = reverseColorsActive() ? nativeFg_ : nativeBg_;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void TerminalView::invalidateWholeScreen() {
    terminal_->terminalLock().withLock([&] { terminal_->updateFullScreen(); });
    backingFull_ = true;
    requestFrame();
}

void TerminalView::setCaretColor(const QColor& color) {
    cursorColorIsDefault_ = false;
    caretColor_ = color;
    caretColorRef_ = TerminalViewColor::make(color);
    if (caretView_) caretView_->update();
    invalidateWholeScreen();
}

void TerminalView::setCaretTextColor(std::optional<QColor> color) {
    cursorTextColorIsDefault_ = !color.has_value();
    caretTextColor_ = color;
    caretTextColorRef_ = color ? TerminalViewColor::make(*color) : nullptr;
    if (caretView_) caretView_->update();
    invalidateWholeScreen();
}

void TerminalView::setSelectedTextBackgroundColor(const QColor& color) {
    selectedTextBackgroundRef_ = TerminalViewColor::make(color);
    invalidateWholeScreen();
}

void TerminalView::setSelectedTextForegroundColor(const QColor& color) {
    selectedTextForegroundRef_ = TerminalViewColor::make(color);
    invalidateWholeScreen();
}

TerminalView::ColorReferences TerminalView::colorReferences() const {
    return {nativeFgRef_,    nativeBgRef_,  selectedTextBackgroundRef_, selectedTextForegroundRef_,
            caretColorRef_, caretTextColorRef_};
}

void TerminalView::setCustomBlockGlyphs(bool on) {
    customBlockGlyphs_ = on;
    invalidateWholeScreen();
}

void TerminalView::setAntiAliasCustomBlockGlyphs(bool on) {
    antiAliasCustomBlockGlyphs_ = on;
    invalidateWholeScreen();
}

void TerminalView::setBidiHostPolicy(BidiHostPolicy policy) {
    bidiHostPolicy_ = policy;
    invalidateWholeScreen();
    updateCursorPosition();
}

void TerminalView::setGlyphFallbackProvider(
    std::shared_ptr<const TerminalGlyphFallbackProvider> provider) {
    glyphFallbackProvider_ = std::move(provider);
    invalidateWholeScreen();
}

int TerminalView::maximumBidiParagraphRows() {
    return terminal_->terminalLock().withLock(
        [&] { return static_cast<int>(terminal_->options().maximumBidiParagraphRows); });
}

void TerminalView::setMaximumBidiParagraphRows(int rows) {
    renderOwner_->setMaximumBidiParagraphRows(rows);
    requestFrame();
}

void TerminalView::updateColorScheme(TerminalColorScheme scheme, bool notify) {
    renderOwner_->updateColorScheme(scheme, notify);
}

void TerminalView::notifyColorScheme() { renderOwner_->notifyColorScheme(); }

// ---- Frames ----

void TerminalView::requestFrame() {
    if (frameDriver_) frameSignal_->publish(FrameDriverSignal::frameRequested);
}

void TerminalView::requestRedraw() { frameSignal_->publish(FrameDriverSignal::frameRequested); }

void TerminalView::redrawWithWindow() {
    // A view not on screen draws when it is shown again, as for any request.
    if (!isVisible()) {
        requestRedraw();
        return;
    }
    frameJoinsWindow_ = true;
    frameTick();
    frameJoinsWindow_ = false;
}

bool TerminalView::suspendsRenderingWhenNotVisible() const {
    return frameDriver_ ? frameDriver_->visibilitySuspensionEnabled() : true;
}

void TerminalView::setSuspendsRenderingWhenNotVisible(bool on) {
    if (!executor_->isMainThread()) qFatal("suspendsRenderingWhenNotVisible set off the main thread");
    if (!frameDriver_) return;
    frameDriver_->setVisibilitySuspensionEnabled(on);
    frameDriver_->applyVisibilityPolicyOnMain();
}

void TerminalView::frameTick() {
    if (!terminal_) return;
    input_->controller().links().refreshHighlight();
    const FrameViewState viewState = captureFrameViewState(*frameSource_, frameCaptureCache_);
    // A layer surface's render thread prepares and draws the frame itself.
    if (renderer_->handFrameToRenderLoop(viewState)) return;
    // Output that scrolled the screen since the last frame: this frame
    // brings the scroller up to date too, instead of a frame of its own
    // right after it (a pane printing lines would draw two per line).
    scrollTakenByFrame_ = crossThreadState_->withLock(
        [](TerminalViewCrossThreadState& s) { return std::exchange(s.scrolledDirty, false); });
    if (scrollTakenByFrame_) renderOwner_->mailbox().requestScrollerUpdate();
    const FramePreparationRequest request = renderOwner_->mailbox().takeRequest(viewState);
    const std::optional<PreparedFrame> frame = renderOwner_->prepareFrame(request);
    if (!frame) {
        if (std::exchange(scrollTakenByFrame_, false))
            crossThreadState_->withLock([](TerminalViewCrossThreadState& s) { s.scrolledDirty = true; });
        return;
    }
    applyFrameSideEffects(frame->mainEffects);
    // The rows are moved in the window before the caret moves: a caret
    // moved first leaves Qt a repaint over them, and it paints them all.
    submitFrameDraw(*frame);
    updateCursorPosition(frame->cursor, frame->cursorRowCount);
}

void TerminalView::applyFrameSideEffects(const MainFrameEffects& effects) {
    if (effects.resizedTo) {
        if (const auto d = delegate()) d->sizeChanged(*this, effects.resizedTo->cols, effects.resizedTo->rows);
        if (terminal_) {
            renderOwner_->mailbox().requestScrollerUpdate();
            requestFrame();
        }
    }
    if (effects.scroller) {
        lastScrollerState_ = *effects.scroller;
        input_->applyScrollerState(lastScrollerState_);
    }
    updateTextBlinkLifecycle(effects.blinkRows);
    if (effects.rangeChanged) {
        if (const auto d = delegate())
            d->rangeChanged(*this, effects.rangeChanged->start, effects.rangeChanged->end);
    }
    const bool scrolledSince = crossThreadState_->withLock([](TerminalViewCrossThreadState& s) {
        return std::exchange(s.scrolledDirty, false);
    });
    const bool scrolledBefore = std::exchange(scrollTakenByFrame_, false);
    if (scrolledSince && terminal_) {
        renderOwner_->mailbox().requestScrollerUpdate();
        requestFrame();
    }
    if (scrolledSince || scrolledBefore) {
        if (const auto d = delegate()) d->scrolled(*this, effects.scrollPosition);
    }
    if (debugView_) debugView_->refresh();
}

void TerminalView::updateCursorPosition(const std::optional<SnapshotCursor>& cursor, int rowCount) {
    if (!caretView_) return;
    const FrameSize cell = cellDimension_.value_or(FrameSize{1, 1});
    if (!cursor || cursor->screenRow < 0 || cursor->screenRow >= rowCount) {
        caretView_->hide();
        return;
    }
    const std::optional<FrameRect> rect =
        caretFrame(*cursor, rowCount, cell.width, cell.height);
    // The GPU renderer draws its own caret; the widget only follows.
    caretView_->setVisible(!cursor->hidden && !renderer_->coversView());
    caretView_->setGeometry(QRectF(rect->x, rect->y, rect->width, rect->height).toAlignedRect());
    caretView_->setText(cursor->renderData);
}

void TerminalView::updateCursorPosition() {
    if (!terminal_) return;
    // Without a caret widget the next frame places the caret.
    requestFrame();
}

void TerminalView::submitFrameDraw(const PreparedFrame& frame) {
    if (frame.needsGpuDisplay) {
        renderer_->displayPreparedFrame();
        return;
    }
    if (!frame.region) return;
    // Frames measure y upwards from the bottom of the view.
    const FrameRect& r = *frame.region;
    const QRectF rect(r.x, height() - (r.y + r.height), r.width, r.height);
    backingDirty_ = backingDirty_.united(rect);
    // Whether the widgets under a faded view are painted for it is settled
    // before the update is asked for; a view that draws them itself finds
    // out while painting when it no longer can.
    if (contentOpacity_ < 1 && !testAttribute(Qt::WA_OpaquePaintEvent)) followOpacity();
    // Moved rows show at the window's next update anyway, with what is
    // left of the frame: no turn is waited for.
    if (const std::optional<QRect> rest = scrollWindowRows(rect)) {
        if (!rest->isEmpty()) update(*rest);
        return;
    }
    // The view typed into is drawn at once; the others take turns, so a
    // burst of frames from many views never holds up the one in use.
    PaintTurns::shared().request(*this, rect.toAlignedRect(), hasFocus() || frameJoinsWindow_);
}

void TerminalView::applyTerminalEvent(TerminalEvent event) { input_->applyTerminalEvent(event); }

std::optional<std::vector<LinkMatch::RowRange>> TerminalView::linkHighlightRange() const {
    return input_->controller().links().linkHighlightRange();
}

LinkHighlightMode TerminalView::linkHighlightMode() const {
    return static_cast<LinkHighlightMode>(input_->controller().links().linkHighlightMode());
}

bool TerminalView::commandActive() const { return input_->controller().links().commandActive(); }

// ---- Painting ----

void TerminalView::ensureBacking() {
    const double scale = devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::ceil(width() * scale)),
                       static_cast<int>(std::ceil(height() * scale)));
    if (backing_.size() == pixels && backingScale_ == scale) return;
    backing_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    backingScale_ = scale;
    backingFull_ = true;
}

void TerminalView::paintEvent(QPaintEvent* event) {
    // The GPU surface covers the view.
    if (width() <= 0 || height() <= 0 || renderer_->coversView()) return;
    diagnostics_->countRender();
    ensureBacking();
    if (backingFull_) {
        backingDirty_ = QRectF(0, 0, width(), height());
        backingFull_ = false;
        // Drawn whole for a reason of its own: nothing is moved this time.
        backingRows_.forget();
    }
    const QRectF dirty = backingDirty_.intersected(QRectF(0, 0, width(), height()));
    backingDirty_ = QRectF();
    if (!dirty.isEmpty() && terminal_ && !backing_.isNull()) paintFrame(backing_, dirty);
    const QImage* under = nullptr;
    if (contentOpacity_ < 1 && testAttribute(Qt::WA_OpaquePaintEvent)) {
        under = underlayImage();
        if (!under) {
            // The host can no longer tell what lies under the view (the
            // layout changed since the update was asked for), and nothing
            // under it was painted for this paint: the frame is not blended
            // over the old pixels. The whole view is painted again with the
            // widgets under it, or over its underlay should it be known again
            // by then; an update of the parent alone leaves the view out once
            // it counts as opaque again. What it showed is not known either.
            setAttribute(Qt::WA_OpaquePaintEvent, false);
            windowRows_.forget();
            paintedUnder_ = 0;
            update();
            PaintTurns::shared().painted(*this);
            return;
        }
        // The rest of the view was shown over another underlay (the card or
        // the window's backdrop changed meanwhile): it is painted again too.
        if (under->cacheKey() != paintedUnder_) {
            if (event->region() != QRegion(rect())) update();
            windowRows_.forget();
            paintedUnder_ = under->cacheKey();
        }
    } else {
        paintedUnder_ = 0;
    }
    QPainter painter(this);
    // Rectangle by rectangle: rows moved in the window leave a strip and the
    // caret's cells to paint, not everything between them. Each covers the
    // device pixels its rectangle touches, whole: at a fractional scale a
    // rectangle's edge lies inside a pixel the window repaints.
    const QRect pixels = backing_.rect();
    for (const QRect& rect : event->region()) {
        const QRect source = QRectF(rect.x() * backingScale_, rect.y() * backingScale_,
                                    rect.width() * backingScale_, rect.height() * backingScale_)
                                 .toAlignedRect() &
                             pixels;
        const QRectF target(source.x() / backingScale_, source.y() / backingScale_,
                            source.width() / backingScale_, source.height() / backingScale_);
        if (under) {
            // It replaces what the region held, as the widgets under the
            // view would have painted it: whole, not at the frame's opacity
            // left from the rectangle before, which would keep some of the
            // old pixels.
            painter.setOpacity(1);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(target, *under, source);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.setOpacity(contentOpacity_);
        painter.drawImage(target, backing_, source);
    }
    painter.end();
    PaintTurns::shared().painted(*this);
    framePresentedHandler().call();
}

void TerminalView::setContentOpacity(double opacity) {
    opacity = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    if (opacity == contentOpacity_) return;
    contentOpacity_ = opacity;
    followOpacity();
    // The frame drawn stays as it is: only how it is shown changes.
    update();
    if (caretView_) caretView_->update();
}

void TerminalView::setUnderlay(Underlay underlay) {
    underlay_ = std::move(underlay);
    followOpacity();
    if (contentOpacity_ < 1) update();
}

const QImage* TerminalView::underlayImage() const {
    if (!underlay_) return nullptr;
    const QImage* under = underlay_(*this);
    // Of another size (the view was resized since), it is of no use.
    if (!under || under->size() != backing_.size()) return nullptr;
    return under;
}

void TerminalView::followOpacity() {
    // Whole, the frame covers every pixel of the view (it is drawn over an
    // opaque background), so what lies under the view need not be painted
    // first; faded, it must, unless the view draws it itself.
    ensureBacking();
    setAttribute(Qt::WA_OpaquePaintEvent, contentOpacity_ >= 1 || underlayImage());
}

void TerminalView::paintFrame(QImage& image, const QRectF& dirty) {
    // The snapshot the last frame tick prepared: drawing never reads the
    // terminal, so output arriving meanwhile waits for nothing.
    const std::shared_ptr<TerminalSnapshot> snapshot = renderOwner_->snapshot();
    if (!snapshot || !snapshot->renderContext) return;
    const SnapshotRenderContext& context = *snapshot->renderContext;
    // Rows that only moved (output scrolled the screen) are moved in the
    // image; the rest is drawn.
    const QRectF toDraw = backingRows_.prepare(image, backingScale_, *snapshot, context, dirty);
    if (toDraw.isEmpty()) return;
    const FrameRect bounds{0, 0, static_cast<double>(width()), static_cast<double>(height())};
    const FrameRect area{toDraw.x(), toDraw.y(), toDraw.width(), toDraw.height()};
    {
        render::QPainterCanvas canvas(image, backingScale_, glyphs_);
        canvas.save();
        canvas.clipRect(area);
        // The drawing clears the area first and leaves default backgrounds
        // transparent; the background colour goes under them below.
        frameDrawing_.drawTerminalContents(canvas, *snapshot, context, bounds, area);
        canvas.restore();
    }
    const FrameColor& background = context.nativeColors->effectiveBackgroundColor;
    const QColor colour =
        QColor::fromRgbF(static_cast<float>(background.red), static_cast<float>(background.green),
                         static_cast<float>(background.blue));
    if (fillUnder(image, toDraw, colour)) return;
    QPainter under(&image);
    under.scale(backingScale_, backingScale_);
    under.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    under.fillRect(toDraw, colour);
}

bool TerminalView::fillUnder(QImage& image, const QRectF& area, const QColor& colour) const {
    // What the painter's destination-over fill does, in one pass that
    // leaves the drawn (opaque) pixels alone and takes the cleared ones as
    // they are: the painter blends every pixel of the area, at several times
    // the cost of drawing the row. Whole device pixels only.
    const QRectF pixels(area.x() * backingScale_, area.y() * backingScale_,
                        area.width() * backingScale_, area.height() * backingScale_);
    const QRect whole = pixels.toAlignedRect();
    if (QRectF(whole) != pixels || image.format() != QImage::Format_ARGB32_Premultiplied ||
        colour.alpha() != 255)
        return false;
    const QRect rect = whole & image.rect();
    const QRgb fill = colour.rgba();
    // d + fill x (1 - alpha of d), rounded as the painter rounds.
    const auto under = [fill](QRgb d) -> QRgb {
        const unsigned a = qAlpha(d);
        if (a == 255) return d;
        if (a == 0) return fill;
        const unsigned k = 255 - a;
        quint32 rb = (fill & 0xff00ff) * k;
        rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
        quint32 ag = ((fill >> 8) & 0xff00ff) * k;
        ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
        return d + (rb | ag);
    };
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y)) + rect.left();
        const int n = rect.width();
        int x = 0;
        // Most of a row is cleared background: four such pixels at a time.
        for (; x + 4 <= n; x += 4) {
            quint64 four[2];
            std::memcpy(four, line + x, sizeof four);
            if ((four[0] | four[1]) == 0) {
                line[x] = line[x + 1] = line[x + 2] = line[x + 3] = fill;
                continue;
            }
            for (int i = x; i < x + 4; ++i)
                line[i] = under(line[i]);
        }
        for (; x < n; ++x)
            line[x] = under(line[x]);
    }
    return true;
}

}  // namespace tervix
