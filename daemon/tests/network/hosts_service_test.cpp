// hosts.service against the far host of remote_fixture.h: the build is
// uploaded when the host lacks it, the far subcommand's output is the
// answer, and ssh's own failure is told in its words.
#include <gtest/gtest.h>

#include <chrono>

#include "daemon/tests/network/remote_fixture.h"
#include "support/json/writer.h"

namespace json {
// Replies read as JSON text in failure messages.
inline void PrintTo(const Value& value, std::ostream* out) {
    *out << write(value);
}
}  // namespace json

namespace {

using namespace std::chrono_literals;
using remote_test::FarHost;
namespace fs = std::filesystem;

json::Value saved_host(const std::string& id, int port) {
    return json::Value(json::Object{{"id", json::Value(id)},
                                    {"label", json::Value("Far")},
                                    {"hostname", json::Value("127.0.0.1")},
                                    {"user", json::Value("far")},
                                    {"port", json::Value(port)}});
}

// The reply whose id is `id`, skipping anything else.
json::Value reply(harness::Client& client, std::uint64_t id) {
    for (;;) {
        auto frame = client.receive(90s);
        EXPECT_TRUE(frame.ok()) << frame.message();
        if (!frame) return json::Value();
        const json::Value* got = frame->find("id");
        if (got && got->is_u64() && got->as_u64() == id) return *frame;
    }
}

json::Value service(harness::Client& client, std::uint64_t id, const std::string& host,
                    bool enable) {
    EXPECT_TRUE(client
                    .send(json::Value(json::Object{{"id", json::Value(id)},
                                                   {"type", json::Value("hosts.service")},
                                                   {"host_id", json::Value(host)},
                                                   {"enable", json::Value(enable)}}))
                    .ok());
    return reply(client, id);
}

json::Value answer(const std::string& type, const std::string& message, std::uint64_t id) {
    return json::Value(json::Object{
        {"id", json::Value(id)}, {"message", json::Value(message)}, {"type", json::Value(type)}});
}

TEST_F(FarHost, HostsServiceRunsTheFarBuildsSubcommand) {
    ASSERT_FALSE(HasFatalFailure());
    // A stub stands in for the build: its subcommands only answer.
    fs::remove(build_);
    std::ofstream(build_) << "#!/bin/sh\n"
                             "case \"$1\" in\n"
                             "  install-service) echo '  stub: switched on  ' ;;\n"
                             "  *) echo 'stub: cannot switch off'; exit 4 ;;\n"
                             "esac\n";
    fs::permissions(build_, fs::perms(0755));
    harness::Daemon daemon(harness::Daemon::Options{.env = local_env()});
    harness::Client client = daemon.connect();
    ASSERT_TRUE(client.hello().ok());
    for (auto [id, port] : {std::pair{"far", kPort}, std::pair{"closed", kClosedPort}}) {
        ASSERT_TRUE(client
                        .send(json::Value(json::Object{{"id", json::Value(2u)},
                                                       {"type", json::Value("hosts.add")},
                                                       {"host", saved_host(id, port)}}))
                        .ok());
        EXPECT_EQ(*reply(client, 2).find("type"), json::Value("ok"));
    }

    EXPECT_EQ(service(client, 3, "nowhere", true), answer("error", "unknown host", 3));
    EXPECT_TRUE(log_lines().empty());

    // First run: the marker, the upload, the second run.
    EXPECT_EQ(service(client, 4, "far", true), answer("ok", "stub: switched on", 4));
    EXPECT_EQ(log_lines().size(), 3u);
    // The build is there now: one run; its failure message is the error.
    EXPECT_EQ(service(client, 5, "far", false), answer("error", "stub: cannot switch off", 5));
    EXPECT_EQ(log_lines().size(), 4u);

    EXPECT_EQ(service(client, 6, "closed", true),
              answer("error",
                     "SSH to the host failed (exit status: 255): ssh: connect to host 127.0.0.1 "
                     "port " +
                         std::to_string(kClosedPort) + ": Connection refused",
                     6));
    EXPECT_EQ(daemon.stderr_text(), "");
}

}  // namespace
