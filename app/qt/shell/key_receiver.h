// The widget an application-wide event filter may treat a key event's
// receiver as. Such a filter sees key events for every object, also for
// objects it knows nothing of: the web engine, tearing down a focused page,
// hands a key event to an item it has already destroyed. So the receiver is
// only compared by address with widgets known to live (the focus widget and
// its parents, through which Qt passes an unaccepted key, or the active
// window when nothing has the focus) and never dereferenced before.
#pragma once

class QObject;
class QWidget;

namespace app {

// The receiver as a live widget; null for anything else.
QWidget* liveKeyReceiver(const QObject* watched);

}  // namespace app
