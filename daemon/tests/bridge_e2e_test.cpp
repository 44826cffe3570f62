// `orvane-daemon bridge`: a byte pipe between standard streams and the
// daemon's socket, starting a daemon when none answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon/protocol/frame_codec.h"
#include "daemon/tests/daemon_harness.h"
#include "support/json/parser.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using harness::exited;

// Builds the bytes of one frame, so tests can join several into a single write. A payload the
// codec refuses fails the running test, but the helper still returns.
std::string frame(std::string_view payload) {
    std::string out;
    EXPECT_TRUE(protocol::append_frame(payload, out).ok());
    return out;
}

// Reads the bridge's standard output until `count` frames have come (or it
// ends), and returns them parsed.
std::vector<json::Value> read_frames(harness::Process& bridge, std::size_t count) {
    // The decoder outlives each read, so a frame split across two chunks is completed by the next
    // one. A chunk holding more frames than asked for yields them all, so the result can be longer
    // than `count`.
    protocol::FrameDecoder decoder;
    std::vector<json::Value> frames;
    std::string pending;
    while (frames.size() < count) {
        auto bytes = bridge.read_stdout();
        // A timeout, a read error and the end of output all stop the loop alike. Callers have to
        // check the size of the result before they index it.
        if (!bytes.ok() || bytes->empty()) break;
        std::string_view input(*bytes);
        while (decoder.decode(input) == protocol::FrameDecoder::Status::Frame) {
            auto value = json::parse(decoder.frame());
            EXPECT_TRUE(value.ok()) << value.message();
            if (value.ok()) frames.push_back(std::move(value).value());
        }
    }
    return frames;
}

// A missing or non-string type becomes an empty string, so a comparison fails cleanly instead of
// following a null pointer.
std::string type_of(const json::Value& message) {
    const json::Value* type = message.find("type");
    return type && type->is_string() ? type->as_string() : std::string();
}

// Processes whose command line mentions `marker`, with their arguments.
std::vector<std::pair<pid_t, std::vector<std::string>>> processes_naming(
    const std::string& marker) {
    std::vector<std::pair<pid_t, std::vector<std::string>>> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only names made up entirely of digits are process directories; entries such as "self" or
        // "meminfo" are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string cmdline = text.str();
        // A process that ended since the listing reads as empty text and drops out here.
        if (cmdline.find(marker) == std::string::npos) continue;
        std::vector<std::string> args;
        std::string arg;
        for (char c : cmdline) {
            // The kernel ends each argument with a NUL, so "a\0b\0" becomes {"a", "b"}. Text after
            // the last NUL would not be kept.
            if (c == '\0') {
                args.push_back(arg);
                arg.clear();
            } else {
                arg += c;
            }
        }
        found.emplace_back(static_cast<pid_t>(std::stol(name)), args);
    }
    return found;
}

// The "stat" fields after the command name: state, ppid, pgrp, session, ...
pid_t session_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or ')', so the search is
    // for the last ')'. Skipping two characters passes it and the space: "12 (a) b) S 1 12 12"
    // leaves "S 1 12 12".
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0, pgrp = 0, session = 0;
    rest >> state >> ppid >> pgrp >> session;
    return session;
}

