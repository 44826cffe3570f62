// The daemon as a new user and a loaded machine meet it: its help and
// version, a raised limit of open files, and panes that flood while a quiet
// one is read.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
         {"\n  bridge ", "\n  remote ", "\n  login-server ", "\n  install-service ",
          "\n  uninstall-service ", "\n  install-login-server ", "\n  uninstall-login-server ",
          "\n  --socket <path> ", "\n  --exit-when-idle ", "\n  --extra-listen <value> ",
          "\n  --tailnet-allow-identified ", "\n  --allow-anonymous ", "\n  -h, --help ",
          "\n  --version ", "\n  --accounts <path> "})
        EXPECT_NE(help->stdout_text().find(line), std::string::npos) << line;
    // login-server's own options stand under its heading.
    const std::string text = help->stdout_text();
    const auto heading = text.find("\nOptions of login-server:\n");
    ASSERT_NE(heading, std::string::npos);
    for (const char* line : {"\n  --accounts <path> ", "\n  --extra-listen <value> ", "\n  --allow-anonymous "})
        EXPECT_NE(text.find(line, heading), std::string::npos) << line;
}

// An accounts file that is a FIFO would hold the start until some writer
// came; the server refuses it at once and says why.
TEST(DaemonUsage, LoginServerRefusesAnAccountsFileThatIsNotARegularFile) {
    ASSERT_EQ(::geteuid(), 0u) << "the login server runs as root only";
    harness::Daemon home({.start = false});
    const fs::path fifo = home.home() / "accounts.jsonc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto server = home.run({"login-server", "--accounts", fifo.string(), "--extra-listen", "127.0.0.1:0",
                            "--allow-anonymous"});
    EXPECT_EQ(server->wait_exit(), exited(1));
    EXPECT_EQ(server->stderr_text(),
              "Error: cannot read " + fifo.string() + ": it is a FIFO, not a regular file\n");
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

    // Five clients ask at once, each for its share, so the spawns overlap.
    constexpr int kClients = 5, kPanesEach = 41;
    std::vector<harness::Client> clients;
    for (int c = 0; c < kClients; ++c) {
        auto client = daemon->hello_client();
        ASSERT_TRUE(client.ok()) << client.message();
        for (int i = 0; i < kPanesEach; ++i)
            ASSERT_TRUE(client->send_payload(spawn_frame(10 + i, {"sleep", "600"}, false)).ok());
        clients.push_back(std::move(client).value());
    }
    int spawned = 0;
    for (auto& client : clients) {
        for (int i = 0; i < kPanesEach; ++i) {
            auto reply = client.receive(120s);
            ASSERT_TRUE(reply.ok()) << "after " << spawned << " panes: " << reply.message();
            ASSERT_EQ(*reply->find("type"), json::Value("spawned"))
                << "after " << spawned << " panes: " << json::write(*reply);
            ++spawned;
        }
    }
    EXPECT_GT(spawned, 200);
    auto client = &clients.front();
    // The programs in the panes start with the limit the daemon was given.
    ASSERT_TRUE(client->send_payload(spawn_frame(1, {"sh", "-c", "ulimit -Sn"}, true)).ok());
    std::string output;
    while (output.find('\n') == std::string::npos) {
        auto frame = client->receive_type("output", 120s);
        ASSERT_TRUE(frame.ok()) << frame.message() << "; so far: " << output;
        output += base64::decode(frame->find("data")->as_string()).value();
    }
    EXPECT_EQ(output, "256\r\n");
}

std::string input_frame(const std::string& terminal, std::string_view bytes) {
    json::Object frame{{"type", "input"}, {"terminal", terminal}, {"data", base64::encode(bytes)}};
    return json::write(json::Value(std::move(frame)));
}

std::string attach_frame(std::uint64_t id, const std::string& terminal) {
    json::Object frame{{"type", "attach"}, {"id", id}, {"terminal", terminal}};
    return json::write(json::Value(std::move(frame)));
}

