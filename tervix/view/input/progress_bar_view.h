// The program's progress report (OSC 9;4) as a 3-point bar along the top
// edge of the view: a filled fraction, or a segment sliding over a faint
// track while the amount is unknown. Clicks fall through to the terminal.
#pragma once

#include <QWidget>
#include <optional>

#include "tervix/core/terminal/terminal_delegate.h"

class QTimer;
class QVariantAnimation;

namespace tervix::view {

class TerminalProgressBarView : public QWidget {
    Q_OBJECT

  public:
    explicit TerminalProgressBarView(QWidget* parent = nullptr);

    void apply(ProgressReportState state, std::optional<std::uint8_t> progress);
    ProgressReportState state() const { return state_; }
    std::optional<std::uint8_t> progress() const { return progress_; }
    // The bar's filled width now (animations included), and the sliding
    // segment's left edge.
    double barWidth() const { return barWidth_; }
    bool indeterminate() const;
    QColor barColor() const;

    static constexpr double barWidthRatio = 0.25;
    static constexpr int indeterminateMilliseconds = 1200;
    static constexpr int determinateMilliseconds = 200;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateForCurrentState(bool animated);

    ProgressReportState state_ = ProgressReportState::remove;
    std::optional<std::uint8_t> progress_;
    double barWidth_ = 0;
    double segmentX_ = 0;
    QVariantAnimation* widthAnimation_ = nullptr;
    QVariantAnimation* slideAnimation_ = nullptr;
};

// Shows the reports on the bar and hides it 15 s after the last one.
class ProgressReportController : public QObject {
    Q_OBJECT

  public:
    explicit ProgressReportController(TerminalProgressBarView& bar, QObject* parent = nullptr);
    void report(const ProgressReport& report);
    void clear();

    static constexpr int timeoutMilliseconds = 15'000;

  private:
    TerminalProgressBarView& bar_;
    QTimer* timer_;
};

}  // namespace tervix::view
