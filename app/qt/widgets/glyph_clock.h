// The one clock of the small animated glyphs (the activity spinners, the
// working dot's pulse). A single timer draws every glyph that is shown, each
// only its own rectangle: straight into the window where it can
// (animated_glyph.h), else all of them repainted in one paint pass per
// frame, and the app wakes once a frame however many agents work. It runs only
// while some glyph is shown in a window that is not minimised. Every glyph
// reads the same time, so one made anew when its row is rebuilt keeps the
// phase of the others instead of starting over.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace app {

class GlyphClock final : public QObject {
  public:
    // 20 frames a second turn a small arc smoothly; more only costs repaints.
    static constexpr int kFrameMs = 50;

    // Made on first use, with the application as its parent.
    static GlyphClock& shared();
    // Milliseconds on the clock all glyphs share.
    static qint64 now();

    // From now on `area` of `glyph` (all of it when `area` is empty) is
    // repainted at every frame, or at every `everyFrames`-th for a slow
    // change, until release() or the glyph's end. A glyph animates from its
    // show event and releases at its hide event.
    void animate(QWidget& glyph, QRect area = {}, int everyFrames = 1);
    void release(QWidget& glyph);
    bool animates(const QWidget& glyph) const;
    // Whether the timer runs: some animated glyph can be seen.
    bool running() const { return timer_.isActive(); }
    // One frame: what the timer does at each tick.
    void frame();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit GlyphClock(QObject* parent);
    // Starts or stops the timer as the glyphs' windows allow.
    void reconsider();

    struct Glyph {
        QPointer<QWidget> widget;
        QRect area;
        int everyFrames = 1;
    };
    std::vector<Glyph> glyphs_;
    unsigned frames_ = 0;
    QTimer timer_;
};

}  // namespace app
