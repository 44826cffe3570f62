#include "tervix/view/qt_main_executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tervix {

const std::shared_ptr<QtMainExecutor>& QtMainExecutor::shared() {
    static const auto executor = std::make_shared<QtMainExecutor>();
    return executor;
}

bool QtMainExecutor::isMainThread() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QtMainExecutor::post(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no main loop to run it: dropped.
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace tervix
