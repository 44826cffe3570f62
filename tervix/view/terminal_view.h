// The Qt Widgets view of one terminal. It owns the terminal (a
// ViewTerminal), its selection and search services, the render owner that
// feeds and prepares frames, the frame signal and driver that pace them,
// the event queue and the two senders; it paints each frame's dirty rows
// through tervix/render.
//
// Threads: everything here runs on the main (GUI) thread except the
// senders' entry points, feed(), the diagnostics box and the cross-thread
// state, which any thread may use. Locks: the render owner's order
// (render state, mailbox, session, terminal lock); the view's own boxes
// (cross-thread state, diagnostics, render loop slot) are leaves.
//
// Parts that live in files of their own: the caret widget and text blink
// (terminal_view_caret.cpp), find and the debug view
// (terminal_view_find.cpp), the diagnostics (terminal_view_diagnostics.cpp)
// and the optional GPU renderer (terminal_view_renderer.cpp); the view is
// the host each of them talks to.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/frame/frame_driver.h"
#include "tervix/core/frame/frame_view_capture.h"
#include "tervix/core/frame/render_loop.h"
#include "tervix/core/frame/terminal_event_queue.h"
#include "tervix/core/frame/terminal_render_owner.h"
#include "tervix/core/frame/view_terminal.h"
#include "tervix/core/terminal/terminal_options.h"
#include "tervix/render/frame_drawing.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/view/cell_metrics.h"
#include "tervix/view/terminal_feed_sender.h"
#include "tervix/view/terminal_input_sender.h"
#include "tervix/view/terminal_view_delegate.h"
#include "tervix/view/caret/caret_view.h"
#include "tervix/view/caret/text_blink.h"
#include "tervix/view/diagnostics/view_diagnostics.h"
#include "tervix/view/find/view_search_commands.h"
#include "tervix/view/input/key_bindings.h"
#include "tervix/view/input/scroller_style.h"
#include "tervix/view/renderer/backing_rows.h"
#include "tervix/view/renderer/renderer_binding.h"
#include "tervix/view/renderer/row_record.h"
#include "tervix/view/view_terminal_delegate.h"