// Standard output is a pipe here, so replies can be read while the bridge is still running. The
// second exchange shows that the connection stays usable after the first replies.
TEST(Bridge, RelaysFramesBothWaysWithARunningDaemon) {
    harness::Daemon daemon;
    auto bridge = daemon.run({"bridge", "--socket", daemon.socket().string()}, true);
    // Two frames in one write reach the daemon as they were.
    ASSERT_TRUE(bridge
                    ->write_stdin(frame(R"({"id":1,"protocol":2,"type":"hello"})") +
                                  frame(R"({"id":2,"type":"ping"})"))
                    .ok());
    auto replies = read_frames(*bridge, 2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(type_of(replies[0]), "hello_ok");
    EXPECT_EQ(type_of(replies[1]), "pong");
    EXPECT_EQ(*replies[1].find("id"), json::Value(2u));

    // The bridge started nothing: only the harness's daemon serves the path.
    auto serving = processes_naming(daemon.socket().string());
    // The bridge has the socket path among its own arguments, so it matches too and must be taken
    // out before counting.
    std::erase_if(serving, [&](const auto& p) { return p.first == bridge->pid(); });
    ASSERT_EQ(serving.size(), 1u);
    EXPECT_EQ(serving[0].first, daemon.pid());
    ASSERT_TRUE(bridge->write_stdin(frame(R"({"id":3,"type":"ping"})")).ok());
    auto more = read_frames(*bridge, 1);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(*more[0].find("id"), json::Value(3u));
}

// The end of input must not cut off replies still on their way. One hello and the pings 2 to 20
// make 20 requests, so 20 replies are due, the last with id 20.
TEST(Bridge, RepliesToRequestsSentJustBeforeInputEndsStillArrive) {
    harness::Daemon daemon;
    auto bridge = daemon.run({"bridge", "--socket", daemon.socket().string()}, true);
    std::string input = frame(R"({"id":1,"protocol":2,"type":"hello"})");
    for (int id = 2; id <= 20; ++id)
        input += frame(R"({"id":)" + std::to_string(id) + R"(,"type":"ping"})");
    ASSERT_TRUE(bridge->write_stdin(input).ok());
    // All requests are already written, so the bridge meets the end of its input right behind the
    // last frame.
    bridge->close_stdin();

    auto replies = read_frames(*bridge, 20);
    ASSERT_EQ(replies.size(), 20u);
    EXPECT_EQ(type_of(replies.front()), "hello_ok");
    EXPECT_EQ(*replies.back().find("id"), json::Value(20u));
    // Then the daemon closes its end and the bridge is done.
    EXPECT_EQ(bridge->wait_exit(), exited(0)) << bridge->stderr_text();
}

// The header 01 00 00 01 is big-endian for 16777217, one byte over 16 MiB. Its string is built
// with an explicit length of 4, since the zero bytes would otherwise end it early.
TEST(Bridge, DaemonClosingTheConnectionEndsTheBridgeNormally) {
    harness::Daemon daemon;
    auto bridge = daemon.run({"bridge", "--socket", daemon.socket().string()}, true);
    ASSERT_TRUE(bridge->write_stdin(frame(R"({"id":1,"protocol":2,"type":"hello"})")).ok());
    ASSERT_EQ(read_frames(*bridge, 1).size(), 1u);
    // A frame announcing more than 16 MiB makes the daemon hang up.
    ASSERT_TRUE(bridge->write_stdin(std::string("\x01\x00\x00\x01", 4)).ok());
    // Standard input is still open at this point, so the exit has to come from the daemon's side
    // of the connection.
    EXPECT_EQ(bridge->wait_exit(), exited(0)) << bridge->stderr_text();
    EXPECT_EQ(bridge->stderr_text(), "");
}

// The parameter says whether a dead socket file already lies at the path before the bridge starts.
class BridgeLaunch : public ::testing::TestWithParam<bool> {};

TEST_P(BridgeLaunch, StartsAnIdleExitingDaemonWhenNoneAnswers) {
    const bool leftover_socket = GetParam();
    // With `start` false this object only supplies the home, the socket path and the final
    // clean-up. The short tick goes into the environment that `run` hands to the bridge.
    harness::Daemon home({.idle_tick = 100ms, .start = false});
    if (leftover_socket) {
        fs::create_directories(home.socket().parent_path());
        // Binding creates the socket file and closing the descriptor does not remove it. A
        // connection is then refused, whereas without the file the path would not be found.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, home.socket().c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    auto bridge = home.run({"bridge", "--socket", home.socket().string()}, true);
    ASSERT_TRUE(bridge->write_stdin(frame(R"({"id":1,"protocol":2,"type":"hello"})")).ok());
    auto replies = read_frames(*bridge, 1);
    ASSERT_EQ(replies.size(), 1u) << bridge->stderr_text();
    EXPECT_EQ(type_of(replies[0]), "hello_ok");

    auto launched = processes_naming(home.socket().string());
    std::erase_if(launched, [&](const auto& p) { return p.first == bridge->pid(); });
    ASSERT_EQ(launched.size(), 1u);
    const auto& [pid, args] = launched[0];
    // The first argument is the program itself, so the comparison starts at the second.
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
              (std::vector<std::string>{"--exit-when-idle", "--socket", home.socket().string()}));
    // A session id equal to the pid means the daemon leads its own session, detached from that of
    // the bridge.
    EXPECT_EQ(session_of(pid), pid);
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)),
                  "/dev/null");

    // Once the bridge is gone the launched daemon ends at an idle tick.
    bridge->close_stdin();
    EXPECT_EQ(bridge->wait_exit(), exited(0));
    // Waits about five seconds at most for the socket file to go, which stands as the sign that
    // the daemon has ended.
    for (int i = 0; i < 500 && fs::exists(fs::symlink_status(home.socket())); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.socket())));
}

