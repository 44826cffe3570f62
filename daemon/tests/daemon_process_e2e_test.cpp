// The orvane-daemon process seen from outside: start-up and its socket,
// the single-instance rule, signals, idle exit, the hello handshake and the
// roles that are not there yet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "daemon/tests/daemon_harness.h"
#include "support/json/parser.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using harness::exited;

// Gives the twelve permission bits of the path itself: lstat does not follow a symlink, so a link
// in the socket's place would show its own mode. A path that cannot be examined gives 0, which
// fails every comparison with 0600 or 0700 below.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Looks at the entry itself, so a symlink to a socket does not count. A missing path is simply
// false, not an error.
bool socket_at(const fs::path& path) {
    return fs::is_socket(fs::symlink_status(path));
}

// A socket file with nobody listening, as a daemon that was killed leaves it.
void leave_socket(const fs::path& path) {
    // bind creates the socket file but not its directories.
    fs::create_directories(path.parent_path());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // bind puts the file in place, and no listen follows, so connections to it are refused.
    // Closing the descriptor does not remove the file, which is what makes it a leftover.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(socket_at(path));
}

TEST(DaemonStart, DefaultSocketUnderHomeIsPrivateAndGoesOnSigterm) {
    harness::Daemon home({.start = false});
    // No arguments and no ORVANE_SOCKET: the socket goes under HOME.
    auto daemon = home.run({});
    // A completed handshake also means the signal handlers are in place. A SIGTERM sent earlier
    // could end the process by default action, giving killed(SIGTERM) where exited(0) is expected.
    ASSERT_TRUE(harness::wait_serving(home.socket(), daemon.get())) << daemon->stderr_text();
    EXPECT_EQ(home.socket(), home.home() / ".orvane" / "daemon.sock");
    EXPECT_TRUE(socket_at(home.socket()));
    EXPECT_EQ(mode_of(home.socket()), 0600u);
    EXPECT_EQ(mode_of(home.socket().parent_path()), 0700u);

    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait_exit(), exited(0));
    // Asking for the link's own status means that even a dangling symlink left at the path would
    // count as still existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.socket())));
}

