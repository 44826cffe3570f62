// The daemon as a new user and a loaded machine meet it: its help and
// version, and a raised limit of open files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/tests/daemon_harness.h"
#include "support/base64.h"
#include "support/json/writer.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using harness::exited;

TEST(DaemonUsage, HelpAndVersionPrintTheirTextAndStartNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* starts_with;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: orvane-daemon [--socket <path>]"},
        {{"-h"}, "Usage: orvane-daemon [--socket <path>]"},
        {{"--version"}, "orvane-daemon 0.1.0\n"},
        {{"bridge", "--help"}, "Usage: orvane-daemon bridge [--socket <path>]"},
        {{"bridge", "-h"}, "Usage: orvane-daemon bridge [--socket <path>]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        harness::Daemon home({.start = false});
        auto process = home.run(c.args);
        EXPECT_EQ(process->wait_exit(), exited(0)) << process->stderr_text();
        EXPECT_EQ(process->stdout_text().rfind(c.starts_with, 0), 0u) << process->stdout_text();
        EXPECT_EQ(process->stderr_text(), "");
        // Nothing was started: no socket directory under the home at all.
        EXPECT_FALSE(fs::exists(home.home() / ".orvane"));
    }
    // The usage names every subcommand and option the daemon has, one a line.
    harness::Daemon home({.start = false});
    auto help = home.run({"--help"});
    ASSERT_EQ(help->wait_exit(), exited(0));
    for (const char* line :
         {"\n  bridge ", "\n  install-service ", "\n  uninstall-service ",
          "\n  install-login-server ", "\n  uninstall-login-server ", "\n  --socket <path> ",
          "\n  --exit-when-idle ", "\n  -h, --help ", "\n  --version "})
        EXPECT_NE(help->stdout_text().find(line), std::string::npos) << line;
}

// The soft limit of open files of a process, from its limits file.
std::string soft_open_files(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream fields(line.substr(std::string("Max open files").size()));
        std::string soft;
        fields >> soft;
        return soft;
    }
    return {};
}

// Sets this process's soft limit for what it starts next, and restores it.
class SoftOpenFileLimit {
  public:
    explicit SoftOpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~SoftOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    rlim_t hard() const { return saved_.rlim_max; }

  private:
    rlimit saved_{};
};

std::string spawn_frame(std::uint64_t id, const std::vector<std::string>& command, bool raw) {
    json::Array argv;
    for (const auto& arg : command)
        argv.push_back(json::Value(arg));
    json::Object frame{{"type", "spawn"},
                       {"id", id},
                       {"cols", 80u},
                       {"rows", 24u},
                       {"command", json::Value(std::move(argv))},
                       {"raw", raw}};
    return json::write(json::Value(std::move(frame)));
}

TEST(DaemonLimits, ASoftLimitOf256OpensMoreThan200Panes) {
    std::optional<harness::Daemon> daemon;
    rlim_t hard = 0;
    {
        SoftOpenFileLimit lowered(256);
        hard = lowered.hard();
        if (hard <= 1024) GTEST_SKIP() << "the hard limit (" << hard << ") leaves nothing to raise";
        daemon.emplace();
    }
    EXPECT_EQ(soft_open_files(daemon->pid()), std::to_string(hard));

    auto client = daemon->hello_client();
    ASSERT_TRUE(client.ok()) << client.message();
    constexpr int kPanes = 205;
    for (int i = 0; i < kPanes; ++i) {
        ASSERT_TRUE(client->send_payload(spawn_frame(10 + i, {"sleep", "600"}, false)).ok());
        auto reply = client->receive(30s);
        ASSERT_TRUE(reply.ok()) << "pane " << i << ": " << reply.message();
        ASSERT_EQ(*reply->find("type"), json::Value("spawned"))
            << "pane " << i << ": " << json::write(*reply);
    }
    // The programs in the panes start with the limit the daemon was given.
    ASSERT_TRUE(client->send_payload(spawn_frame(1, {"sh", "-c", "ulimit -Sn"}, true)).ok());
    std::string output;
    while (output.find('\n') == std::string::npos) {
        auto frame = client->receive_type("output", 30s);
        ASSERT_TRUE(frame.ok()) << frame.message() << "; so far: " << output;
        output += base64::decode(frame->find("data")->as_string()).value();
    }
    EXPECT_EQ(output, "256\r\n");
}

}  // namespace