namespace tervix {

class SelectionService;
class SearchService;
class TerminalViewInput;
class WindowVisibility;
class TextBlinkDriver;
class FindBarController;
class TerminalFindBarView;
class TerminalDebugView;

// What other threads read of the view: written on the main thread as a
// whole under its lock.
struct TerminalViewCrossThreadState {
    bool reverseColorsActive = false;
    std::optional<FrameSize> cachedCellPointSize;
    std::optional<double> cachedImageScale;
    std::optional<CellPixelSize> cachedCellPixelSize;
    std::optional<std::pair<Color, Color>> cachedNativeColors;
    bool scrolledDirty = false;
};

class TerminalView : public QWidget,
                     private CaretHost,
                     private TextBlinkHost,
                     private SearchCommandsHost,
                     private DiagnosticsSources,
                     private RendererBindingHost {
    Q_OBJECT

  public:
    enum class UIShutdownState : std::uint8_t { active, stopping, stopped };

    explicit TerminalView(QWidget* parent = nullptr);
    // frame: the size the grid starts from; an empty one keeps the
    // options' grid (80 x 25 by default) until the view is first resized.
    TerminalView(QSize frame, const QFont& font, const TerminalOptions& options,
                 QWidget* parent = nullptr);
    ~TerminalView() override;

    // The system's fixed-width font.
    static QFont defaultFont();
    // `notOpened` hears why it was not opened, at once or once the
    // desktop's opener has failed.
    static void openDefaultLink(const std::string& link, std::function<void(const std::string& why)> notOpened);
    static void beep();

    // ---- The terminal and its state ----
    const std::shared_ptr<ViewTerminal>& terminal() const { return terminal_; }
    const std::shared_ptr<SelectionService>& selection() const { return selection_; }
    const std::shared_ptr<SearchService>& search() const { return search_; }
    TerminalRenderOwner& renderOwner() { return *renderOwner_; }
    const std::shared_ptr<TerminalRenderOwner>& sharedRenderOwner() const { return renderOwner_; }
    const std::shared_ptr<MainExecutor>& executor() const { return executor_; }
    TerminalDimensions terminalDimensions();
    TerminalViewStateSnapshot terminalStateSnapshot();
    std::vector<std::string> visibleRowsText(int startRow, int endRow);
    // DECSTR and RIS, through the feed sender like host output.
    void softReset();
    void resetToInitialState();

    // ---- Delegate ----
    TerminalViewDelegate* terminalDelegate() const;
    void setTerminalDelegate(std::weak_ptr<TerminalViewDelegate> delegate);
    // Asks the delegate again what programs may do with the clipboard over
    // the kitty clipboard protocol; the host calls it after attaching a view.
    void refreshKittyClipboardCapabilities();
    // True when the person's paste went to the program as a paste event.
    bool sendKittyPasteEvent(KittyClipboardLocation location);

    // ---- Senders ----
    TerminalFeedSender& feedSender() { return *feedSender_; }
    const std::shared_ptr<TerminalFeedSender>& sharedFeedSender() const { return feedSender_; }
    TerminalInputSender& inputSender() { return *inputSender_; }
    void feed(std::span<const std::uint8_t> bytes) { feedSender_->feed(bytes); }
    void feed(std::string_view text) { feedSender_->feed(text); }
    // Output the program wrote earlier (a session's history), fed again to
    // rebuild the screen: nothing is answered and no side effect runs.
    void feedReplay(std::span<const std::uint8_t> bytes) { feedSender_->feedReplay(bytes); }
    // To the program, through the input sender, unchanged.
    void send(std::span<const std::uint8_t> data) { inputSender_->send(data); }
    void send(std::string_view text);
    // The terminal's own replies, mouse reports and pastes, on the main
    // thread in a later turn than the parse that made them; to the view's
    // delegate.
    virtual void send(Terminal& source, std::span<const std::uint8_t> data);
    // Runs the work on a later main-thread turn, never inline; counts a hop
    // while the view lives.
    void onMain(std::function<void()> work, const char* caller);
    // Called after every drawn frame of any view.
    static void setOnFramePresented(std::function<void()> callback);
    // Runs that callback; a GPU renderer calls it when the GPU has completed a frame.
    static void framePresented();

    // ---- Focus and lifecycle ----
    bool hasFocus() const override;
    void setHasFocus(bool focused);
    // For a host of several views: while this one lacks the keyboard focus
    // it draws its output at the next refresh tick, which every view shares,
    // instead of at once, so busy neighbours paint the window together.
    void setUnfocusedDrawsAtTicks(bool on);
    bool notifyUpdateChanges() const { return notifyUpdateChanges_; }
    void setNotifyUpdateChanges(bool on) { notifyUpdateChanges_ = on; }
    // Stops frames, timers and observers; true once fully stopped. Twice is
    // harmless.
    bool updateUiClosed();
    UIShutdownState uiShutdownState() const { return uiShutdownState_; }

    // ---- Fonts, sizes and colours ----
    QFont terminalFont() const { return font_; }
    // Recomputes the cell, resizes the grid and clears the selection.
    void setTerminalFont(const QFont& font);
    void resetFontSize();
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double spacing);
    bool fontSmoothing() const { return fontSmoothing_; }
    void setFontSmoothing(bool on) { fontSmoothing_ = on; }
    // Device pixels per point used for cells: the window's, else the
    // primary screen's, else 1; a test may fix it.
    double backingScale() const;
    void setBackingScaleOverride(std::optional<double> scale);
    FrameSize computeFontDimensions() const;
    std::optional<FrameSize> cellDimension() const { return cellDimension_; }
    void resetFont();
    void refreshCachedViewState();
    TerminalViewCrossThreadState crossThreadState() const;
    // Resizes the terminal to the grid (with a soft reset, as a font change
    // does) and reports the terminal's size.
    void resizeTerminal(int cols, int rows);
    // The width left for cells: a visible legacy scroller takes its own.
    double getEffectiveWidth(double width) const;
    // The frame that fits the grid exactly, the legacy scroller's width
    // added under the same rule.
    QRect getOptimalFrameSize();
    // Applies a new view size to the grid at once; whether it changed.
    bool processSizeChange(QSize size);
    // Leaves the new grid to the next frame; the last size wins.
    void queueSizeChange(QSize size);
    // Size changes go through queueSizeChange while on (an interactive
    // resize in progress).
    void setInLiveResize(bool on) { inLiveResize_ = on; }

