// The "server." and "push." requests over a served connection.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "daemon/tests/in_process_server.h"
#include "support/json/json.h"

namespace {

namespace fs = std::filesystem;
using testing_server::InProcessServer;

// Sends one request and takes the next message as its reply, so requests on a connection must go
// one at a time and without an event subscription.
json::Value ask(harness::Client& client, std::string_view request) {
    EXPECT_TRUE(client.send_payload(request).ok()) << request;
    auto reply = client.receive();
    EXPECT_TRUE(reply.ok()) << request << ": " << reply.message();
    return reply.ok() ? *reply : json::Value();
}

std::string text(const json::Value& value) {
    return json::write(value);
}

TEST(ServerRequests, StatusOfADaemonThatNeverServedTailscale) {
    InProcessServer server;
    auto client = server.connect();
    ASSERT_TRUE(client.hello(2).ok());
    const json::Value reply = ask(client, R"({"type":"server.status","id":3})");
    // The server runs inside the test process, so its pid is the test's own.
    EXPECT_EQ(*reply.find("pid"), json::Value(static_cast<std::uint64_t>(::getpid())));
    // Started here without the daemon's start-up: no start time was recorded.
    EXPECT_EQ(text(reply),
              R"({"id":3,"pid":)" + std::to_string(::getpid()) +
                  R"(,"stale":false,"started_at":null,"tailscale":null,"type":"server.status"})");
}

// No step here needs a working helper: logout and switching off are tried while nothing runs, then
// switching on fails because the helper program is absent.
TEST(ServerRequests, LogoutWhileOffAndAHelperThatCannotStart) {
    InProcessServer server;
    auto client = server.connect();
    ASSERT_TRUE(client.hello(2).ok());
    EXPECT_EQ(text(ask(client, R"({"type":"server.logout","id":4})")),
              R"({"id":4,"message":"Serve over Tailscale is off","type":"error"})");
    // Switching off while nothing runs succeeds and leaves the status null.
    EXPECT_EQ(text(ask(client, R"({"type":"server.listen","id":5,"enable":false})")),
              R"({"id":5,"type":"ok"})");

    // No helper beside this test's executable.
    const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "orvane-tailscale";
    // The expected text below depends on this: with a helper present, the start would not fail
    // with a missing file.
    ASSERT_FALSE(fs::exists(helper));
    const json::Value failed = ask(client, R"({"type":"server.listen","id":6,"enable":true})");
    EXPECT_EQ(text(failed),
              R"({"id":6,"message":"cannot start )" + helper.string() +
                  R"x(: No such file or directory (os error 2). Serve over Tailscale needs the )x"
                  R"x(helper program orvane-tailscale, which does not come with Orvane: install )x"
                  R"x(it in )x" +
                  helper.parent_path().string() + R"x(, beside orvane-daemon.","type":"error"})x");
    // The failed start leaves no trace in the status, which is null as it is when nothing was
    // switched on.
    EXPECT_EQ(*ask(client, R"({"type":"server.status","id":7})").find("tailscale"), json::Value());

    // Its Serve listener was stopped again: the socket file stays, nobody answers.
    const fs::path socket =
        fs::path(std::getenv("HOME")) / "Library/Application Support/Orvane/tailscale/serve.sock";
    // The file's presence shows that the listener had been opened before the helper failed to
    // start.
    ASSERT_TRUE(fs::is_socket(socket));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    int rc = -1;
    // Up to 100 tries, 20 ms apart, give the listener about two seconds to go away. After a try
    // that still connects a fresh socket is needed, since a connected one cannot be used to
    // connect again.
    for (int i = 0; i < 100; ++i) {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (rc != 0) break;
        ::close(fd);  // the close is posted to the listener's loop; give it a moment
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::usleep(20 * 1000);
    }
    EXPECT_NE(rc, 0);
    // ECONNREFUSED means that the socket file exists but nothing listens behind it; a missing file
    // would give ENOENT.
    EXPECT_EQ(errno, ECONNREFUSED);
    ::close(fd);
}

TEST(ServerRequests, ARelativeHomeIsRefused) {
    InProcessServer server;
    auto client = server.connect();
    ASSERT_TRUE(client.hello(2).ok());
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // true value is put back as soon as the reply is in.
    const std::string home = std::getenv("HOME");
    ::setenv("HOME", "relative/home", 1);
    const json::Value reply = ask(client, R"({"type":"server.listen","id":2,"enable":true})");
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(
        text(reply),
        R"({"id":2,"message":"Serve over Tailscale needs HOME to be an absolute path","type":"error"})");
    // The refusal left nothing on disk: no folder named "relative" appeared under the working
    // directory.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(PushRequests, RegisterListUnregisterAndTheFile) {
    InProcessServer server;
    auto client = server.connect();
    ASSERT_TRUE(client.hello(2).ok());
    const std::string token(64, 'a');
    EXPECT_EQ(text(ask(client, R"({"type":"push.register","id":2,"device":{"token":")" + token +
                                   R"(","name":"Phone"}})")),
              R"({"id":2,"type":"ok"})");
    // A plain string in place of the device object is refused and, as the next list shows, stores
    // nothing.
    EXPECT_EQ(text(ask(client, R"({"type":"push.register","id":3,"device":"phone"})")),
              R"({"id":3,"message":"invalid push device","type":"error"})");
    // The sandbox field was not sent and is listed as false.
    EXPECT_EQ(text(ask(client, R"({"type":"push.list","id":4})")),
              R"({"devices":[{"name":"Phone","sandbox":false,"token":")" + token +
                  R"("}],"id":4,"type":"push.list"})");

    const fs::path file =
        fs::path(std::getenv("HOME")) / "Library/Application Support/Orvane/push-devices.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file that holds the device tokens is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Unregistering a token that is not registered also answers ok; only the list tells whether a
    // device is gone.
    EXPECT_EQ(text(ask(client, R"({"type":"push.unregister","id":5,"token":"bbbb"})")),
              R"({"id":5,"type":"ok"})");
    EXPECT_EQ(text(ask(client, R"({"type":"push.unregister","id":6,"token":")" + token + "\"}")),
              R"({"id":6,"type":"ok"})");
    EXPECT_EQ(text(ask(client, R"({"type":"push.list","id":7})")),
              R"({"devices":[],"id":7,"type":"push.list"})");
}

}  // namespace