// Neither "a" nor "a/b" exists beforehand, and both are checked: a private mode on the innermost
// directory alone would not be enough.
TEST(DaemonStart, MissingAncestorsAreCreatedPrivate) {
    harness::Daemon home({.start = false});
    const fs::path socket = home.home() / "a" / "b" / "orvane.sock";
    auto daemon = home.run({"--socket", socket.string()});
    ASSERT_TRUE(harness::wait_serving(socket, daemon.get())) << daemon->stderr_text();
    EXPECT_EQ(mode_of(home.home() / "a"), 0700u);
    EXPECT_EQ(mode_of(home.home() / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(socket), 0600u);
}

TEST(DaemonStart, SecondStartReportsTheRunningDaemonAndLeavesIt) {
    harness::Daemon daemon;
    // The second run gets the first one's socket path. Finding it served counts as success: status
    // 0, with the message on standard output and not on standard error.
    auto second = daemon.run({"--socket", daemon.socket().string()});
    EXPECT_EQ(second->wait_exit(), exited(0));
    EXPECT_EQ(second->stdout_text(),
              "orvane-daemon is already running at " + daemon.socket().string() + "\n");
    EXPECT_EQ(second->stderr_text(), "");

    // Connecting after the second process has ended shows that it neither took over nor removed
    // the socket on its way out.
    auto client = daemon.connect();
    auto reply = client.hello();
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(*reply->find("type"), json::Value("hello_ok"));
}

// Binding to a path that already exists fails with "address in use", so a daemon serving here must
// have cleared the dead socket first. The counterpart is RegularFileAtThePathFailsAndStays, where
// the file is not a socket and must survive.
TEST(DaemonStart, LeftoverSocketIsReplaced) {
    harness::Daemon home({.start = false});
    leave_socket(home.socket());
    auto daemon = home.run({"--socket", home.socket().string()});
    ASSERT_TRUE(harness::wait_serving(home.socket(), daemon.get())) << daemon->stderr_text();
    auto client = harness::Client::connect(home.socket());
    ASSERT_TRUE(client.ok()) << client.message();
    auto reply = client->hello();
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(*reply->find("type"), json::Value("hello_ok"));
}

TEST(DaemonStart, RegularFileAtThePathFailsAndStays) {
    harness::Daemon home({.start = false});
    fs::create_directories(home.socket().parent_path());
    // The stream is a temporary, destroyed at the end of this statement, so the text is written
    // and the file closed before the daemon starts.
    std::ofstream(home.socket()) << "mine";
    auto daemon = home.run({"--socket", home.socket().string()});
    EXPECT_EQ(daemon->wait_exit(), exited(1));
    const std::string error = daemon->stderr_text();
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
    EXPECT_NE(error.find("Address already in use (os error 98)"), std::string::npos) << error;
    // Exactly one newline: the failure is reported as a single line.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    std::ifstream kept(home.socket());
    std::string content;
    // Had the daemon removed the file or bound a socket there, opening it would fail and the
    // content would stay empty.
    kept >> content;
    EXPECT_EQ(content, "mine");
}

// The parent is a regular file, so creating a directory there fails for every user, root included;
// the test does not depend on permissions.
TEST(DaemonStart, UnusableParentDirectoryFails) {
    harness::Daemon home({.start = false});
    std::ofstream(home.home() / "file") << "x";
    auto daemon = home.run({"--socket", (home.home() / "file" / "daemon.sock").string()});
    EXPECT_EQ(daemon->wait_exit(), exited(1));
    EXPECT_NE(daemon->stderr_text().find("Error: cannot create"), std::string::npos)
        << daemon->stderr_text();
}

// The service commands print their one message and end; nothing is installed
// here and no system program can be found, so removing succeeds untouched.
TEST(DaemonStart, ServiceCommandsPrintTheirMessage) {
    harness::Daemon home({.env = {"PATH=/nonexistent"}, .start = false});
    auto removed = home.run({"uninstall-service"});
    EXPECT_EQ(removed->wait_exit(), exited(0));
    // Removing a service that was never installed is a success, so the command can be repeated.
    EXPECT_EQ(removed->stdout_text(), "Direct connection is off: tabs to this host use SSH.\n");
    auto refused = home.run({"install-service", "--socket", home.socket().string()});
    // It copies its own executable first, which takes a while in sanitizer builds.
    EXPECT_EQ(refused->wait_exit(60s), exited(1));
    // The refusal goes to standard output even though the status is 1. Only the start is compared,
    // leaving the reason in the parentheses open.
    EXPECT_EQ(refused->stdout_text().rfind("cannot run systemctl (", 0), 0u)
        << refused->stdout_text();
    EXPECT_FALSE(fs::exists(home.socket()));
}

// A plain listener without --allow-anonymous ends start-up before anything is
// bound (the network listeners are tested in namespaces of their own).
TEST(DaemonStart, ExtraListenersAreRefusedAfterTheSocketExists) {
    harness::Daemon home({.start = false});
    auto daemon = home.run({"--socket", home.socket().string(), "--extra-listen", "127.0.0.1:7000",
                            "--exit-when-idle"});
    EXPECT_EQ(daemon->wait_exit(), exited(1));
    EXPECT_EQ(daemon->stderr_text(),
              "Error: a plain listener on 127.0.0.1:7000 cannot tell callers apart; add "
              "--allow-anonymous if you really mean it\n");
    // The local socket file remains after the exit with status 1: this refusal comes after the
    // unix socket is bound, and leaves the file for a later start to replace.
    EXPECT_TRUE(socket_at(home.socket()));
}

TEST(DaemonHandshake, HelloOkHasSortedKeysAndTheVersion) {
    harness::Daemon daemon;
    auto client = daemon.connect();
    // The request is sent as raw text with its keys unsorted, and id 7 differs from the id 1 that
    // hello() uses, so the reply cannot match by coincidence.
    ASSERT_TRUE(client.send_payload(R"({"type":"hello","id":7,"protocol":2})").ok());
    auto payload = client.receive_payload();
    ASSERT_TRUE(payload.ok()) << payload.message();
    auto document = json::parse_document(*payload);
    ASSERT_TRUE(document.ok()) << document.message();
    std::vector<std::string> keys;
    for (const auto& member : document->as_object())
        keys.push_back(member.key);
    // Order has to be checked on the payload as it came: receive() returns a value whose keys are
    // already ascending, which would hide an unsorted reply.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << *payload;
    auto reply = json::parse(*payload);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply->find("type"), json::Value("hello_ok"));
    EXPECT_EQ(*reply->find("id"), json::Value(7u));
    EXPECT_EQ(*reply->find("protocol"), json::Value(2u));
    EXPECT_EQ(*reply->find("version"), json::Value("0.1.0"));
    EXPECT_EQ(*reply->find("stale"), json::Value(false));
}

