/*
 * Keeps a list of registered widgets and repaints the visible ones from a single timer. animate()
 * and release() edit the list, and both end in reconsider(), which drops dead widgets and decides
 * whether the timer runs. Window state changes, caught by an event filter, and each frame lead
 * there too.
 */
#include "app/qt/widgets/glyph_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>

#include "app/qt/widgets/animated_glyph.h"

namespace app {
namespace {

bool canBeSeen(const QWidget& glyph) {
    const QWidget* window = glyph.window();
    return glyph.isVisible() && window && !window->isMinimized();
}

}  // namespace

GlyphClock::GlyphClock(QObject* parent) : QObject(parent) {
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, &GlyphClock::frame);
}

GlyphClock& GlyphClock::shared() {
    // A test may make a new application after the last one ended.
    static QPointer<GlyphClock> clock;
    // The application owns the clock and deletes it; the QPointer then reads null, and the next
    // call makes a new one.
    if (!clock) clock = new GlyphClock(QCoreApplication::instance());
    return *clock;
}

qint64 GlyphClock::now() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Counted from the first call of now(), not from the application's start.
    return clock.elapsed();
}

void GlyphClock::animate(QWidget& glyph, QRect area, int everyFrames) {
    const auto it =
        std::find_if(glyphs_.begin(), glyphs_.end(), [&](const Glyph& g) { return g.widget == &glyph; });
    // At least 1, since frame() takes a remainder by this number and zero would divide by zero.
    const Glyph g{&glyph, area, std::max(1, everyFrames)};
    if (it != glyphs_.end())
        *it = g;
    else
        glyphs_.push_back(g);
    // A window minimised or restored stops or starts the frames.
    if (QWidget* window = glyph.window(); window && window != &glyph) window->installEventFilter(this);
    reconsider();
}

void GlyphClock::release(QWidget& glyph) {
    std::erase_if(glyphs_, [&](const Glyph& g) { return g.widget == &glyph || !g.widget; });
    reconsider();
}

bool GlyphClock::animates(const QWidget& glyph) const {
    return std::any_of(glyphs_.begin(), glyphs_.end(), [&](const Glyph& g) { return g.widget == &glyph; });
}

void GlyphClock::frame() {
    // A glyph destroyed while shown leaves no hide behind: its end is seen here.
    reconsider();
    // Updates made here are painted together, in the window's next pass.
    ++frames_;
    for (const Glyph& g : glyphs_) {
        // With everyFrames at 3 a glyph is drawn when frames_ is 3, 6, 9. The count is shared, so
        // glyphs of the same rate are drawn in the same frames.
        if (frames_ % unsigned(g.everyFrames) != 0 || !canBeSeen(*g.widget)) continue;
        // A glyph that presents its frame itself needs no update(); one that is no AnimatedGlyph,
        // or whose presentFrame() returns false, is repainted the usual way.
        if (auto* glyph = dynamic_cast<AnimatedGlyph*>(g.widget.data()); glyph && glyph->presentFrame(g.area))
            continue;
        if (g.area.isEmpty())
            g.widget->update();
        else
            g.widget->update(g.area);
    }
}

bool GlyphClock::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) reconsider();
    return QObject::eventFilter(watched, event);
}

void GlyphClock::reconsider() {
    std::erase_if(glyphs_, [](const Glyph& g) { return !g.widget; });
    const bool seen = std::any_of(glyphs_.begin(), glyphs_.end(), [](const Glyph& g) { return canBeSeen(*g.widget); });
    // Started only when idle: start() on a running timer begins its interval again, so frequent
    // calls would put off the next frame.
    if (seen && !timer_.isActive()) timer_.start();
    if (!seen) timer_.stop();
}

}  // namespace app
