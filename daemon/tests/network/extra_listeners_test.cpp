// The daemon's extra listeners, run as the real program in this test's own
// namespaces: loopback carries the tailnet-style addresses 100.64.0.1 (this
// machine), 100.64.0.2 and fd7a:115c:a1e0::1, and a fake Tailscale tool
// answers status and whois from files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daemon/tests/daemon_harness.h"
#include "daemon/tests/network/listener_callers.h"
#include "daemon/tests/network/test_namespace.h"
#include "support/base64.h"

namespace {

namespace fs = std::filesystem;
using namespace network_test;
using namespace std::chrono_literals;
using harness::exited;

// Runs the daemon with different --extra-listen values and checks its start-up lines, its exit
// status or the exact bytes a TCP caller gets back. The fixture writes the JSON that the fake tool
// serves, so the status file has to be in place before a test starts its daemon. On the tailnet
// listeners a caller is known by the source address that dial binds, and the whois answer for it
// leads to a 101 or a 403; plain listeners take callers as anonymous. After a 101 the same socket
// goes to harness::Client, which carries on with framed messages.
constexpr const char* kListenersTool = "/usr/local/bin/tailscale";
constexpr const char* kListenersState = "/opt/fake-tailscale-listeners";

// The body of the 403 for a caller that is identified but is not the owner. It has 113 characters,
// and the newline that forbidden_bytes adds makes the Content-Length of 114 used below.
constexpr std::string_view kOnlyOwnerReason =
    "only this machine's Tailscale owner may connect; start the daemon with "
    "--tailnet-allow-identified to admit others";

// The last two TailscaleIPs entries, a string that is no address and a number, must be skipped
// without failing the start: the first test expects listening lines for the two real addresses and
// nothing else. UserID 7 is the owner that the whois answers are compared with.
constexpr const char* kStatus = R"({"Self":{"ID":"nSELF","UserID":7,"Online":true,
    "TailscaleIPs":["100.64.0.1","fd7a:115c:a1e0::1","not an address",3]},
    "User":{"7":{"LoginName":"ann@example.com"}}})";

// Holds no members: what the tests share is on disk, in the tool and its state folder. SetUp
// writes both afresh for each test, so a test may overwrite the status or the tool itself without
// affecting the next one.
class ExtraListeners : public ::testing::Test {
  protected:
    void SetUp() override {
        expect_own_namespaces();
        // A fatal assertion inside a helper returns only from that helper, so the flag is checked
        // here before anything is written to the system paths.
        if (HasFatalFailure()) return;
        fs::create_directories(kListenersState);
        status(kStatus);
        // 100.64.0.1 is this node; 100.64.0.2 a phone of the same user;
        // fd7a:115c:a1e0::1 a tagged server; any other address is unknown.
        whois("100.64.0.1", R"({"Node":{"StableID":"nSELF","Name":"box.tail1234.ts.net.","User":7},
                               "UserProfile":{"LoginName":"ann@example.com"}})");
        whois("100.64.0.2",
              R"({"Node":{"StableID":"nPHONE","Name":"phone.tail1234.ts.net.","User":7},
                               "UserProfile":{"LoginName":"ann@example.com"}})");
        // The User is 7 here too, yet AdmissionOnTheWire expects a refusal: a node with tags does
        // not count as its user's own device.
        whois("fd7a:115c:a1e0::1",
              R"({"Node":{"StableID":"nCI","Name":"ci.","User":7,"Tags":["tag:ci"]}})");
        install_fake_tailscale(kListenersTool, kListenersState, 0);
    }
    void TearDown() override {
        fs::remove(kListenersTool);
        fs::remove_all(kListenersState);
    }

    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // daemon started afterwards can have the tool read it.
    static void status(const std::string& json) {
        std::ofstream(std::string(kListenersState) + "/status.json") << json;
    }
    // The address becomes part of the file name, so it must be spelled exactly as the tool is
    // asked for it. An address without a file is one that Tailscale does not know.
    static void whois(const std::string& address, const std::string& json) {
        std::ofstream(std::string(kListenersState) + "/whois-" + address + ".json") << json;
    }
};