    QColor nativeForegroundColor() const { return nativeFg_; }
    void setNativeForegroundColor(const QColor& color);
    QColor nativeBackgroundColor() const { return nativeBg_; }
    void setNativeBackgroundColor(const QColor& color);
    // The terminal's own default colour changed (a program's OSC 10 or 11,
    // or one of the setters above): the view keeps it without writing it
    // back, since the terminal has it already. Writing it back would tell
    // the terminal's delegate again, which answers on a later turn, and so
    // on for ever.
    void takeTerminalForegroundColor(const QColor& color);
    void takeTerminalBackgroundColor(const QColor& color);
    double backgroundOpacity() const { return nativeBg_.alphaF(); }
    void setBackgroundOpacity(double opacity);
    // Exactly 16 colours replace the terminal's; any other count only
    // redraws.
    void installColors(std::span<const Color> colors);
    void colorsChanged();
    void colorsChangedOnMain();
    void colorsChangedLocked();
    QColor caretColorValue() const { return caretColor_; }
    void setCaretColor(const QColor& color);
    std::optional<QColor> caretTextColorValue() const { return caretTextColor_; }
    void setCaretTextColor(std::optional<QColor> color);
    void setSelectedTextBackgroundColor(const QColor& color);
    void setSelectedTextForegroundColor(const QColor& color);
    bool useBrightColors() const { return useBrightColors_; }
    void setUseBrightColors(bool on) { useBrightColors_ = on; }
    bool customBlockGlyphs() const { return customBlockGlyphs_; }
    void setCustomBlockGlyphs(bool on);
    bool antiAliasCustomBlockGlyphs() const { return antiAliasCustomBlockGlyphs_; }
    void setAntiAliasCustomBlockGlyphs(bool on);
    BidiHostPolicy bidiHostPolicy() const { return bidiHostPolicy_; }
    void setBidiHostPolicy(BidiHostPolicy policy);
    std::shared_ptr<const TerminalGlyphFallbackProvider> glyphFallbackProvider() const {
        return glyphFallbackProvider_;
    }
    void setGlyphFallbackProvider(std::shared_ptr<const TerminalGlyphFallbackProvider> provider);
    int maximumBidiParagraphRows();
    void setMaximumBidiParagraphRows(int rows);
    void updateColorScheme(TerminalColorScheme scheme, bool notify);
    void notifyColorScheme();

