// Serve over Tailscale through the `server.` requests, with a stand-in for
// the helper program beside this test's executable. The test's folder gets
// an overlay in this test's own mount namespace, so the stand-in exists
// nowhere else.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/tests/in_process_server.h"
#include "daemon/tests/network/listener_callers.h"
#include "daemon/tests/network/test_namespace.h"

namespace {

namespace fs = std::filesystem;
using namespace network_test;
using testing_server::InProcessServer;

constexpr const char* kHelperState = "/opt/fake-helper";

class ServeHelper : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (::geteuid() != 0 || !std::getenv("ORVANE_TEST_NAMESPACE")) return;
        const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
        fs::create_directories("/opt/helper-overlay/upper");
        fs::create_directories("/opt/helper-overlay/work");
        const std::string options =
            "lowerdir=" + folder.string() +
            ",upperdir=/opt/helper-overlay/upper,workdir=/opt/helper-overlay/work";
        mounted_ = ::mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) == 0;
        helper_ = folder / "orvane-tailscale";
    }

    void SetUp() override {
        expect_own_namespaces();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(mounted_) << "cannot put an overlay on the test's folder";
        fs::remove_all(kHelperState);
        fs::create_directories(kHelperState);
        std::ofstream out(helper_);
        out << "#!/bin/sh\n"
            << "echo \"$*\" >> " << kHelperState << "/starts\n"
            << "case \"$4\" in\n"
            << "  quits) printf '{\"state\":\"Running\"}\\n'; exit 0 ;;\n"
            << "esac\n"
            << "printf 'not "
               "json\\n{\"state\":\"Running\",\"login\":\"ann@example.com\",\"name\":\"%s\"}\\r\\n'"
               " \"$4\"\n"
            << "cat >> " << kHelperState << "/input\n";
        out.close();
        fs::permissions(helper_, fs::perms(0755));
    }

    static std::string starts() { return file_text(std::string(kHelperState) + "/starts"); }
    // How many helpers have started, once `expected` have (or after a while).
    static long started(long expected) {
        long count = 0;
        for (int i = 0; i < 200; ++i) {
            const std::string text = starts();
            count = std::count(text.begin(), text.end(), '\n');
            if (count >= expected) break;
            ::usleep(25 * 1000);
        }
        return count;
    }

    static json::Value ask(harness::Client& client, const std::string& request) {
        EXPECT_TRUE(client.send_payload(request).ok());
        auto reply = client.receive(std::chrono::seconds(20));
        EXPECT_TRUE(reply.ok()) << request << ": " << reply.message();
        return reply.ok() ? *reply : json::Value();
    }

    // The `tailscale` member of server.status once it reads `expected`
    // (or the last one read after a while).
    static std::string status_once(harness::Client& client, const std::string& expected) {
        std::string last;
        for (int i = 0; i < 200; ++i) {
            last =
                json::write(*ask(client, R"({"type":"server.status","id":50})").find("tailscale"));
            if (last == expected) break;
            ::usleep(25 * 1000);
        }
        return last;
    }

    // What a Serve caller with this login gets back, up to the 101.
    static std::string serve_caller(const fs::path& socket, const std::string& login) {
        const int fd = dial_unix(socket);
        if (fd < 0) return "no connection";
        send_all(
            fd, "GET / HTTP/1.1\r\nUpgrade: orvane\r\ntailscale-user-login: " + login + "\r\n\r\n");
        std::string got = receive(fd, 32, std::chrono::seconds(10));
        ::close(fd);
        return got.substr(0, got.find("\r\n"));
    }

    static inline bool mounted_ = false;
    static inline fs::path helper_;
};

