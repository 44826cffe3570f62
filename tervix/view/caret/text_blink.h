// Text blink: while blinking text (SGR 5) is on screen, the view shows and
// hides it every 0.7 s, redrawing only the rows that hold it. It runs only
// while the view is in a window, the application is active and motion is
// not reduced; whenever it stops, the text is left visible.
//
// Main thread. The marking of rows and the scan for blinking rows each take
// the terminal lock once; they must not be called with it held.
#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace tervix {

class Terminal;

// What the blink needs of its view.
class TextBlinkHost {
  public:
    virtual ~TextBlinkHost() = default;
    // Null until the view has its terminal.
    virtual Terminal* blinkTerminal() = 0;
    virtual bool isInWindow() const = 0;
    virtual bool reduceMotion() const = 0;
    // The absolute rows with blinking text the last prepared frame found.
    virtual std::vector<int> lastFrameBlinkRows() = 0;
    virtual void requestFrame() = 0;
    // A repeating 0.7 s timer that calls tick(); started and stopped here.
    virtual void startBlinkTimer() = 0;
    virtual void stopBlinkTimer() = 0;
};

class TextBlink {
  public:
    explicit TextBlink(TextBlinkHost& host) : host_(host) {}

    bool textBlinkVisible() const { return visible_; }
    bool running() const { return running_; }
    bool applicationActive() const { return applicationActive_; }

    // The view entered a window (the application's state at that moment).
    void setup(bool applicationActive);
    // The view left its window or shuts down.
    void stop();
    void setApplicationActive(bool active);
    // Each frame's rows, or none to scan the screen.
    void updateLifecycle(const std::optional<std::vector<int>>& blinkRows = std::nullopt);
    void tick();

    std::vector<int> visibleBlinkRows();
    // Requires the terminal lock.
    static std::vector<int> visibleBlinkRowsLocked(Terminal& terminal);
    // Widens the terminal's dirty ranges to the absolute rows; takes the lock.
    static void invalidateTextBlinkRows(Terminal& terminal, const std::vector<int>& rows);

  private:
    TextBlinkHost& host_;
    bool visible_ = true;
    bool running_ = false;
    bool applicationActive_ = true;
    bool observing_ = false;
};

}  // namespace tervix
