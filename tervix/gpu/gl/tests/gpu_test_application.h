// One QApplication for the GPU tests, on the offscreen platform unless the
// environment names another (the GL tests run under Xvfb on xcb).
#pragma once

#include <QApplication>

#include <functional>

namespace tervix::gpu_testing {

QApplication& application();
// Runs the event loop until `done` holds or maxMs have passed; whether it holds.
bool processEventsUntil(const std::function<bool()>& done, int maxMs = 5000);
// Runs the event loop for ms milliseconds.
void processEventsFor(int ms);

}  // namespace tervix::gpu_testing