// The header is a four-byte big-endian length: 01 00 00 01 is 16,777,217, one more than 16 ×
// 1,048,576. The string is built with an explicit length of 4 because the zero bytes would
// otherwise end it after the first byte.
TEST(DaemonHandshake, FrameOverSixteenMebibytesClosesTheConnection) {
    harness::Daemon daemon;
    auto client = daemon.connect();
    // Completing the handshake first rules out a missing hello as the reason for the close.
    ASSERT_TRUE(client.hello().ok());
    // Announces 16 MiB + 1: refused from the header alone.
    ASSERT_TRUE(client.send_bytes(std::string("\x01\x00\x00\x01", 4)).ok());
    EXPECT_TRUE(client.wait_closed());
    // The daemon itself goes on serving.
    auto other = daemon.connect();
    EXPECT_TRUE(other.hello().ok());
}

TEST(DaemonHandshake, StaleOnceTheExecutableIsReplaced) {
    harness::Daemon home({.start = false});
    // The test replaces the executable, so it works on a copy and leaves the built one alone.
    const fs::path exe = home.home() / "orvane-daemon";
    fs::copy_file(harness::daemon_exe(), exe);
    // Process is used directly because Daemon's options cannot name another executable. Declared
    // after the home, it is destroyed first, so the process is gone before its directory is
    // removed.
    harness::Process daemon(
        {.args = {"--socket", home.socket().string()}, .home = home.home(), .exe = exe.string()});
    ASSERT_TRUE(harness::wait_serving(home.socket(), &daemon)) << daemon.stderr_text();
    auto before = harness::Client::connect(home.socket());
    ASSERT_TRUE(before.ok());
    auto fresh = before->hello();
    ASSERT_TRUE(fresh.ok()) << fresh.message();
    EXPECT_EQ(*fresh->find("stale"), json::Value(false));

    // An update writes a new file and renames it over the old one.
    fs::copy_file(harness::daemon_exe(), home.home() / "new-daemon");
    // A rename swaps the directory entry while the running process keeps the old file. Writing
    // into the running executable would be refused on Linux.
    fs::rename(home.home() / "new-daemon", exe);
    auto after = harness::Client::connect(home.socket());
    ASSERT_TRUE(after.ok());
    auto replaced = after->hello();
    ASSERT_TRUE(replaced.ok()) << replaced.message();
    // The same process answered false before, so staleness is not settled once at start-up.
    EXPECT_EQ(*replaced->find("stale"), json::Value(true));
}

// The parameter is the number of the signal to send.
class DaemonStopSignal : public ::testing::TestWithParam<int> {};

TEST_P(DaemonStopSignal, RemovesTheSocketAndExitsZero) {
    harness::Daemon daemon;
    auto client = daemon.connect();
    ASSERT_TRUE(client.hello().ok());
    daemon.signal(GetParam());
    EXPECT_EQ(daemon.wait_exit(), exited(0));
    EXPECT_FALSE(fs::exists(fs::symlink_status(daemon.socket())));
    EXPECT_TRUE(client.wait_closed());
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, DaemonStopSignal, ::testing::Values(SIGTERM, SIGINT));

TEST(DaemonSignals, HangupIsIgnored) {
    harness::Daemon daemon;
    auto client = daemon.connect();
    ASSERT_TRUE(client.hello().ok());
    daemon.signal(SIGHUP);
    daemon.signal(SIGHUP);
    // No status after 200 ms means still running; the wait also gives the signals time to take
    // effect before the connections are tried.
    EXPECT_EQ(daemon.wait_exit(200ms), std::nullopt);
    // Both the open connection and new ones are still served.
    ASSERT_TRUE(client.send_payload(R"({"id":2,"type":"ping"})").ok());
    EXPECT_TRUE(client.receive().ok());
    EXPECT_TRUE(daemon.connect().hello().ok());
}