// A client that reads everything the daemon sends it and throws it away.
class Drain {
  public:
    explicit Drain(harness::Client client) : client_(std::move(client)) {
        thread_ = std::thread([this] {
            std::vector<char> buffer(1 << 16);
            pollfd ready{client_.fd(), POLLIN, 0};
            while (!stop_.load()) {
                if (::poll(&ready, 1, 100) <= 0) continue;
                const ssize_t n = ::recv(client_.fd(), buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                bytes_ += static_cast<std::uint64_t>(n);
            }
        });
    }
    ~Drain() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t bytes() const { return bytes_.load(); }

  private:
    harness::Client client_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::thread thread_;
};

TEST(DaemonLoad, AClientOfAQuietPaneSeesNoGapWhileFiftyPanesFlood) {
    harness::Daemon daemon;
    auto quiet = daemon.hello_client();
    ASSERT_TRUE(quiet.ok()) << quiet.message();
    ASSERT_TRUE(quiet->send_payload(spawn_frame(2, {"cat"}, false)).ok());
    auto spawned = quiet->receive_type("spawned", 30s);
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    const std::string pane = spawned->find("terminal")->as_string();
    ASSERT_TRUE(quiet->send_payload(attach_frame(3, pane)).ok());
    auto attached = quiet->receive_type("attached", 30s);
    ASSERT_TRUE(attached.ok()) << attached.message();
    std::uint64_t end = attached->find("end")->as_u64();

    // The floods, spawned by a client that reads the quiet pane too.
    auto spawner = daemon.hello_client();
    ASSERT_TRUE(spawner.ok()) << spawner.message();
    ASSERT_TRUE(spawner->send_payload(attach_frame(1, pane)).ok());
    ASSERT_TRUE(spawner->receive_type("attached", 30s).ok());
    std::vector<std::string> floods;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(spawner->send_payload(spawn_frame(10 + i, {"yes"}, false)).ok());
    for (int i = 0; i < 50; ++i) {
        auto reply = spawner->receive_type("spawned", 60s);
        ASSERT_TRUE(reply.ok()) << reply.message();
        floods.push_back(reply->find("terminal")->as_string());
    }
    // Each reader's hello is answered amid the floods: on two processors
    // shared with fifty busy programs that can take many seconds.
    std::vector<std::unique_ptr<Drain>> readers;
    for (int i = 0; i < 30; ++i) {
        auto client = daemon.hello_client(60s);
        ASSERT_TRUE(client.ok()) << client.message();
        ASSERT_TRUE(client->send_payload(attach_frame(2, floods[i])).ok());
        readers.push_back(std::make_unique<Drain>(std::move(client).value()));
    }

    // Keystrokes into the quiet pane for ten seconds: every echo arrives,
    // its output is contiguous, and no gap is ever reported.
    std::string output;
    int keystrokes = 0, gaps = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        const std::string line = "key-" + std::to_string(++keystrokes) + "\n";
        ASSERT_TRUE(quiet->send_payload(input_frame(pane, line)).ok());
        // The terminal's echo and cat's copy.
        const std::string echoed = line.substr(0, line.size() - 1) + "\r\n";
        while (output.find(echoed + echoed) == std::string::npos) {
            auto frame = quiet->receive(60s);
            ASSERT_TRUE(frame.ok()) << frame.message() << " after " << keystrokes << " keys";
            const json::Value* type = frame->find("type");
            if (*type == json::Value("output.gap")) {
                ++gaps;
                continue;
            }
            if (*type != json::Value("output")) continue;
            ASSERT_EQ(*frame->find("terminal"), json::Value(pane));
            const std::string data = base64::decode(frame->find("data")->as_string()).value();
            const std::uint64_t new_end = frame->find("end")->as_u64();
            EXPECT_EQ(new_end - data.size(), end) << "output lost or repeated";
            end = new_end;
            output += data;
        }
    }
    EXPECT_EQ(gaps, 0);
    EXPECT_GT(keystrokes, 0);
    std::uint64_t flooded = 0;
    for (const auto& reader : readers)
        flooded += reader->bytes();
    EXPECT_GT(flooded, 0u);
}

}  // namespace
