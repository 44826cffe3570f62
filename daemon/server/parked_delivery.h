// A connection's consent to have its terminal messages delivered by the
// thread that sends them, while the connection is parked: waiting for work
// with nothing of its own in progress.
//
// The connection is parked exactly while its wait is armed. The wait's last
// source (`source()`) parks it when armed, which happens only once every
// other source has been found empty and armed, and unparks it when the wait
// completes, on the connection's own thread; so while parked, nothing of the
// connection runs but deliveries, one at a time under this object's lock,
// and unparking waits for a delivery in progress. `close` ends deliveries
// for good, before what they use is gone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "daemon/terminals/direct_delivery.h"
#include "support/async_wait.h"

namespace server {

class ParkedDelivery final : public pty::DirectDelivery {
  public:
    // `deliver` does the connection's work in its place; it is called under
    // the lock, only while parked, and says whether it left nothing for the
    // connection to finish.
    explicit ParkedDelivery(std::function<bool()> deliver) : deliver_(std::move(deliver)) {}

    bool deliver() override {
        std::lock_guard lock(lock_);
        return parked_ && deliver_();
    }

    void close() {
        std::lock_guard lock(lock_);
        parked_ = false;
        closed_ = true;
    }

    // Never ready: armed last in support::async_wait_any, it marks the time
    // the wait is armed. The connection outlives its waits, and holds this
    // object as long as it lives.
    struct Source {
        using Value = void;
        ParkedDelivery* parking;

        bool arm(const std::shared_ptr<support::detail::Waiter>&) {
            parking->set_parked(true);
            return true;
        }
        bool disarm(support::detail::Waiter*) {
            parking->set_parked(false);
            return false;
        }
    };    Source source() { return Source{this}; }

  private:
    void set_parked(bool parked) {
        std::lock_guard lock(lock_);
        parked_ = parked && !closed_;
    }

    std::function<bool()> deliver_;
    std::mutex lock_;
    bool parked_ = false;  // guarded by lock_
    bool closed_ = false;  // guarded by lock_
};

}  // namespace server
