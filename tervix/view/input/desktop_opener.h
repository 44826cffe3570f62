// Handing a URL to the desktop's opener, xdg-open, and hearing back when it
// fails: an xdg-open that finds no handler runs and exits non-zero, which
// QDesktopServices never sees, since it only starts it.
//
// The opener is started without waiting for it and watched from the event
// loop. An exit with a failure within the time limit is reported; one still
// running then has most likely become, or is waiting for, the program that
// opened the URL (a browser started in its place), which is no failure and
// is never stopped: it is left to end on its own and reaped then, also once
// the watch is over or the application has gone. Without xdg-open on the
// PATH the URL goes to QDesktopServices, which tries the desktop's other
// launchers and browsers and fails only when it finds none.
#pragma once

#include <chrono>
#include <functional>

class QUrl;

namespace tervix::view {

inline constexpr std::chrono::milliseconds kOpenerVerdict{10000};

// `verdict` is called once, on the calling (main) thread, at once or later:
// false when the URL was not opened (no opener could start, or it exited
// with a failure), true when it was (the opener succeeded, or still runs).
void openWithDesktop(const QUrl& url, std::function<void(bool opened)> verdict,
                     std::chrono::milliseconds limit = kOpenerVerdict);

}  // namespace tervix::view