    // ---- Frames ----
    FrameDriver* frameDriver() const { return frameDriver_.get(); }
    const std::shared_ptr<FrameDriverSignal>& frameSignal() const { return frameSignal_; }
    // Drives the frame driver by hand instead of the screen's timer; for
    // tests. Only before the view is shown.
    void useManualTickSource(std::shared_ptr<ManualTickSource> source);
    bool suspendsRenderingWhenNotVisible() const;
    void setSuspendsRenderingWhenNotVisible(bool on);
    void requestRedraw();
    // Prepares the frame now and has it painted with the window's next
    // update instead of taking a turn: for a change that every view of the
    // window takes at once (a theme), which the window repaints anyway.
    void redrawWithWindow();
    void frameTick();
    void applyFrameSideEffects(const MainFrameEffects& effects);
    void updateCursorPosition();
    void updateCursorPosition(const std::optional<SnapshotCursor>& cursor, int rowCount);
    void submitFrameDraw(const PreparedFrame& frame);
    // The frame as drawn, in device pixels; the widget shows the same.
    QImage frameImage() const { return backing_; }
    const BackingRows& backingRows() const { return backingRows_; }
    // The opacity the frame and caret are shown at over what lies behind a
    // view that is not opaque (1: as drawn). Cheaper than an opacity effect,
    // which draws the whole view again for every changed row.
    double contentOpacity() const { return contentOpacity_; }
    void setContentOpacity(double opacity);
    // What the widgets under the view show where it lies, as an image of the
    // view's size in device pixels, or null when the host cannot tell. With
    // it a faded view draws what lies under it itself and counts as opaque,
    // so nothing under it is painted again for each row it redraws; without
    // it (or while it answers null) they are painted under it as usual.
    using Underlay = std::function<const QImage*(const QWidget& view)>;
    void setUnderlay(Underlay underlay);

    TerminalEventQueue& eventQueue() { return *eventQueue_; }

    // ---- Caret and text blink ----
    CaretView* caretView() const { return caretView_; }
    bool caretViewTracksFocus() const;
    void setCaretViewTracksFocus(bool on);
    bool cursorBlinkResetsOnInput() const { return cursorBlinkResetsOnInput_; }
    void setCursorBlinkResetsOnInput(bool on) { cursorBlinkResetsOnInput_ = on; }
    // After input: a view scrolled back returns to the cursor's screen.
    void ensureCaretIsVisible();
    void setupTextBlinking();
    void stopTextBlinking();
    // Each frame's rows, or none to scan the screen.
    void updateTextBlinkLifecycle(const std::optional<std::vector<int>>& blinkRows = std::nullopt);
    std::vector<int> visibleBlinkRows();
    bool textBlinkRunning() const;
    // The desktop's wish for less motion: blinking text then stays drawn.
    bool reduceMotion() const override { return reduceMotion_; }
    void setReduceMotion(bool on);

    // ---- Find ----
    bool findNext(const std::string& term, const SearchOptions& options, bool scrollToResult);
    bool findPrevious(const std::string& term, const SearchOptions& options, bool scrollToResult);
    void clearSearch();
    SearchMatchSummary searchMatchSummary(const std::string& term, const SearchOptions& options,
                                          int limit);
    // The find actions of the view's shortcuts and menus.
    void performFindAction(view::ViewAction action);
    void showFindBar();
    void hideFindBar();
    // Null until the bar is first shown.
    TerminalFindBarView* findBar() const;
    const std::string& findBarTerm() const;
    // Moves the viewport top to a buffer row (clamped); takes the terminal
    // lock.
    void scrollTo(int row, bool notifyAccessibility) override;

    // ---- Scrollback and scroller ----
    // A new scrollback size (none: no scrollback), or none at all; both tell
    // the delegate the new position.
    void changeScrollback(std::optional<int> lines);
    void clearScrollback();
    view::ScrollerStyle scrollerStyle() const { return scrollerStyle_; }
    // A legacy scroller takes its width from the columns: a change of style
    // lays the grid out again.
    void setScrollerStyle(view::ScrollerStyle style);

    // ---- Debug view ----
    // Refreshed after every frame while set; owned by the caller.
    TerminalDebugView* debugView() const;
    void setDebugView(TerminalDebugView* view);

    // ---- Diagnostics ----
    ViewDiagnostics diagnostics();
    void resetDiagnostics();
    ViewDiagnosticsState& diagnosticsState() { return *diagnostics_; }
    const std::shared_ptr<ViewDiagnosticsState>& sharedDiagnostics() const { return diagnostics_; }

