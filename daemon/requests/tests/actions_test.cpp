/*
 * Exercises the action registry and its runs on a single-threaded event loop that the tests step
 * by hand. A fake connection plays an app or the client that started a run: the test starts a run,
 * reads the call from the app's queue, answers it or not, then drains the loop and compares the
 * reply text. Because the loop moves only inside the two fixture helpers, a test can place an
 * answer or a disconnect at an exact point of the run.
 */
#include "daemon/requests/actions.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "support/json/parser.h"
#include "support/json/writer.h"

namespace {

using actions::ReplyQueue;

// Holds both ends of one queue. The sending end is what gets registered and identifies the app;
// the receiving end lets the test see what was written.
struct Connection {
    // Delegates so that both members come from the same pair. The capacity of 8 is what the
    // busy-app test fills.
    Connection() : Connection(support::make_bounded_queue<json::Value>(8)) {}
    explicit Connection(
        std::pair<support::BoundedSender<json::Value>, support::BoundedReceiver<json::Value>> ends)
        : queue(std::move(ends.first)), received(std::move(ends.second)) {}
    // The connection ended: its queue closes.
    void leave() { received.close(); }
    // The next message written to this connection's client, as text.
    std::string next() {
        // Does not wait: an empty queue gives "<nothing>", so a missing message shows up as a
        // failed comparison instead of a hang. Sorting the keys keeps the expected texts stable.
        auto got = received.try_receive();
        return got.item ? json::write(got.item->sorted()) : "<nothing>";
    }
    ReplyQueue queue;
    support::BoundedReceiver<json::Value> received;
};

// Reports a refused registration as a test failure and returns an empty id, so the result is not
// dereferenced without a value.
std::string registered(const Result<std::string>& client) {
    EXPECT_TRUE(client.ok()) << client.message();
    return client.ok() ? *client : "";
}

json::Array named(std::initializer_list<const char*> names) {
    json::Array out;
    for (const char* name : names)
        out.push_back(json::Value(json::Object{{"name", json::Value(name)}}));
    return out;
}

class ActionsTest : public ::testing::Test {
  protected:
    // Starts a run; the reply lands on `runner`.
    void start_run(std::optional<std::string> client, std::string action,
                   std::optional<std::uint64_t> timeout_ms = std::nullopt) {
        // The request id 7 and the argument x = 1 are fixed; the expected replies and calls below
        // contain them.
        asio::co_spawn(io_,
                       actions::run(apps_, 7, std::move(client), std::move(action),
                                    json::Value(json::Object{{"x", json::Value(1)}}), timeout_ms,
                                    runner_.queue),
                       asio::detached);
        // An io_context that has run out of work stays stopped until restarted. poll() then runs
        // what is ready without blocking, which takes the run up to its wait for the answer.
        io_.restart();
        io_.poll();
    }
    // Blocks until the loop has no work left, so a run without an answer is carried through its
    // timeout before the reply is read.
    std::string finish_run() {
        io_.restart();
        io_.run();
        return runner_.next();
    }

