// The login hand-off end to end, as root in this test's own namespaces: test
// accounts in the /etc overlay, a loopback listener that hands each caller
// over with a chosen principal, runuser starting the built daemon's bridge as
// the account, and the account's own daemon answering through it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/network/upgrade_handshake.h"
#include "daemon/protocol/frame_codec.h"
#include "daemon/tests/daemon_harness.h"
#include "daemon/tests/network/login_listener.h"
#include "daemon/tests/network/test_namespace.h"
#include "support/json/parser.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAccounts = "/opt/login/accounts.jsonc";
constexpr const char* kLog = "/opt/login/stderr";
const std::string kDaemon = "/opt/bin/orvane-daemon";
// A path that would break any command line built as text.
const std::string kAwkwardDaemon = "/opt/o'r \"v/orvane daemon";

const char* kAlice = R"({"kind":"tailnet","login":"alice@example.com","node":"n","tags":null})";
const char* kAnonymous = R"({"kind":"anonymous"})";

json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    return value.ok() ? *value : json::Value();
}

std::string hello_frame() {
    std::string frame;
    (void)protocol::append_frame(R"({"id":1,"protocol":2,"type":"hello"})", frame);
    return frame;
}

std::string status_field(pid_t pid, const std::string& field) {
    std::istringstream status(network_test::file_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    return "<none>";
}

std::vector<unsigned long> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<unsigned long> out;
    for (unsigned long n; in >> n;)
        out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> cmdline(pid_t pid) {
    const std::string raw = network_test::file_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::string arg;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    return args;
}

// The running bridge started from `exe`.
pid_t find_bridge(const std::string& exe) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (cmdline(pid) == std::vector<std::string>{exe, "bridge"}) return pid;
    }
    return -1;
}

// Every process of this namespace but the test itself: all were started by it.
void stop_other_processes() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid != ::getpid()) ::kill(pid, SIGKILL);
    }
    EXPECT_EQ(network_test::other_live_processes(), std::vector<std::string>{});
}

