// What lies under a pane's terminal: the window's backdrop with the pane's
// card over it, cut to the terminal's rectangle and kept as one image. A
// faded terminal draws it under its rows itself, so a line it prints costs
// the rows that changed, not a repaint of the window and the card under
// them. It is known only where nothing else paints under the terminal:
// every widget between it and the backdrop paints nothing but the card,
// none has a graphics effect, and no widget below one of them overlaps it
// (a floating pane lies over the panes below: its terminal has none).
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <optional>

class QWidget;

namespace app {

class PaneUnderlay {
  public:
    // The image under `view`, a descendant of `pane` whose card is `card`
    // (of the pane's size in device pixels); null where it is not known.
    const QImage* under(const QWidget& view, const QWidget& pane, const QImage& card);

  private:
    struct Key {
        qint64 backdrop = 0;
        qint64 card = 0;
        QPoint inWindow;
        QPoint inPane;
        QSize size;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    QImage image_;
};

}  // namespace app
