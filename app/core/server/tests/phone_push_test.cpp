// Pushes to the paired phones through the relay: one body per phone, stale
// tokens handed back to the daemon, the live list paced, a failed push not
// repeated.
#include "app/core/server/phone_push.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/core/tests/store_fakes.h"

namespace app {
namespace {

using testing::FakeDaemonLink;

struct FakeRelay : PushRelay {
    struct Post {
        JSONValue::Object body;
        std::function<void(std::optional<int>)> done;
    };
    std::deque<Post> waiting;
    std::vector<JSONValue::Object> bodies;
    void post(const JSONValue::Object& body,
              std::function<void(std::optional<int>)> done) override {
        bodies.push_back(body);
        waiting.push_back(Post{body, std::move(done)});
    }
    void answer(std::optional<int> status) {
        Post p = std::move(waiting.front());
        waiting.pop_front();
        p.done(status);
    }
};

struct FakeTimer : PushTimer {
    Clock::time_point clock{std::chrono::hours(1)};
    std::optional<Clock::time_point> due;
    std::function<void()> run;
    void start(Clock::duration delay, std::function<void()> r) override {
        due = clock + delay;
        run = std::move(r);
    }
    void stop() override { due.reset(); }
    Clock::time_point now() const override { return clock; }
    // Moves the clock on, firing the timer when it falls due.
    void pass(Clock::duration d) {
        clock += d;
        if (due && *due <= clock) {
            due.reset();
            run();
        }
    }
};

PushDevice device(std::string token, std::optional<std::string> activity = {},
                  std::optional<std::string> start = {}) {
    PushDevice d;
    d.token = std::move(token);
    d.activity_token = std::move(activity);
    d.start_token = std::move(start);
    return d;
}

Msg devices(std::vector<PushDevice> list) {
    Msg m;
    m.type = "push.list";
    m.devices = std::move(list);
    return m;
}

PhoneAgent agent(std::string name, std::string status, std::optional<std::string> message = {}) {
    PhoneAgent a;
    a.pane = "p-" + name;
    a.name = name;
    a.symbol = "terminal";
    a.place = "Main \u00b7 One";
    a.status = std::move(status);
    a.message = std::move(message);
    return a;
}

AgentsState state(std::vector<PhoneAgent> agents) {
    AgentsState s;
    for (const PhoneAgent& a : agents) {
        s.working += a.status == "working";
        s.blocked += a.status == "blocked";
    }
    s.agents = std::move(agents);
    return s;
}

std::string typeOf(const FakeDaemonLink::Pending& p) {
    return *p.body.at("type").string();
}

struct PhonePushTest : ::testing::Test {
    FakeDaemonLink daemon;
    FakeRelay relay;
    FakeTimer timer;
    PhonePush push{daemon, relay, timer, "studio"};
    PhonePushTest() {
        push.unixNow = [] { return std::int64_t{1000}; };
    }
    // Answers the waiting "push.list" and every post with `status`.
    void serve(std::vector<PushDevice> list, std::optional<int> status = 200) {
        ASSERT_FALSE(daemon.requests.empty());
        ASSERT_EQ(typeOf(daemon.requests.front()), "push.list");
        daemon.answer(devices(std::move(list)));
        while (!relay.waiting.empty())
            relay.answer(status);
    }
};

TEST_F(PhonePushTest, NotificationToEveryPhoneAndAStaleTokenForgotten) {
    PhoneNotification n{"b1", "s1", "Claude Code", "Main", "Finished", false};
    push.send(n);
    daemon.answer(devices({device("t1"), device("t2"), device("t3")}));
    relay.answer(200);
    relay.answer(410);
    relay.answer(std::nullopt);  // the third phone was still posted to
    ASSERT_EQ(relay.bodies.size(), 3u);
    EXPECT_EQ(relay.bodies[0], (JSONValue::Object{{"token", "t1"},
                                                  {"sandbox", false},
                                                  {"pane", "b1"},
                                                  {"thread", "s1"},
                                                  {"title", "Claude Code"},
                                                  {"subtitle", "Main"},
                                                  {"body", "Finished"},
                                                  {"category", ""}}));
    ASSERT_EQ(daemon.requests.size(), 1u);
    EXPECT_EQ(daemon.requests[0].body,
              (JSONValue::Object{{"type", "push.unregister"}, {"token", "t2"}}));
    daemon.answer(Msg{});
    n.answerable = true;
    push.send(n);
    daemon.answer(devices({device("t1")}));
    EXPECT_EQ(relay.bodies.back().at("category"), JSONValue("permission"));
}

TEST_F(PhonePushTest, NoPhonesOrNoDaemonPostNothing) {
    push.send(PhoneNotification{"b1", "s1", "t", "s", "b", false});
    daemon.answer(devices({}));
    push.send(PhoneNotification{"b1", "s1", "t", "s", "b", false});
    daemon.answer(Error("daemon not connected"));
    EXPECT_TRUE(relay.bodies.empty());
}

TEST_F(PhonePushTest, FirstStateAtOnceThenOnePushPerInterval) {
    const std::vector<PushDevice> phone{device("t1", "act1")};
    push.activity(state({agent("a", "working", "1")}));
    timer.pass({});
    serve(phone);
    EXPECT_EQ(relay.bodies.size(), 1u);
    // Four more changes within the second after: one push, five seconds after
    // the first, carrying the last of them.
    for (int i = 2; i <= 5; ++i) {
        timer.pass(std::chrono::milliseconds(200));
        push.activity(state({agent("a", "working", std::to_string(i))}));
    }
    EXPECT_TRUE(daemon.requests.empty());
    timer.pass(std::chrono::milliseconds(4199));
    EXPECT_TRUE(daemon.requests.empty());
    timer.pass(std::chrono::milliseconds(1));
    serve(phone);
    ASSERT_EQ(relay.bodies.size(), 2u);
    EXPECT_EQ(relay.bodies[1].at("event"), JSONValue("update"));
    EXPECT_EQ(relay.bodies[1].at("token"), JSONValue("act1"));
    EXPECT_EQ(relay.bodies[1].at("state"), agentsStateJson(state({agent("a", "working", "5")})));
    EXPECT_EQ(relay.bodies[1].count("alert"), 0u);
    // The same state again schedules nothing.
    push.activity(state({agent("a", "working", "5")}));
    EXPECT_FALSE(timer.due);
}

TEST_F(PhonePushTest, MoreBlockedAgentsAlertAtOnceAndAFailedPushIsNotRepeated) {
    const std::vector<PushDevice> phone{device("t1", "act1")};
    push.activity(state({agent("a", "working")}));
    timer.pass({});
    serve(phone);
    timer.pass(std::chrono::seconds(1));
    push.activity(state({agent("Claude Code", "blocked"), agent("a", "working")}));
    timer.pass({});  // no wait for the interval
    serve(phone, 500);
    ASSERT_EQ(relay.bodies.size(), 2u);
    EXPECT_EQ(relay.bodies[1].at("alert"),
              (JSONValue::Object{{"title", "Claude Code needs you"}, {"body", "Main \u00b7 One"}}));
    // The state counts as pushed although the relay failed: nothing follows
    // until the state changes.
    EXPECT_FALSE(timer.due);
    timer.pass(PhonePush::kInterval * 3);
    EXPECT_TRUE(daemon.requests.empty());
    EXPECT_EQ(relay.bodies.size(), 2u);
    // Nor when the daemon could not list the phones.
    push.activity(state({agent("Claude Code", "blocked", "allow?"), agent("a", "working")}));
    timer.pass(PhonePush::kInterval);
    ASSERT_EQ(daemon.requests.size(), 1u);
    daemon.answer(Error("daemon not connected"));
    timer.pass(PhonePush::kInterval * 3);
    EXPECT_TRUE(daemon.requests.empty());
}

TEST_F(PhonePushTest, APhoneSentAStartGetsNoSecondOneUntilNoAgentIsBusy) {
    const std::vector<PushDevice> phone{device("t1", std::nullopt, "st1")};
    const std::optional<int> answers[] = {std::nullopt, 500, 410};
    for (const std::optional<int> answer : answers) {
        // The relay may have passed the start on although its answer failed.
        push.activity(state({agent("a", "working")}));
        timer.pass(PhonePush::kInterval);
        serve(phone, answer);
        push.activity(state({agent("a", "working", "more")}));
        timer.pass(PhonePush::kInterval);
        serve(phone);
        push.activity(state({agent("a", "completed")}));
        timer.pass(PhonePush::kInterval);
        serve(phone);
    }
    // One start per busy stretch; the phone without an activity token gets
    // no update or end.
    ASSERT_EQ(relay.bodies.size(), 3u);
    for (const JSONValue::Object& body : relay.bodies) {
        EXPECT_EQ(body.at("event"), JSONValue("start"));
        EXPECT_EQ(body.at("token"), JSONValue("st1"));
    }
}

TEST_F(PhonePushTest, StartUpdateAndEndPerPhone) {
    // t1 runs a live list, t2 can start one, t3 has neither.
    const std::vector<PushDevice> phones{device("t1", "act1", "st1"), device("t2", "", "st2"),
                                         device("t3")};
    push.activity(state({agent("a", "working"), agent("b", "working")}));
    timer.pass({});
    serve(phones, 410);
    ASSERT_EQ(relay.bodies.size(), 2u);
    EXPECT_EQ(relay.bodies[0].at("event"), JSONValue("update"));
    EXPECT_EQ(relay.bodies[1].at("event"), JSONValue("start"));
    EXPECT_EQ(relay.bodies[1].at("token"), JSONValue("st2"));
    EXPECT_EQ(relay.bodies[1].at("attributes"), (JSONValue::Object{{"mac", "studio"}}));
    EXPECT_EQ(relay.bodies[1].at("alert"),
              (JSONValue::Object{{"title", "Orvane agents"}, {"body", "2 working on studio"}}));
    // The 410 to "update" clears t1's activity token; the one to "start" does nothing.
    ASSERT_EQ(daemon.requests.size(), 1u);
    EXPECT_EQ(daemon.requests[0].body,
              (JSONValue::Object{
                  {"type", "push.register"},
                  {"device", JSONValue::Object{{"token", "t1"}, {"activity_token", ""}}}}));
    daemon.answer(Msg{});
    // No second start while t2 has shown no activity token.
    timer.pass(PhonePush::kInterval);
    push.activity(state({agent("a", "working")}));
    timer.pass(PhonePush::kInterval);
    serve({device("t1", "act1"), device("t2", std::nullopt, "st2")});
    ASSERT_EQ(relay.bodies.size(), 3u);
    EXPECT_EQ(relay.bodies[2].at("token"), JSONValue("act1"));
    // All done: "end" with the dismissal time; nothing for the others.
    timer.pass(PhonePush::kInterval);
    push.activity(state({agent("a", "completed")}));
    timer.pass(PhonePush::kInterval);
    serve(phones);
    ASSERT_EQ(relay.bodies.size(), 4u);
    EXPECT_EQ(relay.bodies[3].at("event"), JSONValue("end"));
    EXPECT_EQ(relay.bodies[3].at("dismissal"), JSONValue(1300));
}

}  // namespace
}  // namespace app
