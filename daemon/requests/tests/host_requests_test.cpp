// The "hosts." requests over a connection to an in-process server whose
// hosts file lies in its temporary home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "daemon/tests/in_process_server.h"
#include "support/json/parser.h"
#include "support/json/writer.h"
#include "support/posix/files.h"
#include "support/siphash.h"

namespace {

using harness::Client;
using testing_server::InProcessServer;
using testing_server::object;

// Each test gets its own server and one greeted client, so hosts added in one test are not there
// in the next.
class HostRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("ORVANE_HOSTS_FILE");
        // Built here rather than as a plain member so that ORVANE_HOSTS_FILE is already cleared
        // when the server starts. HOME is read only afterwards, since the path below must lie in
        // the server's temporary home.
        server_.emplace();
        client_ = server_->connect();
        auto hello = client_.hello(2);
        ASSERT_TRUE(hello.ok()) << hello.message();
        file_ = std::string(std::getenv("HOME")) + "/Library/Application Support/Orvane/hosts.json";
    }

    // Takes the very next message as the answer, whatever its type. That works because this client
    // never subscribes to events; the watcher in the first test is a separate connection for that
    // reason. A failed receive is recorded and gives a default value.
    json::Value exchange(const std::string& frame) {
        EXPECT_TRUE(client_.send_payload(frame).ok());
        auto reply = client_.receive();
        EXPECT_TRUE(reply.ok()) << frame << ": " << reply.message();
        return reply.ok() ? *reply : json::Value();
    }

    // Declared before client_, so the client is destroyed first, while the server still exists.
    std::optional<InProcessServer> server_;
    Client client_;
    std::string file_;
};

const char* kBoxText =
    R"({"id":"h1","label":"Box","hostname":"box.example","user":"me","port":2222})";
const char* kPlainText = R"({"id":"h2","label":"Plain","hostname":"10.1.2.3","user":null,"port":22})";

// Dereferences the parse unchecked, so the text must be valid JSON.
json::Value host_value(const char* text) { return *json::parse(text); }

// The watcher's next "hosts_changed" event. Others are passed over: a client
// is announced once its hello is answered, so the fixture's own client may be
// announced after the watcher subscribed.
Result<json::Value> next_hosts_changed(Client& watcher) {
    for (;;) {
        auto event = watcher.receive_type("events.event");
        // A failed receive is returned too, which ends the loop and lets the caller's assertion
        // report it. The match is on the written text, where no space follows the colon.
        if (!event.ok() || json::write(*event).find(R"("type":"hosts_changed")") != std::string::npos)
            return event;
    }
}

TEST_F(HostRequests, AddListUpdateRemove) {
    Client watcher = server_->connect();
    ASSERT_TRUE(watcher.hello(2).ok());
    ASSERT_TRUE(
        watcher.send_payload(R"({"type":"events.subscribe_all","id":1,"subscription":"w"})").ok());
    // Waiting for the confirmation matters: a host added before the subscription stands might not
    // be announced to this watcher.
    ASSERT_TRUE(watcher.receive_type("events.subscribed").ok());

    EXPECT_EQ(exchange(R"({"type":"hosts.list","id":1})"),
              object({{"hosts", json::Value(json::Array{})}, {"id", 1u}, {"type", "hosts.list"}}));
    EXPECT_EQ(exchange(std::string(R"({"type":"hosts.add","id":2,"host":)") + kBoxText + "}"),
              object({{"id", 2u}, {"type", "ok"}}));
    EXPECT_EQ(exchange(std::string(R"({"type":"hosts.add","id":3,"host":)") + kPlainText + "}"),
              object({{"id", 3u}, {"type", "ok"}}));

    // Each change is announced with the hash of the file it wrote.
    auto event = next_hosts_changed(watcher);
    ASSERT_TRUE(event.ok()) << event.message();
    // The first event belongs to h1 and is dropped; this one belongs to h2, whose write left the
    // file as it is read below.
    event = next_hosts_changed(watcher);
    ASSERT_TRUE(event.ok()) << event.message();
    const auto text = posix::read_file(file_);
    ASSERT_TRUE(text);
    EXPECT_NE(json::write(*event).find(support::length_prefixed_hash_hex(*text)),
              std::string::npos)
        << json::write(*event);

    // New hosts come last.
    auto listed = exchange(R"({"type":"hosts.list","id":4})");
    EXPECT_EQ(*listed.find("hosts"), json::Value(json::Array{host_value(kBoxText).sorted(),
                                                             host_value(kPlainText).sorted()}));

    EXPECT_EQ(exchange(std::string(R"({"type":"hosts.add","id":5,"host":)") + kPlainText + "}"),
              object({{"id", 5u}, {"message", "host ID already exists"}, {"type", "error"}}));
    // The refused duplicate left the file byte for byte as it was after h2 was added.
    EXPECT_EQ(posix::read_file(file_), text);
    EXPECT_EQ(exchange(R"({"type":"hosts.update","id":6,"host":{"id":"zz","label":"Z","hostname":"z","port":22}})"),
              object({{"id", 6u}, {"message", "unknown host"}, {"type", "error"}}));
    EXPECT_EQ(exchange(R"({"type":"hosts.update","id":7,"host":{"id":"h1","label":"Box","hostname":"box.example","user":"me","port":0}})"),
              object({{"id", 7u}, {"message", "SSH port must be positive"}, {"type", "error"}}));
    // The user field is left out here. The list below then shows null instead of the earlier "me",
    // so an update replaces the whole host and does not merge fields.
    EXPECT_EQ(exchange(R"({"type":"hosts.update","id":8,"host":{"id":"h1","label":"Big box","hostname":"box.example","port":22}})"),
              object({{"id", 8u}, {"type", "ok"}}));
    EXPECT_EQ(exchange(R"({"type":"hosts.remove","id":9,"host_id":"nope"})"),
              object({{"id", 9u}, {"message", "unknown host"}, {"type", "error"}}));
    EXPECT_EQ(exchange(R"({"type":"hosts.remove","id":10,"host_id":"h2"})"),
              object({{"id", 10u}, {"type", "ok"}}));
    listed = exchange(R"({"type":"hosts.list","id":11})");
    EXPECT_EQ(*listed.find("hosts"),
              json::Value(json::Array{host_value(R"({"id":"h1","label":"Big box","hostname":"box.example","user":null,"port":22})").sorted()}));
}

// Nothing is added first, so h1 is unknown although the request is otherwise well formed.
TEST_F(HostRequests, ServiceForAnUnsavedHostIsRefusedAtOnce) {
    EXPECT_EQ(exchange(R"({"type":"hosts.service","id":1,"host_id":"h1","enable":true})"),
              object({{"id", 1u}, {"message", "unknown host"}, {"type", "error"}}));
}

}  // namespace
