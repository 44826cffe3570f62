// Waiting in the Qt event loop, for tests that drive a store or a client
// through it: until a condition holds, or for a daemon's reply.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <optional>

#include "app/qt/client/daemon_client.h"

namespace app::qt_test {

// Runs the event loop until done, for at most limitMs. The loop sleeps until
// an event comes, or the tick: what other threads and processes change
// (a file, a child's end, a render) posts no event here. (Qt's timed
// processEvents never sleeps: waiting with it kept a processor busy.)
inline bool waitFor(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // And what those events posted, before the next look.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One request through the client's core, waited for in the event loop.
inline Result<Msg> callDaemon(DaemonClient& client, JSONValue::Object body) {
    std::optional<Result<Msg>> reply;
    client.core().request(std::move(body), [&](Result<Msg> r) { reply = std::move(r); });
    if (!waitFor([&] { return reply.has_value(); })) return Error("no reply in time");
    return *reply;
}

}  // namespace app::qt_test
