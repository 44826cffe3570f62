/*
 * Sends two kinds of push, both after asking the daemon for the phones and both one phone at a
 * time, the next post starting when the last one is answered. send passes a notification straight
 * on. activity only records the newest state and sets the timer; scheduledPush then compares it
 * with the state pushed last and decides on an alert, pushActivity fetches the phones, and serve
 * walks them. Callbacks that use the object hold a weak reference to life_ and must check it
 * before they touch a member.
 */
#include "app/core/server/phone_push.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace app {
namespace {

JSONValue agentJson(const PhoneAgent& a) {
    JSONValue::Object o{{"pane", a.pane},   {"name", a.name},     {"symbol", a.symbol},
                        {"place", a.place}, {"status", a.status}, {"permission", a.permission}};
    if (a.glyph) o["glyph"] = *a.glyph;
    if (a.color) o["color"] = static_cast<double>(*a.color);
    if (a.message) o["message"] = *a.message;
    return o;
}

// Devices of a "push.list" reply, at most `limit`; none when the request
// failed or the reply has no list.
std::optional<std::vector<PushDevice>> devicesOf(Result<Msg>& reply, std::size_t limit) {
    if (!reply || !reply->devices) return std::nullopt;
    std::vector<PushDevice> devices = std::move(*reply->devices);
    if (devices.size() > limit) devices.resize(limit);
    return devices;
}

}  // namespace

JSONValue agentsStateJson(const AgentsState& state) {
    JSONValue::Array agents;
    for (const PhoneAgent& a : state.agents)
        agents.push_back(agentJson(a));
    return JSONValue::Object{
        {"agents", std::move(agents)}, {"working", state.working}, {"blocked", state.blocked}};
}

// One live-list push under way, shared by the callbacks of its posts. next is the index of the
// phone to look at next, so a repeated call of serve goes on where the last one stopped.
struct PhonePush::Run {
    AgentsState state;
    JSONValue stateJson;
    std::optional<JSONValue::Object> alert;
    std::vector<PushDevice> devices;
    std::size_t next = 0;
};

PhonePush::PhonePush(DaemonLink& daemon, PushRelay& relay, PushTimer& timer, std::string computer)
    : unixNow([] { return static_cast<std::int64_t>(std::time(nullptr)); }),
      daemon_(daemon),
      relay_(relay),
      timer_(timer),
      computer_(std::move(computer)) {}

PhonePush::~PhonePush() {
    timer_.stop();
}

void PhonePush::send(const PhoneNotification& push) {
    std::weak_ptr<int> alive = life_;
    daemon_.request({{"type", "push.list"}}, [this, alive, push](Result<Msg> reply) {
        if (alive.expired()) return;
        auto devices = devicesOf(reply, kDevices);
        if (!devices || devices->empty()) return;
        // One phone after another, each with its own body.
        auto list = std::make_shared<std::vector<PushDevice>>(std::move(*devices));
        // The function refers to itself only weakly, since a strong reference would be a cycle
        // that never frees it. Between posts the callback's keep holds it alive, so it goes away
        // with the last callback.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [this, alive, push, list, weakNext = std::weak_ptr(next)](std::size_t i) {
            if (alive.expired() || i >= list->size()) return;
            const PushDevice& d = (*list)[i];
            JSONValue::Object body{
                {"token", d.token},    {"sandbox", d.sandbox},
                {"pane", push.pane},   {"thread", push.thread},
                {"title", push.title}, {"subtitle", push.subtitle},
                {"body", push.body},   {"category", push.answerable ? "permission" : ""}};
            auto keep = weakNext.lock();
            relay_.post(body, [this, alive, token = d.token, i, keep](std::optional<int> status) {
                if (alive.expired()) return;
                if (status == 410)
                    daemon_.request({{"type", "push.unregister"}, {"token", token}},
                                    [](Result<Msg>) {});
                (*keep)(i + 1);
            });
        };
        (*next)(0);
    });
}

// More blocked agents than in the newest state replace a waiting timer with one of zero delay.
// Otherwise a waiting timer is left as it is, since it reads latest_ when it fires, and a new one
// waits out the rest of kInterval: 2 seconds after a push the delay is 3 seconds, 9 seconds after
// it there is none.
void PhonePush::activity(const AgentsState& state) {
    if (latest_ && *latest_ == state) return;
    const int blockedBefore = latest_ ? latest_->blocked : 0;
    latest_ = state;
    PushTimer::Clock::duration delay{};
    if (state.blocked > blockedBefore) {
        timer_.stop();
        pending_ = false;
    } else {
        if (pending_) return;
        if (pushedAt_)
            delay =
                std::max<PushTimer::Clock::duration>(kInterval - (timer_.now() - *pushedAt_), {});
    }
    schedule(delay);
}

