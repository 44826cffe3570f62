// The small controls of the bars and pane headers: symbol buttons, the
// daemon and command status, and the buttons that open the workspace picker
// and the command palette.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string>

#include "app/qt/widgets/cached_drawing.h"

namespace app {

class DaemonClient;
class RestingHover;
class Workspace;

// A plain symbol button: 24 points and light for pane headers and side
// panels (IconButton), 28 points for the bars (BarButton). The help text is
// a plain tooltip. While the pointer rests on it, it lies on a faint square.
class SymbolButton : public QToolButton {
    Q_OBJECT
  public:
    SymbolButton(const std::string& symbol, const QString& help, int side, bool light,
                 std::function<void()> action, QWidget* parent = nullptr);
    void setSymbol(const std::string& symbol);
    // The glyph's ink: one colour, or one read from what lies under the
    // button each time it is drawn (a ground that changes under it, as a
    // background picture does, is drawn again with it).
    void setColour(const QColor& colour);
    void setInk(std::function<QColor()> ink);
    // Draws it again if its ink is no longer the one it was drawn in.
    void followInk();
    QColor colour() const;
    const std::string& symbol() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    QColor colour_;
    std::function<QColor()> ink_;
    QColor drawnInk_;
    RestingHover* hover_;
};

SymbolButton* iconButton(const std::string& symbol, const QString& help,
                         std::function<void()> action, QWidget* parent = nullptr);
SymbolButton* barButton(const std::string& symbol, const QString& help,
                        std::function<void()> action, QWidget* parent = nullptr);

// The command error (hidden while the daemon is down), the notice with the
// button that dismisses a notice kept until dismissed, and the
// disconnection capsule with "Reconnect". In a bar they sit in a row, each
// text on one line cut at its end; in a narrow column (the sidebar's
// footer) they are stacked and their texts wrap, so they are read whole.
// The whole text is always in the tooltip.
class BarStatus : public QWidget {
    Q_OBJECT
  public:
    enum class Shape { row, column };
    BarStatus(Workspace& ws, DaemonClient& daemon, QWidget* parent = nullptr,
              Shape shape = Shape::row);
    void refresh();
    // The texts shown, for tests: the error, then the notice.
    QString shownText() const;

  private:
    Workspace& ws_;
    DaemonClient& daemon_;
    Shape shape_;
    QLabel* error_ = nullptr;
    QWidget* noticeBox_ = nullptr;
    QLabel* notice_ = nullptr;
    SymbolButton* dismiss_ = nullptr;
    QWidget* capsule_ = nullptr;
};

// Closes the picker, then toggles the palette.
SymbolButton* paletteButton(Workspace& ws, QWidget* parent = nullptr);

// The workspace's name and place; closes the palette, then toggles the
// workspace picker.
class WorkspacePickerButton : public QToolButton {
    Q_OBJECT
  public:
    explicit WorkspacePickerButton(Workspace& ws, QWidget* parent = nullptr);
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

  private:
    // Everything the button's texts, glyph and colours come from.
    std::string shownNow() const;
    void paintContent(QPainter& p);

    Workspace& ws_;
    // What the button last showed; a refresh that changes none of it is free.
    std::string shown_;
    struct Look {
        std::string shown;
        QSize size;
        double scale = 1;
        QFont font;
        bool operator==(const Look&) const = default;
    };
    CachedDrawing<Look> drawing_;
};

}  // namespace app
