// How tab items and sidebar rows move when the tab list changes: a tab that
// appears fades in, a tab that stays slides from where it was drawn to its
// new place, and a tab that goes fades out where it was, then is deleted.
// All three ride the tab spring. The motion is drawn by an effect on the
// item, so the item's layout places it at its new place at once and nothing
// fights the layout; the effect and its animation go away when the motion
// ends, so a settled item draws as before and nothing ticks.
#pragma once

#include <QPointF>

class QWidget;

namespace app {

void fadeInTab(QWidget& item);
// Draws the item displaced by `from` (where it was drawn minus where its
// layout puts it now), easing to its place. A fade in progress carries on.
void slideTab(QWidget& item, QPointF from);
// The item leaves: it takes no more clicks, fades out where it is drawn,
// and is deleted when the fade ends.
void fadeOutTab(QWidget& item);

// The item is still fading in.
bool fadingIn(const QWidget& item);
// The item is fading out on its way to deletion.
bool fadingOut(const QWidget& item);
// How far from its place the item is drawn now; null at rest.
QPointF tabOffset(const QWidget& item);
// How far from its place the item's last slide began, kept after it ends;
// null when it never slid.
QPointF lastTabSlide(const QWidget& item);

}  // namespace app