void PhonePush::schedule(PushTimer::Clock::duration delay) {
    pending_ = true;
    std::weak_ptr<int> alive = life_;
    timer_.start(delay, [this, alive] {
        if (!alive.expired()) scheduledPush();
    });
}

void PhonePush::scheduledPush() {
    pending_ = false;
    if (!latest_) return;
    // The state may have gone back to the pushed one while the timer ran.
    if (pushed_ && *pushed_ == *latest_) return;
    // Compared with the state pushed last, not the one seen last: if 1 blocked was pushed and the
    // count went to 0 and back to 1 before the next push, there is no alert.
    const bool alerts = pushed_ ? pushed_->blocked < latest_->blocked : latest_->blocked > 0;
    std::optional<JSONValue::Object> alert;
    if (alerts) {
        auto blocked = std::find_if(latest_->agents.begin(), latest_->agents.end(),
                                    [](const PhoneAgent& a) { return a.status == "blocked"; });
        if (blocked != latest_->agents.end())
            alert = JSONValue::Object{{"title", blocked->name + " needs you"},
                                      {"body", blocked->message.value_or(blocked->place)}};
    }
    // Before any request: a push that fails is not made again for the same
    // state.
    pushed_ = latest_;
    pushedAt_ = timer_.now();
    pushActivity(*latest_, std::move(alert));
}

void PhonePush::pushActivity(AgentsState state, std::optional<JSONValue::Object> alert) {
    std::weak_ptr<int> alive = life_;
    daemon_.request({{"type", "push.list"}}, [this, alive, state = std::move(state),
                                              alert = std::move(alert)](Result<Msg> reply) mutable {
        if (alive.expired()) return;
        auto run = std::make_shared<Run>();
        run->state = std::move(state);
        run->stateJson = agentsStateJson(run->state);
        run->alert = std::move(alert);
        auto devices = devicesOf(reply, kDevices);
        if (!devices) return;
        run->devices = std::move(*devices);
        // With no agent left, the next busy state must be able to start a new list on each phone.
        if (run->state.working + run->state.blocked < 1) starting_.clear();
        serve(std::move(run));
    });
}

// Posts to the next phone that needs something and returns; the post's callback calls serve again.
// A phone with an activity token gets "update", or "end" when the total is 0. One with only a
// start token gets "start" while the total is at least 1, unless it is already in starting_. The
// loop passes over other phones without a post.
void PhonePush::serve(std::shared_ptr<Run> run) {
    const int total = run->state.working + run->state.blocked;
    while (run->next < run->devices.size()) {
        const PushDevice& d = run->devices[run->next++];
        JSONValue::Object body{
            {"kind", "activity"}, {"sandbox", d.sandbox}, {"state", run->stateJson}};
        std::string event;
        if (d.activity_token && !d.activity_token->empty()) {
            starting_.erase(d.token);
            body["token"] = *d.activity_token;
            event = total < 1 ? "end" : "update";
            if (total < 1) body["dismissal"] = static_cast<double>(unixNow() + 300);
        } else if (total >= 1 && d.start_token) {
            if (starting_.count(d.token)) continue;
            starting_.insert(d.token);
            body["token"] = *d.start_token;
            event = "start";
            body["attributes"] = JSONValue::Object{{"mac", computer_}};
        } else {
            continue;
        }
        body["event"] = event;
        if (run->alert)
            body["alert"] = *run->alert;
        else if (event == "start")
            body["alert"] = JSONValue::Object{
                {"title", "Orvane agents"},
                {"body", std::to_string(run->state.working) + " working on " + computer_}};
        std::weak_ptr<int> alive = life_;
        relay_.post(body, [this, alive, run, event, token = d.token](std::optional<int> status) {
            if (alive.expired()) return;
            // A "start" was posted with the start token, so a 410 for it says nothing about the
            // activity token.
            if (status == 410 && event != "start")
                daemon_.request(
                    {{"type", "push.register"},
                     {"device", JSONValue::Object{{"token", token}, {"activity_token", ""}}}},
                    [](Result<Msg>) {});
            serve(run);
        });
        return;
    }
}

}  // namespace app
