// Agent news for the person's paired phones, through the push relay: a
// notification when an agent finishes, fails or needs them while they are
// away, and the phone's live list of agents ("start", "update", "end").
//
// The daemon keeps the paired phones; every push asks it for the list
// ("push.list"). The relay answers 410 for a token that is no longer valid:
// a notification's token is then forgotten ("push.unregister"), a live
// list's activity token cleared ("push.register" with an empty one).
//
// The live list is paced: at most one push per interval, except that more
// blocked agents are pushed at once with an alert. A state counts as pushed
// when its push starts, and a failed post is not repeated: the relay may
// have passed on a post whose answer was lost, and a second "start" would
// give the phone a second live list. A phone sent a "start" gets none again
// until it shows its activity token or no agent is working or blocked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/core/client/daemon_link.h"
#include "app/core/client/json_value.h"
#include "app/core/server/phone_activity.h"
#include "app/core/workspace/workspace_services.h"

namespace app {

// Posts one JSON body to the relay; `done` gets the HTTP status, or none
// when no HTTP answer came (network failure, time limit).
class PushRelay {
  public:
    virtual ~PushRelay() = default;
    virtual void post(const JSONValue::Object& body,
                      std::function<void(std::optional<int> status)> done) = 0;
};

// One timer on the main loop; starting it again replaces what it would run.
class PushTimer {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~PushTimer() = default;
    virtual void start(Clock::duration delay, std::function<void()> run) = 0;
    virtual void stop() = 0;
    virtual Clock::time_point now() const = 0;
};

JSONValue agentsStateJson(const AgentsState& state);

class PhonePush {
  public:
    static constexpr std::chrono::seconds kInterval{5};
    // Phones served by one push.
    static constexpr std::size_t kDevices = 32;

    // `computer`: this computer's name as the phone shows it.
    PhonePush(DaemonLink& daemon, PushRelay& relay, PushTimer& timer, std::string computer);
    ~PhonePush();
    PhonePush(const PhonePush&) = delete;
    PhonePush& operator=(const PhonePush&) = delete;

    void send(const PhoneNotification& push);
    void activity(const AgentsState& state);

    // Unix seconds, for the "end" body's dismissal time.
    std::function<std::int64_t()> unixNow;

  private:
    struct Run;
    void schedule(PushTimer::Clock::duration delay);
    void scheduledPush();
    void pushActivity(AgentsState state, std::optional<JSONValue::Object> alert);
    void serve(std::shared_ptr<Run> run);

    DaemonLink& daemon_;
    PushRelay& relay_;
    PushTimer& timer_;
    std::string computer_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    std::optional<AgentsState> latest_;
    bool pending_ = false;
    std::optional<AgentsState> pushed_;
    std::optional<PushTimer::Clock::time_point> pushedAt_;
    std::set<std::string> starting_;
};

}  // namespace app