class LoginHandOff : public ::testing::Test {
  protected:
    void SetUp() override {
        network_test::expect_own_namespaces();
        if (HasFatalFailure()) return;
        inside_ = true;
        // Root's daemon must not meet the machine's own /root.
        struct statfs root_fs {};
        if (::statfs("/root", &root_fs) == 0 && root_fs.f_type != 0x01021994 /* tmpfs */) {
            ASSERT_EQ(::mount("orvane-test", "/root", "tmpfs", 0, "mode=0700"), 0);
        }
        for (auto made : {login_test::ensure_group("orvtest", 4200),
                          login_test::ensure_account("alice", 4101, "/bin/sh", {"orvtest"}),
                          login_test::ensure_account("bob", 4102, "/bin/bash"),
                          login_test::ensure_account("svc", 901, "/bin/sh"),
                          login_test::ensure_account("nol", 4103, "/usr/sbin/nologin")})
            ASSERT_TRUE(made.ok()) << made.message();
        login_test::install_daemon(kDaemon, ORVANE_DAEMON_EXE);
        login_test::install_daemon(kAwkwardDaemon, ORVANE_DAEMON_EXE);
        fs::create_directories("/opt/login");
        write_accounts(R"({"accounts": {"alice": {"principals": ["tailscale:alice@example.com"]},
                                        "bob": {"principals": ["tailscale:alice@example.com"]},
                                        "nol": {"principals": ["identified"]},
                                        "root": {"principals": ["tailscale:alice@example.com"]}},
                           "defaults": {"tailscale:alice@example.com": "alice"}})");

        // What the bridge must not inherit: a blocked and an ignored signal,
        // a descriptor left open across exec, and the server's own socket
        // variable. SIGPIPE is ignored as in the daemon, whose writes to a
        // gone bridge must fail rather than kill it.
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGUSR2, SIG_IGN);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
        leaked_ = ::open("/dev/null", O_RDONLY);
        ::setenv("ORVANE_SOCKET", "/opt/login/not-for-the-bridge.sock", 1);

        std::fflush(stderr);
        saved_stderr_ = ::dup(STDERR_FILENO);
        const int log = ::open(kLog, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(log, STDERR_FILENO);
        ::close(log);
    }

    void TearDown() override {
        if (!inside_) return;
        listeners_.clear();
        if (saved_stderr_ >= 0) {
            ::dup2(saved_stderr_, STDERR_FILENO);
            ::close(saved_stderr_);
        }
        if (leaked_ >= 0) ::close(leaked_);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
        ::signal(SIGUSR2, SIG_DFL);
        ::unsetenv("ORVANE_SOCKET");
        fs::remove("/etc/nologin");
        stop_other_processes();
        if (HasFailure()) std::printf("The server's standard error:\n%s", log().c_str());
    }

    void write_accounts(const std::string& text) {
        std::ofstream(kAccounts, std::ios::trunc) << text;
        ::chmod(kAccounts, 0644);  // as root keeps it: the server refuses one others may write
    }

    login_test::Listener& listener(const std::string& exe = kDaemon) {
        listeners_.push_back(std::make_unique<login_test::Listener>(login::Config{kAccounts, exe}));
        return *listeners_.back();
    }

    // A caller that sends its head (and a hello behind it in the same
    // write) as `principal`; the answer's head, and the connection.
    struct Call {
        std::string head;
        harness::Client client;
    };
    Call call(login_test::Listener& to, const char* principal, const std::string& headers = "",
              bool hello = true) {
        to.set_principal(parsed(principal));
        auto fd = login_test::connect_and_send(
            to.port(), login_test::upgrade_head(headers) + (hello ? hello_frame() : ""));
        EXPECT_TRUE(fd.ok()) << fd.message();
        if (!fd.ok()) return {};
        Call made{{}, harness::Client(*fd)};
        auto head = login_test::read_head(*fd, 30s);
        made.head = head.ok() ? *head : head.message();
        return made;
    }

    // The whole answer of a refused caller, after the head it sent.
    std::string refused(login_test::Listener& to, const char* principal,
                        const std::string& headers = "") {
        to.set_principal(parsed(principal));
        auto fd = login_test::connect_and_send(to.port(), login_test::upgrade_head(headers));
        if (!fd.ok()) return fd.message();
        harness::Client owner(*fd);
        auto answer = login_test::read_to_end(*fd, 30s);
        return answer.ok() ? *answer : answer.message();
    }

    std::string log() const { return network_test::file_text(kLog); }

    bool inside_ = false;
    int leaked_ = -1;
    int saved_stderr_ = -1;
    std::vector<std::unique_ptr<login_test::Listener>> listeners_;
};

TEST_F(LoginHandOff, TheCallerReachesItsAccountsDaemonThroughABareBridge) {
    ASSERT_FALSE(HasFatalFailure());
    const auto alice = ::getpwnam("alice");
    ASSERT_NE(alice, nullptr);
    for (const std::string& exe : {kDaemon, kAwkwardDaemon}) {
        SCOPED_TRACE(exe);
        auto& to = listener(exe);
        // Cold (the bridge starts alice's daemon), then warm.
        for (int round = 0; round < 2; ++round) {
            Call c = call(to, kAlice);
            ASSERT_EQ(c.head, listener::kSwitchingProtocols);
            // The hello sent in the same write as the head got through.
            auto hello = c.client.receive(30s);
            ASSERT_TRUE(hello.ok()) << hello.message() << "\n" << log();
            EXPECT_EQ(*hello->find("type"), json::Value("hello_ok"));
            EXPECT_EQ(*hello->find("user"), json::Value("alice"));

            const pid_t bridge = find_bridge(exe);
            ASSERT_GT(bridge, 0);
            EXPECT_EQ(numbers(status_field(bridge, "Uid")), std::vector<unsigned long>(4, 4101));
            EXPECT_EQ(numbers(status_field(bridge, "Gid")), std::vector<unsigned long>(4, 4101));
            EXPECT_EQ(numbers(status_field(bridge, "Groups")),
                      (std::vector<unsigned long>{4101, 4200}));
            // Nothing blocked; ignored only SIGPIPE, which the program itself
            // ignores as it starts (bit 13), not SIGUSR2 of the server.
            EXPECT_EQ(status_field(bridge, "SigBlk"), "\t0000000000000000");
            EXPECT_EQ(status_field(bridge, "SigIgn"), "\t0000000000001000");
            std::set<int> fds;
            std::string sockets;
            for (const auto& fd :
                 fs::directory_iterator("/proc/" + std::to_string(bridge) + "/fd")) {
                fds.insert(std::stoi(fd.path().filename()));
                const std::string target = fs::read_symlink(fd.path());
                if (target.rfind("socket:", 0) == 0) sockets += fd.path().filename().string() + " ";
            }
            EXPECT_EQ(fds.size(), 4u);
            EXPECT_TRUE(fds.count(0) && fds.count(1) && fds.count(2));
            EXPECT_EQ(sockets, std::to_string(*fds.rbegin()) + " ");
            const std::string environ =
                network_test::file_text("/proc/" + std::to_string(bridge) + "/environ");
            EXPECT_EQ(environ.find("ORVANE_SOCKET="), std::string::npos);

            // The caller ends: the bridge sees the end of its input, the
            // daemon closes, and the caller's connection is closed.
            c.client.shutdown_write();
            EXPECT_TRUE(c.client.wait_closed(30s));
            for (int i = 0; i < 200 && find_bridge(exe) > 0; ++i)
                ::usleep(50 * 1000);
            EXPECT_EQ(find_bridge(exe), -1);
        }
    }
    EXPECT_NE(log().find("orvane login: alice@example.com -> alice\n"), std::string::npos) << log();
}

