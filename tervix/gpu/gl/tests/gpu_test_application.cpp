/*
 * Provides the one QApplication of the test program and runs its event loop while tests wait. A
 * global test environment creates it before the first test, and the waiting functions share the
 * same instance.
 */
#include "tervix/gpu/gl/tests/gpu_test_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>

namespace tervix::gpu_testing {

QApplication& application() {
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "tervix_gpu_gl_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The last argument of 0 leaves a platform that is already set untouched. This and the
        // attribute below only take effect before the application is constructed.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool processEventsUntil(const std::function<bool()>& done, int maxMs) {
    application();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > maxMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

void processEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    // The limit lies a second beyond the wanted time, so the condition normally ends the loop.
    processEventsUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

namespace {

class QtEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override { application(); }
};

// The initializer registers the environment before main runs, and GoogleTest takes ownership of
// the object.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

}  // namespace tervix::gpu_testing