TEST_F(ExtraListeners, StartUpLinesAndFailures) {
    ASSERT_FALSE(HasFatalFailure());
    {
        // The inner scope ends this daemon before the cases below replace the status file.
        harness::Daemon daemon({.args = {"--extra-listen", "tailnet://:7301"}});
        EXPECT_EQ(daemon.stderr_text(),
                  "orvane-daemon listening on tailnet 100.64.0.1:7301\n"
                  "orvane-daemon listening on tailnet [fd7a:115c:a1e0::1]:7301\n");
    }
    struct Case {
        std::vector<std::string> args;
        std::string status;  // empty: the fixture's
        std::string stderr_text;
    };
    // Listener values are handled in command line order and the first failure ends the start. The
    // last case shows it: both tailnet lines for port 7305 are printed before the plain listener
    // on 7306 is refused. In the first case the one reported address cannot be bound, which gives
    // a line for that address and then the error that none is left.
    const std::vector<Case> cases = {
        // An address that no interface of this machine has.
        {{"--extra-listen", "tailnet://:7302"},
         R"({"Self":{"Online":true,"TailscaleIPs":["100.64.0.9"]}})",
         "orvane-daemon cannot listen on tailnet 100.64.0.9:7302 (userspace networking?); use "
         "tailnet-serve:// there\nError: no Tailscale address of this machine can be bound\n"},
        {{"--extra-listen", "tailnet://"},
         R"({"Self":{"Online":true,"TailscaleIPs":["x"]}})",
         "Error: Tailscale reports no addresses for this machine\n"},
        {{"--extra-listen", "tailnet-serve:///run/x.sock"},
         R"({"Self":{"Online":false,"TailscaleIPs":["100.64.0.1"]}})",
         "Error: network listeners need Tailscale running and signed in\n"},
        // The plain listener fails before anything is bound, also before a
        // tailnet value that would start.
        {{"--extra-listen", "127.0.0.1:7303", "--extra-listen", "tailnet://:7304"},
         "",
         "Error: a plain listener on 127.0.0.1:7303 cannot tell callers apart; add "
         "--allow-anonymous if you really mean it\n"},
        {{"--extra-listen", "tailnet://:7305", "--extra-listen", "[::1]:7306"},
         "",
         "orvane-daemon listening on tailnet 100.64.0.1:7305\n"
         "orvane-daemon listening on tailnet [fd7a:115c:a1e0::1]:7305\n"
         "Error: a plain listener on [::1]:7306 cannot tell callers apart; add "
         "--allow-anonymous if you really mean it\n"},
    };
    for (const auto& c : cases) {
        // Written in every round, since the status of the case before would otherwise still be on
        // disk.
        status(c.status.empty() ? kStatus : c.status);
        // Not started: it only supplies the socket path and the surroundings in which run() starts
        // the daemon with the full argument list.
        harness::Daemon home({.start = false});
        std::vector<std::string> args = {"--socket", home.socket().string(), "--exit-when-idle"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto daemon = home.run(args);
        // Waiting for the exit first means that the standard error compared next is complete.
        EXPECT_EQ(daemon->wait_exit(), exited(1)) << c.args.back();
        EXPECT_EQ(daemon->stderr_text(), c.stderr_text);
        EXPECT_LT(dial("127.0.0.1", "127.0.0.1", 7303), 0) << "the plain port was bound";
    }
}

TEST_F(ExtraListeners, AnyPortIsPrinted) {
    ASSERT_FALSE(HasFatalFailure());
    harness::Daemon daemon({.args = {"--extra-listen", "127.0.0.1:0", "--allow-anonymous"}});
    const std::string text = daemon.stderr_text();
    // The warning repeats the address as it was asked for, with port 0, while the listening line
    // after it carries the port the kernel chose. The text therefore stops right before that
    // number.
    const std::string warning =
        "WARNING: orvane-daemon gives a shell as this user to ANYONE who reaches 127.0.0.1:0; use "
        "it only on a network you fully control\norvane-daemon listening on 127.0.0.1:";
    ASSERT_EQ(text.rfind(warning, 0), 0u) << text;
    // stoi stops at the newline after the digits, so the rest of the text does not matter.
    const int port = std::stoi(text.substr(warning.size()));
    ASSERT_GT(port, 0);
    const int fd = dial("127.0.0.1", "127.0.0.1", static_cast<std::uint16_t>(port));
    ASSERT_GE(fd, 0);
    send_all(fd, std::string(kHead) + frame(R"({"type":"hello","id":1,"protocol":2})"));
    // Reads exactly the length of the 101 head. Any byte taken beyond it would belong to the first
    // reply frame, which the client made from this socket has to find whole.
    ASSERT_EQ(receive(fd, kSwitched.size()), kSwitched);
    harness::Client client(fd);
    auto hello = client.receive();
    ASSERT_TRUE(hello.ok()) << hello.message();
    EXPECT_EQ(*hello->find("type"), json::Value("hello_ok"));
    EXPECT_EQ(json::write(network_principal(client)), R"({"kind":"anonymous"})");
}

TEST_F(ExtraListeners, AdmissionOnTheWire) {
    ASSERT_FALSE(HasFatalFailure());
    harness::Daemon daemon({.args = {"--extra-listen", "tailnet://:7310"}});

    // The owner's phone: 101, and frames sent with the head are not lost.
    const int phone = dial("100.64.0.2", "100.64.0.1", 7310);
    ASSERT_GE(phone, 0);
    send_all(phone, std::string(kHead) + frame(R"({"type":"hello","id":1,"protocol":2})"));
    ASSERT_EQ(receive(phone, kSwitched.size()), kSwitched);
    harness::Client client(phone);
    auto hello = client.receive();
    ASSERT_TRUE(hello.ok()) << hello.message();
    EXPECT_EQ(*hello->find("type"), json::Value("hello_ok"));
    // The whois answer names the node "phone.tail1234.ts.net." with a final dot, and the principal
    // carries it without. Tags missing from the answer appear as null.
    EXPECT_EQ(
        json::write(network_principal(client)),
        R"({"kind":"tailnet","login":"ann@example.com","node":"phone.tail1234.ts.net","tags":null})");

    struct Case {
        std::string from, to;
        std::string head;  // empty: sends nothing
        std::string answer;
    };
    // Each content length is the reason plus one newline, so the 113 characters of the owner
    // reason give 114. The last two callers have a good identity and fail on the head alone: one
    // for HTTP/1.0, the other because its Upgrade header lists a second protocol beside orvane.
    const Case cases[] = {
        // Unknown to Tailscale: refused before any head (37 bytes, length 38).
        {"127.0.0.1", "100.64.0.1", "",
         forbidden_bytes("Tailscale cannot identify this caller", 38)},
        // A tagged server without --tailnet-allow-identified.
        {"fd7a:115c:a1e0::1", "fd7a:115c:a1e0::1", "", forbidden_bytes(kOnlyOwnerReason, 114)},
        // Admitted, but not an upgrade.
        {"100.64.0.2", "100.64.0.1", "GET / HTTP/1.0\r\nUpgrade: orvane\r\n\r\n",
         std::string(kUpgradeRequired)},
        {"100.64.0.2", "100.64.0.1", "GET / HTTP/1.1\r\nUpgrade: orvane, h2c\r\n\r\n",
         std::string(kUpgradeRequired)},
    };
    for (const auto& c : cases) {
        const int fd = dial(c.from, c.to, 7310);
        ASSERT_GE(fd, 0) << c.from;
        if (!c.head.empty()) send_all(fd, c.head);
        // Without a byte count, receive reads until the daemon closes or 30 seconds pass, so extra
        // bytes after the expected answer would fail the comparison too.
        EXPECT_EQ(receive(fd), c.answer) << c.from;
        ::close(fd);
    }
    ::shutdown(client.fd(), SHUT_RDWR);
}

// This machine's own tailnet address is every local account's: Tailscale
// says it is this node, the kernel says whose socket it is.
TEST_F(ExtraListeners, ThisMachinesOtherAccountsAreRefused) {
    ASSERT_FALSE(HasFatalFailure());
    harness::Daemon daemon({.args = {"--extra-listen", "tailnet://:7320"}});
    // bash is named because /dev/tcp is its own feature and popen runs /bin/sh. The expected 403
    // is 166 bytes, fewer than the 200 head asks for, so head ends when the daemon closes the
    // connection, or after 20 seconds through timeout.
    const std::string caller =
        "bash -c 'exec 3<>/dev/tcp/100.64.0.1/7320; printf \"GET / HTTP/1.1\\r\\nUpgrade: "
        "orvane\\r\\n\\r\\n\" >&3; timeout 20 head -c 200 <&3'";
    // setpriv changes the user before bash opens the connection, so the socket belongs to uid
    // 65534 from the start.
    EXPECT_EQ(shell_output("setpriv --reuid=65534 --regid=65534 --clear-groups " + caller),
              forbidden_bytes("another account of this machine may not connect; only the daemon's "
                              "own may",
                              75));
    // The daemon's own account (root here).
    const int fd = dial("100.64.0.1", "100.64.0.1", 7320);
    ASSERT_GE(fd, 0);
    send_all(fd, kHead);
    EXPECT_EQ(receive(fd, kSwitched.size()), kSwitched);
    ::close(fd);
}

// Silent callers hold a place until the deadline; beyond the cap they are
// turned away at once.
TEST_F(ExtraListeners, SilentConnectionsAreCappedAndTimedOut) {
    ASSERT_FALSE(HasFatalFailure());
    harness::Daemon daemon({.args = {"--extra-listen", "127.0.0.1:7330", "--allow-anonymous"}});
    std::vector<int> silent;
    // The kernel completes a connect before the daemon accepts it, so even the callers over the
    // cap get a descriptor here and see the close only afterwards.
    for (int i = 0; i < 200; ++i) {
        silent.push_back(dial("127.0.0.1", "127.0.0.1", 7330));
        ASSERT_GE(silent.back(), 0);
    }
    // Counts from zero each time, which works because closed_now only peeks and uses nothing up.
    // It takes a socket with unread bytes as open, so only connections closed without any answer
    // are counted.
    auto count_closed = [&] {
        int closed = 0;
        for (int fd : silent)
            closed += closed_now(fd) ? 1 : 0;
        return closed;
    };
    int closed = 0;
    // Of 200 callers 64 keep a place, which leaves 136 to be turned away. The loop allows about 5
    // seconds for it, and the exact comparison after it also catches a cap that is too low.
    for (int i = 0; i < 500 && closed < 136; ++i) {
        closed = count_closed();
        ::usleep(10 * 1000);
    }
    // The over-cap ones were closed long before the first deadline.
    EXPECT_EQ(closed, 136);
    // The 64 that are left have about 30 seconds to run into their deadline.
    for (int i = 0; i < 300 && closed < 200; ++i) {
        ::usleep(100 * 1000);
        closed = count_closed();
    }
    EXPECT_EQ(closed, 200);
    for (int fd : silent)
        ::close(fd);
}

// A stuck Tailscale tool holds whois look-ups only: a local client still
// gets a shell and its echo meanwhile.
TEST_F(ExtraListeners, AHangingWhoisHoldsUpNoTerminal) {
    ASSERT_FALSE(HasFatalFailure());
    {
        // Replaces the tool that SetUp installed. status still answers, as the daemon needs it to
        // start, while whois notes its call and then sleeps. The scope closes the file before it
        // is run, since Linux refuses to execute a file that is open for writing.
        std::ofstream out(kListenersTool);
        out << "#!/bin/sh\n"
            << "case \"$1\" in\n"
            << "  status) cat '" << kListenersState << "/status.json' ;;\n"
            << "  whois) echo whois >> '" << kListenersState << "/calls'; sleep 60 ;;\n"
            << "esac\n";
    }
    ::chmod(kListenersTool, 0755);
    harness::Daemon daemon({.args = {"--extra-listen", "tailnet://:7340"}});
    std::vector<int> waiting;
    for (int i = 0; i < 20; ++i) {
        waiting.push_back(dial("100.64.0.2", "100.64.0.1", 7340));
        ASSERT_GE(waiting.back(), 0);
    }
    // Waits up to 4 seconds until a whois call is logged, so that the local client below really
    // runs while a look-up hangs.
    for (int i = 0; i < 200 && file_text(std::string(kListenersState) + "/calls").empty(); ++i)
        ::usleep(20 * 1000);
    ASSERT_FALSE(file_text(std::string(kListenersState) + "/calls").empty());

    auto client = daemon.connect();
    ASSERT_TRUE(client.hello().ok());
    ASSERT_TRUE(
        client.send_payload(R"({"type":"spawn","id":2,"cols":80,"rows":24,"raw":true})").ok());
    auto spawned = client.receive_type("spawned");
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    const std::string terminal = spawned->find("terminal")->as_string();
    // The terminal also echoes the typed command, but that holds "went-$((40+2))". Only a shell
    // that ran it prints "went-42", which is what the loop below looks for.
    ASSERT_TRUE(client
                    .send_payload(R"({"type":"input","terminal":")" + terminal + R"(","data":")" +
                                  base64::encode("echo went-$((40+2))\n") + "\"}")
                    .ok());
    // Output may be split at any byte, so the pieces are joined and the whole is searched each
    // time.
    std::string seen;
    while (seen.find("went-42") == std::string::npos) {
        auto output = client.receive_type("output");
        ASSERT_TRUE(output.ok()) << output.message() << "; seen " << seen;
        seen += base64::decode(output->find("data")->as_string()).value();
    }
    // The callers that waited on whois are still waiting or refused; none was let in.
    for (int fd : waiting) {
        // A caller still waiting yields an empty string after 20 seconds and a refused one yields
        // its answer; neither contains the 101 of an admitted caller.
        EXPECT_EQ(receive(fd, SIZE_MAX, 20s).find("101"), std::string::npos);
        ::close(fd);
    }
}

}  // namespace
