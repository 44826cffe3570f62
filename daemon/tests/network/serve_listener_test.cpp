// The Serve listener's socket and its callers, in this test's own
// namespaces: the socket is never reachable with a looser mode, its folder
// must be this user's alone, and only callers that the kernel says run as
// this user (or root) are believed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "daemon/network/serve_socket.h"
#include "daemon/tests/daemon_harness.h"
#include "daemon/tests/network/listener_callers.h"
#include "daemon/tests/network/test_namespace.h"

namespace {

namespace fs = std::filesystem;
using namespace network_test;

// The fake tool is written to this path by the test that runs a daemon, and TearDown deletes it so
// that no later test finds a tool here.
constexpr const char* kServeTool = "/usr/local/bin/tailscale";
constexpr const char* kServeState = "/opt/fake-tailscale-serve";
constexpr const char* kServeFolder = "/run/orvane-serve-test";

// Each test begins without the Serve folder, so bind_serve_socket has to make it unless the test
// does so first. Tool, state and folder are all removed again afterwards.
class ServeListener : public ::testing::Test {
  protected:
    void SetUp() override {
        expect_own_namespaces();
        // An ASSERT inside expect_own_namespaces returns from that function alone. Without this
        // check SetUp would go on and delete a folder outside the test's namespaces.
        if (HasFatalFailure()) return;
        fs::remove_all(kServeFolder);
    }
    void TearDown() override {
        // Removing a path that does not exist is no error, so tests that never installed the tool
        // or made the folders can share this teardown.
        fs::remove(kServeTool);
        fs::remove_all(kServeState);
        fs::remove_all(kServeFolder);
    }
};

TEST_F(ServeListener, TheSocketIsOnlyEverSeenPrivate) {
    ASSERT_FALSE(HasFatalFailure());
    // With an empty mask a plain bind makes a socket of mode 0777, so a mode tightened only after
    // the bind could be caught by the watcher. The mask belongs to the whole process and is put
    // back once the watcher has ended.
    const mode_t old_mask = ::umask(0);
    // Neither folder of this path exists yet, so the first bind has to make both; their modes are
    // checked further down.
    const std::string path = std::string(kServeFolder) + "/deeper/serve.sock";
    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    // This set has no lock: the watcher alone touches it while it runs, and the test reads it only
    // after the join.
    std::set<mode_t> seen;
    std::thread watcher([&] {
        while (!done) {
            struct stat st;
            // lstat does not follow links, so a link put at the path would be recorded as a link.
            // A moment with no entry at the path is not counted as a look.
            if (::lstat(path.c_str(), &st) == 0) {
                seen.insert(st.st_mode);
                ++looks;
            }
        }
    });
    // Binding goes on until the watcher has looked many times while it does:
    // on a loaded machine the watcher may not run at all during a fixed
    // number of binds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string failure;
    // At least 200 binds are made, and more while the watcher has fewer than 200 looks. With 35
    // looks after bind 200, for example, binding continues until the count is reached or the 60
    // seconds are over, and in the latter case the check on looks fails.
    for (int i = 0; i < 200 || (looks < 200 && std::chrono::steady_clock::now() < deadline); ++i) {
        auto bound = listener::bind_serve_socket(path);
        if (!bound.ok()) {
            // The message is kept for later because an ASSERT here would return with the watcher
            // still joinable, which ends the process through std::terminate, and would leave the
            // mask at 0.
            failure = bound.message();
            break;
        }
    }
    done = true;
    watcher.join();
    ::umask(old_mask);
    ASSERT_EQ(failure, "");
    EXPECT_GE(looks, 200);
    // The whole mode is compared, file type included. One look at any other mode adds a second
    // element and fails the test.
    EXPECT_EQ(seen, (std::set<mode_t>{S_IFSOCK | 0600}));
    // Folders it made are private too, whatever the mask.
    for (const char* folder : {kServeFolder, "/run/orvane-serve-test/deeper"}) {
        struct stat st;
        ASSERT_EQ(::stat(folder, &st), 0);
        // The 07777 mask drops the file type but keeps the setuid, setgid and sticky bits, so
        // those must be clear as well.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    // Nothing of the scratch folders is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(std::string(kServeFolder) + "/deeper"),
                            fs::directory_iterator()),
              1);
}

TEST_F(ServeListener, FoldersAndFilesItRefuses) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string folder = kServeFolder;
    fs::create_directories(folder);
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string error;
    };
    // Every case spoils one thing and expects the full error text. Modes 0777 and 0770 share a
    // message, as write permission for the group alone is enough to be refused.
    const std::vector<Case> cases = {
        {"another owner", [&] { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
         "refusing " + folder + " for the Serve socket: another user owns it"},
        {"writable by others", [&] { ::chmod(folder.c_str(), 0777); },
         "refusing " + folder + " for the Serve socket: other users may write to it"},
        {"writable by the group", [&] { ::chmod(folder.c_str(), 0770); },
         "refusing " + folder + " for the Serve socket: other users may write to it"},
        {"a file at the path", [&] { std::ofstream(folder + "/serve.sock") << "keep"; },
         "Address already in use (os error 98)"},
    };
    for (const auto& c : cases) {
        // Owner, mode and path are reset before each case so that just one thing is wrong. Without
        // this, the folder given to user 65534 by the first case would still be refused for its
        // owner in the second.
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        ::chmod(folder.c_str(), 0700);
        fs::remove(folder + "/serve.sock");
        c.arrange();
        EXPECT_EQ(listener::bind_serve_socket(folder + "/serve.sock").message(), c.error) << c.name;
    }
    // This relies on the file case being the last one, since the loop removes the file only at the
    // start of a turn. The text shows that the refused bind neither replaced nor emptied the file.
    EXPECT_EQ(file_text(folder + "/serve.sock"), "keep");
}