// Bool() supplies false and true, so the test runs once without a leftover socket and once with
// one.
INSTANTIATE_TEST_SUITE_P(FreshOrLeftover, BridgeLaunch, ::testing::Bool());

TEST(Bridge, GivesUpWhenNoDaemonCanEverListen) {
    harness::Daemon home({.start = false});
    // A regular file stands where the socket's directory would have to be, so no process can bind
    // or connect below it.
    std::ofstream(home.home() / "file") << "x";
    const std::string socket = (home.home() / "file" / "daemon.sock").string();
    auto bridge = home.run({"bridge", "--socket", socket});
    EXPECT_EQ(bridge->wait_exit(20s), exited(1));
    const std::string error = bridge->stderr_text();
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(error.rfind("Error: cannot connect to " + socket + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("(os error 20)"), std::string::npos) << error;  // ENOTDIR
}

}  // namespace

namespace {

// The "pipe:[inode]" name of a pipe descriptor, as /proc shows it.
std::string pipe_name(int fd) {
    // Both ends of a pipe share one inode, so either descriptor gives the same name.
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return "pipe:[" + std::to_string(st.st_ino) + "]";
}

TEST(Bridge, TheLaunchedDaemonKeepsNoneOfItsCallersDescriptors) {
    // The daemon's own idle tick: it outlives the bridge by up to a minute.
    harness::Daemon home({.start = false});
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string name = pipe_name(ends[1]);
    // The caller's descriptor 7 is the pipe's writing end, inherited by the bridge.
    const int saved = ::fcntl(7, F_DUPFD_CLOEXEC, 10);
    // A descriptor made by dup2 does not carry close-on-exec, so the bridge inherits 7. The old 7,
    // if there was one, is kept at 10 or above and put back after the start.
    ASSERT_EQ(::dup2(ends[1], 7), 7);
    ::close(ends[1]);
    auto bridge = home.run({"bridge", "--socket", home.socket().string()}, true);
    ::close(7);
    // The value is negative when descriptor 7 was not open before; then there is nothing to
    // restore.
    if (saved >= 0) {
        ::dup2(saved, 7);
        ::close(saved);
    }
    ASSERT_TRUE(bridge->write_stdin(frame(R"({"id":1,"protocol":2,"type":"hello"})")).ok());
    ASSERT_EQ(read_frames(*bridge, 1).size(), 1u) << bridge->stderr_text();

    auto launched = processes_naming(home.socket().string());
    std::erase_if(launched, [&](const auto& p) { return p.first == bridge->pid(); });
    ASSERT_EQ(launched.size(), 1u);
    const pid_t daemon = launched[0].first;
    const std::string fds = "/proc/" + std::to_string(daemon) + "/fd";
    for (const auto& entry : fs::directory_iterator(fds)) {
        // A descriptor may be closed between the listing and this read. The error code then yields
        // an empty path, which differs from the pipe's name, instead of an exception.
        std::error_code ignored;
        EXPECT_NE(fs::read_symlink(entry.path(), ignored).string(), name)
            << "descriptor " << entry.path().filename() << " of the daemon";
    }

    // With the bridge gone, the caller reads the end of the pipe at once,
    // while the daemon still runs.
    bridge->close_stdin();
    EXPECT_EQ(bridge->wait_exit(), exited(0));
    // poll reports a hang-up even though only POLLIN is asked for. The read returns 0 only once no
    // process holds the writing end, so a copy kept by the daemon would make the poll time out.
    pollfd readable{ends[0], POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 10000), 1);
    char byte;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0);
    // Signal 0 delivers nothing and only checks that the process exists, which proves the end of
    // the pipe did not come from the daemon's exit.
    EXPECT_EQ(::kill(daemon, 0), 0);
    ::close(ends[0]);
}

}  // namespace