TEST_F(ServeHelper, SwitchingRestartingLoggingOutAndStopping) {
    ASSERT_FALSE(HasFatalFailure());
    InProcessServer server;
    auto client = server.connect();
    ASSERT_TRUE(client.hello(2).ok());
    const fs::path base =
        fs::path(std::getenv("HOME")) / "Library/Application Support/Orvane/tailscale";
    const fs::path socket = base / "serve.sock";

    // A blank host name is "orvane"; the status follows the helper's lines.
    EXPECT_EQ(json::write(
                  ask(client, R"({"type":"server.listen","id":2,"enable":true,"hostname":"  "})")),
              R"({"id":2,"type":"ok"})");
    EXPECT_EQ(
        status_once(client, R"({"login":"ann@example.com","name":"orvane","state":"Running"})"),
        R"({"login":"ann@example.com","name":"orvane","state":"Running"})");
    ASSERT_EQ(started(1), 1);
    EXPECT_EQ(starts(), "-dir " + (base / "state").string() + " -hostname orvane -socket " +
                            socket.string() + "\n");

    // The same again changes nothing.
    EXPECT_EQ(json::write(ask(client, R"({"type":"server.listen","id":3,"enable":true})")),
              R"({"id":3,"type":"ok"})");
    EXPECT_EQ(started(1), 1);

    // Limited: only the owner the helper reported gets in.
    EXPECT_EQ(serve_caller(socket, "ann@example.com"), "HTTP/1.1 101 Switching Protocols");
    EXPECT_EQ(serve_caller(socket, "eve@example.com"), "HTTP/1.1 403 Forbidden");

    // Another limit restarts the helper and its listener.
    EXPECT_EQ(
        json::write(ask(client, R"({"type":"server.listen","id":4,"enable":true,"limit":false})")),
        R"({"id":4,"type":"ok"})");
    EXPECT_EQ(started(2), 2);
    EXPECT_EQ(
        status_once(client, R"({"login":"ann@example.com","name":"orvane","state":"Running"})"),
        R"({"login":"ann@example.com","name":"orvane","state":"Running"})");
    EXPECT_EQ(serve_caller(socket, "eve@example.com"), "HTTP/1.1 101 Switching Protocols");

    // Logout is one line on the helper's input.
    EXPECT_EQ(json::write(ask(client, R"({"type":"server.logout","id":5})")),
              R"({"id":5,"type":"ok"})");
    for (int i = 0; i < 200 && file_text(std::string(kHelperState) + "/input").empty(); ++i)
        ::usleep(25 * 1000);
    EXPECT_EQ(file_text(std::string(kHelperState) + "/input"), "logout\n");

    EXPECT_EQ(json::write(ask(client, R"({"type":"server.listen","id":6,"enable":false})")),
              R"({"id":6,"type":"ok"})");
    EXPECT_EQ(json::write(*ask(client, R"({"type":"server.status","id":7})").find("tailscale")),
              "null");
    EXPECT_EQ(serve_caller(socket, "ann@example.com"), "no connection");

    // A helper that ends by itself: Stopped, and an unchanged switch leaves it so.
    EXPECT_EQ(json::write(ask(
                  client, R"({"type":"server.listen","id":8,"enable":true,"hostname":"quits"})")),
              R"({"id":8,"type":"ok"})");
    EXPECT_EQ(status_once(client, R"({"error":"orvane-tailscale exited","state":"Stopped"})"),
              R"({"error":"orvane-tailscale exited","state":"Stopped"})");
    EXPECT_EQ(json::write(ask(
                  client, R"({"type":"server.listen","id":9,"enable":true,"hostname":"quits"})")),
              R"({"id":9,"type":"ok"})");
    EXPECT_EQ(started(3), 3);
    // Its last line had no login: with the limit nobody is let in.
    EXPECT_EQ(serve_caller(socket, "ann@example.com"), "HTTP/1.1 403 Forbidden");

    EXPECT_EQ(json::write(ask(client, R"({"type":"server.listen","id":10,"enable":false})")),
              R"({"id":10,"type":"ok"})");
    EXPECT_EQ(other_live_processes(), std::vector<std::string>{});
}

}  // namespace