    // ---- GPU renderer ----
    // Off by default: the view paints every frame itself. Switching on
    // needs a device from the provider.
    void setGpuDeviceProvider(GpuDeviceProvider provider);
    // The view's settings for one GPU frame drawn outside the frame driver
    // (the surface self-test); none without a terminal.
    std::optional<FrameViewState> captureGpuViewState() { return captureBindingViewState(); }
    bool isUsingGpuRenderer() const { return renderer_->isUsingGpuRenderer(); }
    Result<void> setUseGpu(bool on);
    bool usesGpuLayerSurface() const { return renderer_->usesLayerSurface(); }
    Result<void> setUsesGpuLayerSurface(bool on);
    std::optional<double> gpuScaleFactorOverride() const { return renderer_->scaleFactorOverride(); }
    void setGpuScaleFactorOverride(std::optional<double> scale);
    GpuBufferingMode gpuBufferingMode() const { return gpuBufferingMode_; }
    void setGpuBufferingMode(GpuBufferingMode mode) { gpuBufferingMode_ = mode; }
    bool isUsingRenderLoop() { return renderer_->isUsingRenderLoop(); }
    void startRenderLoopIfNeeded() { renderer_->startRenderLoopIfNeeded(); }
    void drawGpuFrameNow() { renderer_->drawGpuFrameNow(); }
    RenderSurface* gpuSurface() const { return renderer_->surface(); }

    // ---- The program's state the host reads or sets ----
    // The program's status records as last reported (any thread).
    std::vector<TerminalProgramStatus> programStatusRecords() const;
    // These take the terminal lock: never call them holding it.
    void clearProgramStatus(std::string_view id);
    // The program ended: its working and blocked records go.
    void programStatusProcessExited();
    // The host's cursor setting, applied as the program's would be.
    void setCursorStyle(CursorStyle style);
    // Caret and caret-text colours; none returns to the default.
    void setCursorColor(std::optional<Color> color, std::optional<Color> textColor);
    Ansi256PaletteStrategy ansi256PaletteStrategy() const;
    void setAnsi256PaletteStrategy(Ansi256PaletteStrategy strategy);

    // ---- Input: keys, pointer, clipboard, links, bell and progress ----
    TerminalViewInput& input() { return *input_; }

    // ---- What a frame captures ----
    std::optional<std::vector<LinkMatch::RowRange>> linkHighlightRange() const;
    LinkHighlightMode linkHighlightMode() const;
    bool commandActive() const;
    bool textBlinkVisible() const { return textBlink_->textBlinkVisible(); }
    std::array<ViewFontReference, 4> viewFonts() const { return viewFonts_; }
    // None without a window.
    std::optional<double> windowBackingScale() const;
    bool reverseColorsActive() const;
    bool cursorColorIsDefault() const { return cursorColorIsDefault_; }
    bool cursorTextColorIsDefault() const { return cursorTextColorIsDefault_; }
    struct ColorReferences {
        ViewColorReference nativeForeground, nativeBackground, selectedTextBackground,
            selectedTextForeground, caret, caretText;
    };
    ColorReferences colorReferences() const;
    const std::shared_ptr<render::FontSet>& fontSet() const { return fontSet_; }

  protected:
    // Draws one region of the frame into the image (device pixels); the
    // only call into the drawing code.
    virtual void paintFrame(QImage& image, const QRectF& dirty);
    // What the view does with an event of its terminal (bell, mouse mode,
    // buffer switch, program status): hands it to the input.
    virtual void applyTerminalEvent(TerminalEvent event);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void setup(QSize frame);
    int legacyScrollerReserve() const;
    void setupOptions(double width, double height);
    void setupFrameDriver();
    void configureInputSender();
    void configureFeedSender();
    void updateFrameTiming();
    void updateTerminalFocus();
    void windowChanged();
    void bindToWindow();
    void requestFrame() override;
    void invalidateWholeScreen();
    // The image under a faded view, when its host gives one of its size.
    const QImage* underlayImage() const;
    // Opaque while whole or while what lies under it can be drawn by itself.
    void followOpacity();
    // Moves the rows of a submitted frame's `dirty` area that only scrolled
    // within the window's image, so that only the rest is painted: the part
    // of `dirty` still to paint, or none when nothing was moved (all of it
    // is to be painted).
    std::optional<QRect> scrollWindowRows(const QRectF& dirty);
    // Whether the view's pixels in the window are its rows alone, moved
    // with them: opaque, drawn by no effect, and faded only over an
    // underlay (`under`, when faded) alike in every row.
    bool windowPixelsMovable(const QImage* under);
    bool underlayRowsAlike(const QImage& under);
    void updateBackingLayerBackground();
    void loadFonts();
    void ensureBacking();
    // Fills what the drawing left clear in `area` (view coordinates) of the
    // backing image with the opaque `colour`, under what it drew; false when
    // the area is not of whole device pixels (the painter does it then).
    bool fillUnder(QImage& image, const QRectF& area, const QColor& colour) const;
    CellPixelSize pixelCellSize() const;
    std::shared_ptr<TerminalViewDelegate> delegate() const { return delegate_.lock(); }
    void createCaretView();
    FindBarController& findBarController();