TEST_F(LoginHandOff, RefusalsAreLoggedAndAnsweredWith403) {
    ASSERT_FALSE(HasFatalFailure());
    auto& to = listener();
    struct Case {
        const char* principal;
        std::string headers;
        std::string who;
        std::string reason;
    };
    const Case cases[] = {
        {kAnonymous, "", "anonymous caller",
         "no account in /etc/orvane/accounts.jsonc allows you (anonymous)"},
        {kAlice, "ORVANE-ACCOUNT:   \r\n", "alice@example.com", "\"\" is not an account name"},
        // The first of two headers counts.
        {kAlice, "Orvane-Account: nol\r\norvane-account: alice\r\n", "alice@example.com",
         "the nol account cannot log in"},
        {kAlice, "Orvane-Account: svc\r\n", "alice@example.com",
         "the svc account is not allowed for you in /etc/orvane/accounts.jsonc"},
        {R"({"kind":"tailscale-serve","login":""})", "", "",
         "no account in /etc/orvane/accounts.jsonc allows you (anonymous)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused(to, c.principal, c.headers), listener::forbidden(c.reason)) << c.reason;
        EXPECT_NE(log().find("orvane login: refused " + c.who + ": " + c.reason + "\n"),
                  std::string::npos)
            << log();
    }
    EXPECT_EQ(find_bridge(kDaemon), -1);
}

// A broken accounts file is this host's fault: the caller learns only that,
// the log has the decoder's text.
TEST_F(LoginHandOff, AnUnusableFileGivesTheCallerAGenericRefusal) {
    ASSERT_FALSE(HasFatalFailure());
    auto& to = listener();
    write_accounts("{\n  \"defaults\": []\n}");
    EXPECT_EQ(refused(to, kAlice), listener::forbidden("the login server cannot choose an account "
                                                       "now; its log says why"));
    EXPECT_NE(log().find("orvane login: refused alice@example.com: bad /opt/login/accounts.jsonc: "
                         "invalid type: sequence, expected a map from principal to account at "
                         "line 2 column 14\n"),
              std::string::npos)
        << log();

    // A good file that others may change decides nothing either.
    write_accounts(R"({"defaults": {"tailscale:alice@example.com": "alice"}})");
    ASSERT_EQ(::chmod(kAccounts, 0666), 0);
    EXPECT_EQ(refused(to, kAlice), listener::forbidden("the login server cannot choose an account "
                                                       "now; its log says why"));
    EXPECT_NE(log().find("orvane login: refused alice@example.com: cannot read "
                         "/opt/login/accounts.jsonc: group or others may write it (mode 0666)\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(find_bridge(kDaemon), -1);
}

TEST_F(LoginHandOff, WithoutRunuserTheCallerIsToldTheHostCannotStartSessions) {
    ASSERT_FALSE(HasFatalFailure());
    auto& to = listener();
    const std::string path = std::getenv("PATH");
    fs::create_directories("/opt/no-runuser");
    ::setenv("PATH", "/opt/no-runuser", 1);
    const std::string answer = refused(to, kAlice);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(answer, listener::forbidden("this host cannot start sessions (runuser missing?)"));
    EXPECT_NE(log().find("orvane login: cannot run runuser for alice: No such file or directory "
                         "(os error 2)\n"),
              std::string::npos)
        << log();
}

// Each connection reads the file and the host's restrictions afresh.
TEST_F(LoginHandOff, EditsAndNologinApplyToTheNextConnection) {
    ASSERT_FALSE(HasFatalFailure());
    auto& to = listener();
    const auto user_of = [&](const std::string& headers) -> std::string {
        Call c = call(to, kAlice, headers);
        if (c.head != listener::kSwitchingProtocols) return c.head;
        auto hello = c.client.receive(30s);
        if (!hello.ok()) return hello.message();
        return hello->find("user")->as_string();
    };
    EXPECT_EQ(user_of(""), "alice");
    write_accounts(R"({"accounts": {"bob": {"principals": ["identified"]},
                                    "root": {"principals": ["identified"]}},
                       "defaults": {"identified": "bob"}})");
    EXPECT_EQ(user_of(""), "bob");

    std::ofstream("/etc/nologin") << "maintenance\n";
    EXPECT_EQ(refused(to, kAlice), listener::forbidden("logins are disabled (/etc/nologin)"));
    EXPECT_EQ(user_of("Orvane-Account: root\r\n"), "root");
}

}  // namespace

