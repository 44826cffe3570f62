// One QApplication for a test executable, on the offscreen platform unless
// the environment names another (a test under xvfb-run asks for xcb).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace tervix::testing_support {

QApplication& qtTestApplication();

// Runs the event loop until `done` holds or `maxMs` of its time has
// passed; whether it holds.
bool processEventsUntil(const std::function<bool()>& done, int maxMs = 5000);

}  // namespace tervix::testing_support
