// The frame pipeline's main thread on Qt: the application's thread, with
// work posted to its event loop (queued calls run in the order posted).
#pragma once

#include <memory>

#include "tervix/core/frame/main_executor.h"

namespace tervix {

class QtMainExecutor final : public MainExecutor {
  public:
    // One per process; needs a QCoreApplication.
    static const std::shared_ptr<QtMainExecutor>& shared();

    bool isMainThread() const override;
    void post(std::function<void()> work) override;
};

}  // namespace tervix