TEST(DaemonSignals, SocketDeletedBySomeoneElseMakesTheStopFail) {
    harness::Daemon daemon;
    fs::remove(daemon.socket());
    daemon.signal(SIGTERM);
    // The daemon expects to remove its own socket when stopping; finding it gone (error 2, ENOENT)
    // turns an otherwise normal stop into status 1.
    EXPECT_EQ(daemon.wait_exit(), exited(1));
    const std::string error = daemon.stderr_text();
    EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
    EXPECT_NE(error.find("No such file or directory (os error 2)"), std::string::npos) << error;
}

// Idle daemons start without the harness's readiness probe, which is itself a
// client; the tests hold them with a client of their own instead.
TEST(DaemonIdle, ExitsAtATickWhenNothingIsAlive) {
    // The short tick matters: at the daemon's own 60 s, the 10 s limit of wait_exit would pass
    // first.
    harness::Daemon daemon({.args = {"--exit-when-idle"}, .idle_tick = 100ms, .wait_ready = false});
    EXPECT_EQ(daemon.wait_exit(), exited(0)) << daemon.stderr_text();
    EXPECT_FALSE(fs::exists(fs::symlink_status(daemon.socket())));
}

TEST(DaemonIdle, ConnectedClientKeepsItAliveUntilItLeaves) {
    harness::Daemon daemon({.args = {"--exit-when-idle"}, .idle_tick = 300ms, .wait_ready = false});
    auto client = daemon.hello_client();
    ASSERT_TRUE(client.ok()) << client.message();
    // A connection that never says hello is no client and keeps nothing alive.
    auto silent = daemon.connect();
    // 1500 ms spans about five ticks of 300 ms, each a chance to leave wrongly.
    EXPECT_EQ(daemon.wait_exit(1500ms), std::nullopt);
    client->close();
    // The silent connection is still open here, so this exit also proves that it does not count.
    EXPECT_EQ(daemon.wait_exit(), exited(0));
    EXPECT_FALSE(fs::exists(fs::symlink_status(daemon.socket())));
}

TEST(DaemonIdle, LiveTerminalKeepsItAliveUntilItEnds) {
    harness::Daemon daemon({.args = {"--exit-when-idle"}, .idle_tick = 300ms, .wait_ready = false});
    auto client = daemon.hello_client();
    ASSERT_TRUE(client.ok()) << client.message();
    // cat waits for input and does not end by itself, so the pane lives until it is killed.
    ASSERT_TRUE(
        client->send_payload(R"({"id":2,"type":"spawn","cols":80,"rows":24,"command":["cat"]})")
            .ok());
    auto spawned = client->receive_type("spawned");
    ASSERT_TRUE(spawned.ok()) << spawned.message() << daemon.stderr_text();
    const std::string terminal = spawned->find("terminal")->as_string();
    // The client sends its kill through a second connection once the first
    // has gone: only the pane holds the daemon in between.
    auto killer = daemon.connect();
    client->close();
    EXPECT_EQ(daemon.wait_exit(1500ms), std::nullopt);

    // Until this hello the second connection held nothing. From here on it is a client too, so it
    // must be closed before the final wait.
    ASSERT_TRUE(killer.hello(1).ok());
    ASSERT_TRUE(
        killer.send_payload(R"({"id":3,"type":"kill","terminal":")" + terminal + R"("})").ok());
    // Frames of other types are skipped; waiting for this one ensures that the pane has ended
    // before the last client leaves.
    ASSERT_TRUE(killer.receive_type("exited").ok());
    killer.close();
    EXPECT_EQ(daemon.wait_exit(), exited(0));
}

TEST(DaemonIdle, WithoutTheFlagAnIdleDaemonKeepsRunning) {
    // The readiness probe has come and gone as a client, and 300 ms covers about fifteen ticks of
    // 20 ms with nothing alive.
    harness::Daemon daemon({.idle_tick = 20ms});
    EXPECT_EQ(daemon.wait_exit(300ms), std::nullopt);
    EXPECT_TRUE(daemon.connect().hello().ok());
}

}  // namespace