    asio::io_context io_;
    std::shared_ptr<actions::Apps> apps_ = std::make_shared<actions::Apps>();
    Connection runner_;
};

TEST_F(ActionsTest, RegistrationKeepsIdsAndOrderAndChecksActions) {
    Connection first, second;
    EXPECT_EQ(*apps_->register_app(first.queue, "Main", named({"a"})), "c1");
    EXPECT_EQ(*apps_->register_app(second.queue, "Other", named({})), "c2");
    // Same queue, so the id stays c1 and the entry stays first, while label and actions are
    // replaced.
    EXPECT_EQ(*apps_->register_app(first.queue, "Renamed", named({"b", "c"})), "c1");
    EXPECT_EQ(
        json::write(apps_->list()),
        R"([{"actions":[{"name":"b"},{"name":"c"}],"client":"c1","enabled":true,"label":"Renamed"},)"
        R"({"actions":[],"client":"c2","enabled":false,"label":"Other"}])");

    // Checks the limit on both sides: 64 actions are accepted, a 65th makes the list refused.
    json::Array sixty_four;
    for (int i = 0; i < 64; ++i)
        sixty_four.push_back(named({"n"}).front());
    EXPECT_TRUE(apps_->register_app(first.queue, "x", sixty_four).ok());
    sixty_four.push_back(named({"n"}).front());
    const std::string refused = "actions must be at most 64, each with a name";
    EXPECT_EQ(apps_->register_app(first.queue, "x", sixty_four).message(), refused);
    // An empty name, an object without a name and a plain number all get the same refusal.
    EXPECT_EQ(apps_->register_app(first.queue, "x", named({""})).message(), refused);
    EXPECT_EQ(apps_->register_app(first.queue, "x", {json::Value(json::Object{})}).message(),
              refused);
    EXPECT_EQ(apps_->register_app(first.queue, "x", {json::Value(3)}).message(), refused);

    // Labels are cut at 128 characters, not bytes.
    std::string long_label;
    // Each character here takes two bytes: 200 characters are 400 bytes, and the cut at 128
    // characters leaves the first 256 bytes.
    for (int i = 0; i < 200; ++i)
        long_label += "\xC3\xA9";
    registered(apps_->register_app(second.queue, long_label, named({})));
    EXPECT_EQ(apps_->list().as_array()[1].find("label")->as_string(), long_label.substr(0, 256));

    // An app whose connection ended is gone; a new one counts on.
    first.leave();
    EXPECT_EQ(apps_->list().as_array().size(), 1u);
    Connection third;
    // The freed id c1 is not given out again.
    EXPECT_EQ(*apps_->register_app(third.queue, "Third", named({})), "c3");
}

TEST_F(ActionsTest, RunsThatCannotBeSentReplyAtOnce) {
    start_run(std::nullopt, "a");
    EXPECT_EQ(finish_run(),
              R"({"id":7,"message":"no Orvane app is connected to this server","type":"error"})");

    Connection one, two, empty;
    // This app becomes c1 but offers no actions, so a run without a named client finds an app yet
    // none it may control.
    registered(apps_->register_app(empty.queue, "Bare", named({})));
    start_run(std::nullopt, "a");
    EXPECT_NE(finish_run().find("Orvane does not allow agents to control it. Turn on Settings"),
              std::string::npos);
    registered(apps_->register_app(one.queue, "One", named({"a"})));
    // Labelled "c1" on purpose while its id is c3, so that ids and labels can be told apart in the
    // cases below.
    registered(apps_->register_app(two.queue, "c1", named({"a"})));

    struct Case {
        std::optional<std::string> client;
        std::string action;
        std::string message;
    };
    // The first case lists just c2 and c3, since the app without actions is no candidate. In the
    // fourth, the label matches despite its case, but the action "A" does not match "a".
    const Case cases[] = {
        {std::nullopt, "a",
         "several Orvane apps are connected; pick one with -C: c2 (One), c3 (c1)"},
        {"nobody\"\n", "a", R"(no app client "nobody\"\n"; run `orvane actions` to list them)"},
        // Ids compare exactly, labels ignoring case: "C1" is the app labelled c1.
        {"C1", "b", R"(c1 has no action "b"; run `orvane actions` to list them)"},
        {"one", "A", R"(One has no action "A"; run `orvane actions` to list them)"},
        {"bare", "a",
         "Orvane does not allow agents to control it. Turn on Settings → Integrations → Allow "
         "agents to control Orvane."},
    };
    for (const auto& c : cases) {
        start_run(c.client, c.action);
        // Parsed before comparing, because the quotes and the line break in the unknown client's
        // name are escaped in the raw reply.
        const json::Value reply = *json::parse(finish_run());
        EXPECT_EQ(reply.find("message")->as_string(), c.message);
    }

    // A full app queue: the app is busy and nothing waits.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(one.queue.try_send(json::Value(i)), support::SendStatus::sent);
    start_run("c2", "a");
    EXPECT_EQ(*json::parse(finish_run())->find("message"),
              json::Value("the Orvane app is busy; try again"));
}

TEST_F(ActionsTest, TheAppsAnswerBecomesTheRunsReply) {
    Connection app, stranger;
    registered(apps_->register_app(app.queue, "App", named({"go"})));

    start_run("c1", "go");
    EXPECT_EQ(app.next(), R"({"action":"go","args":{"x":1},"call":1,"type":"ui.action"})");
    // Only the app that got the call may answer it.
    EXPECT_FALSE(apps_->answer(stranger.queue, 1, {true, "no"}));
    EXPECT_TRUE(apps_->answer(app.queue, 1, {true, "done it"}));
    // The first answer used up the pending call, so a second one finds nothing to answer.
    EXPECT_FALSE(apps_->answer(app.queue, 1, {true, "twice"}));
    EXPECT_EQ(finish_run(), R"({"id":7,"message":"done it","type":"ui.actions.done"})");

    // Selects the app by label this time. Call numbers count on, so this one is 2, and a failed
    // answer becomes an error reply with the app's own text.
    start_run("App", "go");
    EXPECT_EQ(*json::parse(app.next())->find("call"), json::Value(2));
    EXPECT_TRUE(apps_->answer(app.queue, 2, {false, "it failed"}));
    EXPECT_EQ(finish_run(), R"({"id":7,"message":"it failed","type":"error"})");
}

TEST_F(ActionsTest, AnUnansweredCallTimesOutEvenWhenTheAppLeaves) {
    Connection app;
    registered(apps_->register_app(app.queue, "App", named({"go"})));
    // A timeout of 0 is raised to the minimum of 1 ms, hence the 0.001s in the reply.
    start_run(std::nullopt, "go", 0);
    // Closing the app's queue does not end the wait early; the run still reports a timeout.
    app.leave();
    EXPECT_EQ(finish_run(),
              R"({"id":7,"message":"the Orvane app did not answer within 0.001s","type":"error"})");
    // The timed-out call is no longer pending.
    EXPECT_FALSE(apps_->answer(app.queue, 1, {true, "late"}));
}

TEST_F(ActionsTest, AnAnswerThatArrivedBeforeTheTimeoutIsSeenWins) {
    Connection app;
    registered(apps_->register_app(app.queue, "App", named({"go"})));
    start_run(std::nullopt, "go", 500);
    // Nothing runs the loop during this sleep, so the 500 ms timer expires without the run
    // noticing, and the answer arrives before the loop moves again.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Both the answer and the timer are ready when the run looks.
    EXPECT_TRUE(apps_->answer(app.queue, 1, {true, "made it"}));
    EXPECT_EQ(finish_run(), R"({"id":7,"message":"made it","type":"ui.actions.done"})");
}

TEST(ActionsTimeout, SecondsInTheirShortestForm) {
    // Whole seconds show no decimal point and trailing zeros are dropped: 500 ms gives 0.5, not
    // 0.500.
    EXPECT_EQ(actions::timeout_seconds_text(10000), "10");
    EXPECT_EQ(actions::timeout_seconds_text(500), "0.5");
    EXPECT_EQ(actions::timeout_seconds_text(300000), "300");
    EXPECT_EQ(actions::timeout_seconds_text(1), "0.001");
    EXPECT_EQ(actions::timeout_seconds_text(1234), "1.234");
}

}  // namespace
