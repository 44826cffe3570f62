/*
 * Creates the one QApplication on first use and pumps its events for tests that wait on a
 * condition. A global test environment makes sure it exists before any test runs.
 */
#include "tervix/view/tests/qt_test_application.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tervix::testing_support {

QApplication& qtTestApplication() {
    // QApplication keeps references to these, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "tervix_view_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool processEventsUntil(const std::function<bool()>& done, int maxMs) {
    qtTestApplication();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Checked after done(), so a condition that already holds succeeds even with maxMs 0.
        if (timer.elapsed() > maxMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

namespace {

class QtEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override { qtTestApplication(); }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

}  // namespace tervix::testing_support