    // CaretHost
    FrameSize caretCellSize() const override;
    render::TextShaper* caretTextShaper() override;
    render::GlyphImageCache* caretGlyphCache() override;
    double caretContentOpacity() const override { return contentOpacity_; }
    // TextBlinkHost
    Terminal* blinkTerminal() override { return terminal_.get(); }
    bool isInWindow() const override;
    std::vector<int> lastFrameBlinkRows() override;
    void startBlinkTimer() override;
    void stopBlinkTimer() override;
    // SearchCommandsHost
    Terminal* searchTerminal() override { return terminal_.get(); }
    SearchService* searchService() override { return search_.get(); }
    SelectionService* selectionService() override { return selection_.get(); }
    void searchSelectionChanged() override;
    // DiagnosticsSources
    std::optional<FrameDriverCounters> frameDriverCounters() override;
    void resetFrameDriverCounters() override;
    std::int64_t completedGpuRenders() override;
    std::optional<GpuProfileCounters> gpuProfileCounters() override;
    void resetGpuCounters() override;
    std::optional<RenderLoopCounters> renderLoopCounters() override;
    void resetRenderLoopCounters() override;
    // RendererBindingHost
    QWidget& bindingWidget() override { return *this; }
    TerminalRenderOwner& bindingRenderOwner() override { return *renderOwner_; }
    std::function<void()> frameRequester() override;
    std::function<void(MainFrameEffects)> mainEffectsSink() override;
    std::optional<FrameViewState> captureBindingViewState() override;
    QWidget* bindingCaret() override { return caretView_; }
    void caretShownAgain() override;
    double bindingBackingScale() override { return backingScale(); }
    bool bindingBackgroundOpaque() override { return nativeBg_.alpha() == 255; }
    void bindingBackgroundChanged() override { updateBackingLayerBackground(); }

    // Order matters: the owner and signal outlive the driver and the
    // terminal the owner holds.
    std::shared_ptr<TerminalViewHandle> handle_;
    std::shared_ptr<MainExecutor> executor_;
    std::shared_ptr<TerminalRenderOwner> renderOwner_;
    std::shared_ptr<FrameDriverSignal> frameSignal_;
    std::shared_ptr<TerminalInputSender> inputSender_;
    std::shared_ptr<TerminalFeedSender> feedSender_;
    std::shared_ptr<ViewDiagnosticsState> diagnostics_;
    std::shared_ptr<Locked<TerminalViewCrossThreadState>> crossThreadState_;
    std::unique_ptr<TerminalEventQueue> eventQueue_;
    std::shared_ptr<ViewTerminalDelegate> terminalCallbacks_;
    std::shared_ptr<TerminalInputDelivery> inputDelivery_;
    std::shared_ptr<FrameDriver> frameDriver_;
    std::shared_ptr<ManualTickSource> manualTickSource_;
    std::unique_ptr<WindowVisibility> visibility_;
    FrameCaptureCache frameCaptureCache_;
    std::unique_ptr<FrameViewSource> frameSource_;