TEST_F(ServeListener, CallersOfTheSocket) {
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directories(kServeState);
    std::ofstream(std::string(kServeState) + "/status.json")
        << R"({"Self":{"ID":"nSELF","UserID":7,"Online":true},"User":{"7":{"LoginName":"ann@example.com"}}})";
    install_fake_tailscale(kServeTool, kServeState, 0);
    const std::string socket = std::string(kServeFolder) + "/serve.sock";
    harness::Daemon daemon({.args = {"--extra-listen", "tailnet-serve://" + socket}});
    // The text is compared whole, so any further warning at startup would fail here.
    EXPECT_EQ(daemon.stderr_text(),
              "orvane-daemon listening for Tailscale Serve on " + socket + "\n");

    // The owner, named by Serve; frames behind the head are kept.
    const int owner = dial_unix(socket);
    ASSERT_GE(owner, 0);
    // The login header comes twice, in different letter case and with different values, to show
    // which one counts. The hello frame is in the same buffer as the head, so the daemon may read
    // it together with the head and must not lose it.
    send_all(owner,
             "GET /orvane HTTP/1.1\r\nUpgrade: orvane\r\nTailscale-User-Login: ann@example.com\r\n"
             "tailscale-user-login: eve@example.com\r\n\r\n" +
                 frame(R"({"type":"hello","id":1,"protocol":2})"));
    // Exactly the length of the 101 answer is read; what follows belongs to the frames that the
    // client reads next.
    ASSERT_EQ(receive(owner, kSwitched.size()), kSwitched);
    harness::Client client(owner);
    auto hello = client.receive();
    ASSERT_TRUE(hello.ok()) << hello.message();
    // The login is ann and not eve, so the first of the two headers decided.
    EXPECT_EQ(json::write(network_principal(client)),
              R"({"kind":"tailscale-serve","login":"ann@example.com"})");

    struct Case {
        std::string head;
        std::string answer;
    };
    // The first head carries no login. The second differs from the owner by a capital A alone, so
    // logins are compared with their case. The third names the owner but uses POST, and gets 426
    // although its login would do.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nUpgrade: orvane\r\n\r\n",
         forbidden_bytes("Tailscale Serve did not identify this caller; tagged devices must use "
                         "the tailnet:// listener",
                         94)},
        {"GET / HTTP/1.1\r\nUpgrade: orvane\r\ntailscale-user-login: Ann@example.com\r\n\r\n",
         forbidden_bytes("only this machine's Tailscale owner may connect; start the daemon with "
                         "--tailnet-allow-identified to admit others",
                         114)},
        // The head is judged first.
        {"POST / HTTP/1.1\r\nUpgrade: orvane\r\ntailscale-user-login: ann@example.com\r\n\r\n",
         "HTTP/1.1 426 Upgrade Required\r\nUpgrade: orvane\r\nConnection: close\r\n"
         "Content-Length: 0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const int fd = dial_unix(socket);
        ASSERT_GE(fd, 0);
        send_all(fd, c.head);
        EXPECT_EQ(receive(fd), c.answer) << c.head;
        ::close(fd);
    }

    // Another account that can reach the socket all the same (it may pass
    // file permissions here) is not believed, whatever header it writes.
    const std::string script = std::string(kServeState) + "/caller.py";
    // The caller has to be a separate process because the kernel reports the user of the process
    // that connects, and this test runs as root. It collects bytes until the end or a reset, so
    // that the complete answer can be compared.
    std::ofstream(script) << "import socket, sys\n"
                             "s = socket.socket(socket.AF_UNIX)\n"
                             "s.connect(sys.argv[1])\n"
                             // The socket may refuse before the head is written.
                             "try:\n"
                             "    s.sendall(b'GET / HTTP/1.1\\r\\nUpgrade: orvane\\r\\n"
                             "tailscale-user-login: ann@example.com\\r\\n\\r\\n')\n"
                             "except (BrokenPipeError, ConnectionResetError):\n"
                             "    pass\n"
                             "got = b''\n"
                             "while True:\n"
                             "    try:\n"
                             "        chunk = s.recv(4096)\n"
                             "    except ConnectionResetError:\n"
                             "        break\n"
                             "    if not chunk: break\n"
                             "    got += chunk\n"
                             "sys.stdout.buffer.write(got)\n";
    ::chmod(kServeState, 0755);
    // The capability is put in the inheritable and ambient sets because a process that is not root
    // would otherwise lose it when python is executed. With it the connect gets past mode 0600, so
    // the answer comes from the daemon's check of the user and not from the file system.
    EXPECT_EQ(
        shell_output("setpriv --reuid=65534 --regid=65534 --clear-groups "
                     "--inh-caps=+dac_override --ambient-caps=+dac_override /usr/bin/python3 " +
                     script + " " + socket),
        forbidden_bytes("only Tailscale Serve may use this socket", 41));
    // Without that privilege the socket's mode keeps it out.
    EXPECT_NE(shell_output("setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 " +
                           script + " " + socket + " 2>&1")
                  .find("PermissionError"),
              std::string::npos);
    ::shutdown(client.fd(), SHUT_RDWR);
}

}  // namespace