namespace {

// The subcommand itself: its anonymous listener on any free loopback port,
// the line that warns about it, a caller asking for an account that lists
// "anonymous" reaching that account's daemon, and a clean end on SIGTERM.
TEST_F(LoginHandOff, TheLoginServerHandsItsListenersCallersOver) {
    ASSERT_FALSE(HasFatalFailure());
    write_accounts(R"({"accounts": {"alice": {"principals": ["anonymous"]},
                                    "root": {"principals": ["anonymous"]}}})");
    harness::TempDir home;
    harness::Process server({.args = {"login-server", "--accounts", kAccounts, "--extra-listen",
                                      "127.0.0.1:0", "--allow-anonymous"},
                             .home = home.path(),
                             .exe = kDaemon});
    ASSERT_TRUE(server.started()) << server.start_error();
    const std::string listening = "orvane-daemon listening on 127.0.0.1:";
    std::string err;
    for (int i = 0; i < 600 && err.find(listening) == std::string::npos; ++i) {
        ::usleep(50 * 1000);
        err = server.stderr_text();
    }
    ASSERT_NE(err.find("orvane login server: anonymous callers on 127.0.0.1:0 get only accounts "
                       "that list \"anonymous\"\n"),
              std::string::npos)
        << err;
    const auto at = err.find(listening);
    ASSERT_NE(at, std::string::npos) << err;
    const auto port = static_cast<unsigned short>(std::stoi(err.substr(at + listening.size())));

    // The caller names its account in the head and sends its hello behind it.
    auto fd = login_test::connect_and_send(
        port, login_test::upgrade_head("Orvane-Account: alice\r\n") + hello_frame());
    ASSERT_TRUE(fd.ok()) << fd.message();
    harness::Client client(*fd);
    auto head = login_test::read_head(*fd, 30s);
    ASSERT_TRUE(head.ok()) << head.message() << "\n" << server.stderr_text();
    EXPECT_EQ(*head, listener::kSwitchingProtocols);
    auto hello = client.receive(30s);
    ASSERT_TRUE(hello.ok()) << hello.message() << "\n" << server.stderr_text();
    EXPECT_EQ(*hello->find("user"), json::Value("alice"));

    // An anonymous caller never becomes root, whatever the file lists.
    auto root = login_test::connect_and_send(
        port, login_test::upgrade_head("Orvane-Account: root\r\n"));
    ASSERT_TRUE(root.ok()) << root.message();
    harness::Client root_client(*root);
    auto refusal = login_test::read_to_end(*root, 30s);
    ASSERT_TRUE(refusal.ok()) << refusal.message();
    EXPECT_EQ(refusal->rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << *refusal;

    server.signal(SIGTERM);
    EXPECT_EQ(server.wait_exit(30s), harness::exited(0)) << server.stderr_text();
    EXPECT_NE(server.stderr_text().find("orvane login: anonymous caller -> alice\n"), std::string::npos)
        << server.stderr_text();
}

}  // namespace
