// A bare terminal widget for input tests: it draws the screen's text in a
// monospaced font, places the caret, and hosts the input controller. The
// terminal is its own, or one a test drives (a program on a pty).
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/view/input/terminal_input_controller.h"

namespace tervix::view::testing {

// Joins a terminal, a selection service and the real input controller in one QWidget. Terminal
// output enters through feed(), and the delegate passes bells, mode changes, progress and
// clipboard calls on to the controller. What the controller wants to send comes back through
// sendInput, which records it and hands it to an optional callback. Painting reads the terminal
// row by row under its lock. The delegate has to exist before the terminal and the controller
// after it, so the link between them is set last.
class TestTerminalWidget;

// Forwards the terminal's input-related delegate calls to the controller.
class WidgetTerminalDelegate : public TerminalDelegate {
  public:
    // Null until the widget's constructor has built the controller. The terminal may call the
    // delegate before that, while it is itself being constructed.
    TerminalInputController* controller = nullptr;
    std::vector<std::string> replies;
    void send(Terminal&, std::span<const std::uint8_t> data) override {
        replies.emplace_back(data.begin(), data.end());
    }
    void bell(Terminal&) override {
        if (controller) controller->bellLocked();
    }
    void mouseModeChanged(Terminal&) override {
        // The terminal reports its first mode while it is being built.
        if (controller) controller->mouseModeChangedLocked();
    }
    // This call and those below use the controller without a check, so they may come only once the
    // widget has set it.
    void progressReport(Terminal&, const ProgressReport& report) override {
        controller->progressReportLocked(report);
    }
    void clipboardCopy(Terminal&, std::span<const std::uint8_t> content) override {
        controller->clipboardCopyLocked(content);
    }
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal&) override {
        return controller->clipboardReadLocked();
    }
    bool allowsScreenReads(Terminal&) override { return controller->allowsScreenReadsLocked(); }
};

class TestTerminalWidget : public QWidget, public InputControllerHost {
  public:
    // With no terminal given, the widget makes its own.
    explicit TestTerminalWidget(Terminal* terminal = nullptr,
                                std::function<void(std::span<const std::uint8_t>)> input = {})
        : delegate_(std::make_shared<WidgetTerminalDelegate>()), input_(std::move(input)) {
        font_ = QFont("DejaVu Sans Mono");
        font_.setPixelSize(16);
        font_.setStyleHint(QFont::Monospace);
        const QFontMetricsF metrics(font_);
        // The width stays fractional so that long rows line up, while the height is rounded up to
        // whole pixels.
        cellWidth_ = metrics.horizontalAdvance('M');
        cellHeight_ = std::ceil(metrics.height());
        // A terminal passed in belongs to the caller and must outlive the widget. It keeps the
        // delegate it was built with, so its calls reach the controller only if that delegate
        // passes them on.
        if (!terminal) {
            TerminalOptions options;
            options.cols = 40;
            options.rows = 8;
            own_ = std::make_unique<Terminal>(delegate_, options);
            terminal = own_.get();
        }
        terminal_ = terminal;
        selection_ = std::make_unique<SelectionService>(*terminal_, true);
        // Rounding up and adding a pixel keeps the last column and row from being cut off.
        resize(int(std::ceil(cellWidth_ * terminal_->cols())) + 1,
               int(cellHeight_ * terminal_->rows()) + 1);
        // The controller gets this widget as its host, so the terminal, the selection and the font
        // must be ready by now.
        controller_ = new TerminalInputController(*this);
        delegate_->controller = controller_;
        // feed() asks for no repaint, so the widget redraws itself every 30 ms to show new output.
        auto* refresh = new QTimer(this);
        connect(refresh, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        refresh->start(30);
    }
    ~TestTerminalWidget() override {
        // The controller reaches the terminal and the selection through this host, so it must let
        // go before either is destroyed.
        controller_->detach();
        selection_.reset();
    }

    TerminalInputController& controller() { return *controller_; }
    WidgetTerminalDelegate& terminalDelegate() { return *delegate_; }
    std::vector<std::string> inputs;
    int bells = 0;

    void feed(const std::string& text) {
        terminal_->feedWithLock(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // Takes the terminal's lock for this one row, so a frame can mix rows from before and after a
    // feed on another thread.
    std::string rowText(int row) {
        return terminal_->terminalLock().withLock([&] { return terminal_->rowText(row); });
    }

    // InputControllerHost
    Terminal& terminal() override { return *terminal_; }
    SelectionService& selection() override { return *selection_; }
    void sendInput(std::span<const std::uint8_t> bytes) override {
        inputs.emplace_back(bytes.begin(), bytes.end());
        // The callback is empty unless the test gave one, for instance to write to a pty.
        if (input_) input_(bytes);
    }
    // Bytes for the host land in the same list as those for the program, so tests here can't tell
    // them apart.
    void sendToDelegate(std::span<const std::uint8_t> bytes) override { sendInput(bytes); }
    void requestFrame() override { update(); }
    std::optional<CellMetrics> cellMetrics() const override {
        return CellMetrics{cellWidth_, cellHeight_, double(width()), double(height()), 1};
    }
    QWidget& widget() override { return *this; }
    QRect caretRect() override {
        // The location is in cells, copied out under the lock and turned into pixels after its
        // release.
        const auto [x, y] =
            terminal_->terminalLock().withLock([&] { return terminal_->getCursorLocation(); });
        return QRect(int(x * cellWidth_), int(y * cellHeight_), int(std::ceil(cellWidth_)),
                     int(cellHeight_));
    }
    QFont normalFont() override { return font_; }
    QColor defaultForeground() override { return QColor(220, 220, 220); }
    QColor defaultBackground() override { return QColor(30, 30, 36); }
    void viewportMoved(double, bool) override { update(); }
    void scrollbackChanged(double) override { update(); }
    void bell() override { ++bells; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), defaultBackground());
        painter.setFont(font_);
        painter.setPen(defaultForeground());
        const QFontMetricsF metrics(font_);
        // The lock is released again before the loop, since rowText takes it for each row.
        const int rows = terminal_->terminalLock().withLock([&] { return terminal_->rows(); });
        for (int r = 0; r < rows; ++r) {
            const QString text = QString::fromStdString(rowText(r));
            // Characters are drawn one at a time at multiples of the cell width, so they stay on
            // the grid whatever the font's own spacing. drawText expects the baseline, hence the
            // added ascent.
            for (int c = 0; c < text.size(); ++c)
                painter.drawText(QPointF(c * cellWidth_, r * cellHeight_ + metrics.ascent()),
                                 QString(text[c]));
        }
        painter.fillRect(caretRect(), QColor(220, 220, 220, 140));
    }

  private:
    std::shared_ptr<WidgetTerminalDelegate> delegate_;
    // Empty when the caller supplied the terminal. Otherwise terminal_ points to this one.
    std::unique_ptr<Terminal> own_;
    Terminal* terminal_ = nullptr;
    std::unique_ptr<SelectionService> selection_;
    std::function<void(std::span<const std::uint8_t>)> input_;
    TerminalInputController* controller_ = nullptr;
    QFont font_;
    double cellWidth_ = 8;
    double cellHeight_ = 16;
};

}  // namespace tervix::view::testing