    std::weak_ptr<TerminalViewDelegate> delegate_;
    TerminalOptions startupOptions_;
    std::shared_ptr<ViewTerminal> terminal_;
    std::shared_ptr<SelectionService> selection_;
    std::shared_ptr<SearchService> search_;
    UIShutdownState uiShutdownState_ = UIShutdownState::active;
    bool hasFocusFlag_ = false;
    bool unfocusedDrawsAtTicks_ = false;
    bool notifyUpdateChanges_ = false;
    bool inLiveResize_ = false;
    view::ScrollerStyle scrollerStyle_ = view::ScrollerStyle::overlay;
    QPointer<QWidget> boundWindow_;
    bool bound_ = false;

    QFont font_;
    std::shared_ptr<render::FontSet> fontSet_;
    std::array<ViewFontReference, 4> viewFonts_;
    std::optional<FrameSize> cellDimension_;
    double lineSpacing_ = 1.0;
    bool fontSmoothing_ = true;
    std::optional<double> backingScaleOverride_;

    QColor nativeFg_;
    QColor nativeBg_;
    ViewColorReference nativeFgRef_;
    ViewColorReference nativeBgRef_;
    bool settingFg_ = false;
    bool settingBg_ = false;
    QColor caretColor_;
    std::optional<QColor> caretTextColor_;
    bool cursorColorIsDefault_ = true;
    bool cursorTextColorIsDefault_ = true;
    ViewColorReference caretColorRef_;
    ViewColorReference caretTextColorRef_;
    ViewColorReference selectedTextBackgroundRef_;
    ViewColorReference selectedTextForegroundRef_;
    bool useBrightColors_ = true;
    bool customBlockGlyphs_ = true;
    bool antiAliasCustomBlockGlyphs_ = false;
    BidiHostPolicy bidiHostPolicy_ = BidiHostPolicy::respectTerminal;
    std::shared_ptr<const TerminalGlyphFallbackProvider> glyphFallbackProvider_;

    // Children of this widget: Qt deletes them with it.
    CaretView* caretView_ = nullptr;
    bool cursorBlinkResetsOnInput_ = true;
    std::unique_ptr<TextBlink> textBlink_;
    TextBlinkDriver* textBlinkDriver_ = nullptr;
    bool reduceMotion_ = false;
    std::unique_ptr<ViewSearchCommands> searchCommands_;
    FindBarController* findBarController_ = nullptr;
    QPointer<TerminalDebugView> debugView_;
    std::unique_ptr<RendererBinding> renderer_;
    GpuBufferingMode gpuBufferingMode_ = GpuBufferingMode::perRowPersistent;

    // The drawn frame in device pixels, and the part of it to redraw.
    QImage backing_;
    QRectF backingDirty_;
    // What its rows show, for moving them when the screen scrolls.
    BackingRows backingRows_;
    // What the view's rows show in the window once the updates asked for
    // are painted, and how they were shown (opacity, underlay).
    RowRecord windowRows_;
    struct WindowLook {
        double opacity = 1;
        qint64 underlay = 0;
        bool operator==(const WindowLook&) const = default;
    };
    WindowLook windowLook_;
    // The underlay the view's pixels in the window were last painted over.
    qint64 paintedUnder_ = 0;
    qint64 underlayCheckedKey_ = 0;
    bool underlayRowsAlike_ = false;
    bool backingFull_ = true;
    bool frameJoinsWindow_ = false;
    double backingScale_ = 1;
    double contentOpacity_ = 1;
    Underlay underlay_;
    // The frame being prepared on the main thread took a scroll of the
    // screen: it updates the scroller and tells the delegate.
    bool scrollTakenByFrame_ = false;
    ScrollerState lastScrollerState_;
    render::GlyphImageCache glyphs_;
    render::FrameDrawing frameDrawing_;

    // Last: it goes first, while everything it uses is still there.
    std::unique_ptr<TerminalViewInput> input_;
};

}  // namespace tervix
