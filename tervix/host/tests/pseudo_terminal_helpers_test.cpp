/*
 * Calls the low-level helpers on real children: starting a program, setting its window size,
 * counting unread bytes and collecting the control characters. Each test gets a master descriptor
 * and a child handle from forkAndExec and works on them directly. No LocalProcess runs behind
 * them, so the test itself reads the output and waits for the child.
 */
#include "tervix/host/pseudo_terminal_helpers.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace tervix {
namespace {

// Collects output until the program's side is closed. On Linux a master then fails the read
// instead of returning 0, and either result ends the loop. Ten seconds of silence end it too, so a
// stuck child shows up as short output and not as a hang.
std::string readAll(int master) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 10000) <= 0) break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

winsize size80x24() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    return size;
}

TEST(PseudoTerminalHelpers, StartsTheGivenPathWithTheWholeArgumentVectorAndEnvironment) {
    struct Case {
        std::string executable;
        std::vector<std::string> args;
        std::optional<std::string> cwd;
        std::string output;
        int code;
    };
    // The path and the argument vector are separate, and the vector includes the program's own
    // name. No search path is used, so a bare "sh" fails with 127. Expected line ends are \r\n
    // because the terminal adds the CR to each line feed.
    const Case cases[] = {
        {"/bin/sh", {"sh", "-c", "printf '%s %s\\n' \"$0\" \"$ONLY\"; pwd"}, "/tmp", "sh set\r\n/tmp\r\n", 0},
        // A directory that cannot be entered is skipped.
        {"/bin/sh", {"sh", "-c", "pwd"}, "/nonexistent/dir", "/\r\n", 0},
        // The program cannot be executed: status 127, nothing written.
        {"/nonexistent/program", {"program"}, {}, "", 127},
        {"sh", {"sh", "-c", "true"}, {}, "", 127},
    };
    // The child inherits this directory, so when /nonexistent/dir is skipped, pwd has a known
    // answer, "/".
    ASSERT_EQ(::chdir("/"), 0);
    for (const auto& c : cases) {
        auto started = PseudoTerminalHelpers::forkAndExec(c.executable, c.args, {"ONLY=set"}, c.cwd,
                                                          size80x24());
        ASSERT_TRUE(started.ok()) << started.message();
        EXPECT_GT(started->child.pid(), 0);
        EXPECT_EQ(readAll(started->master.get()), c.output) << c.executable;
        auto status = started->child.wait();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(*status, (posix::ExitStatus{false, c.code, 0})) << c.executable;
    }
}

TEST(PseudoTerminalHelpers, SizesTheWindowAndCountsWaitingBytes) {
    winsize size = size80x24();
    size.ws_xpixel = 640;
    size.ws_ypixel = 384;
    auto started = PseudoTerminalHelpers::forkAndExec(
        "/bin/sh", {"sh", "-c", "stty size; printf 12345; sleep 0.2"}, {}, std::nullopt, size);
    ASSERT_TRUE(started.ok());
    winsize seen{};
    ASSERT_EQ(::ioctl(started->master.get(), TIOCGWINSZ, &seen), 0);
    EXPECT_EQ(seen.ws_xpixel, 640);
    EXPECT_EQ(seen.ws_ypixel, 384);
    pollfd fd{started->master.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 10000), 1);
    // poll returns on the first bytes, which may be those of stty alone. The pause lets printf
    // follow, while the sleep in the script keeps the child alive during the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto [status, waiting] = PseudoTerminalHelpers::availableBytes(started->master.get());
    EXPECT_EQ(status, 0);
    // "24 80" with its line end is 7 bytes and "12345" is 5, so 12 bytes are waiting. Counting
    // must not consume them.
    EXPECT_EQ(waiting, static_cast<int>(std::string("24 80\r\n12345").size()));
    EXPECT_EQ(PseudoTerminalHelpers::availableBytes(-1), (std::pair<int, int>{-1, 0}));
    size.ws_col = 100;
    EXPECT_EQ(PseudoTerminalHelpers::setWinSize(started->master.get(), size), 0);
    ASSERT_EQ(::ioctl(started->master.get(), TIOCGWINSZ, &seen), 0);
    EXPECT_EQ(seen.ws_col, 100);

    (void)started->child.wait();
}

TEST(PseudoTerminalHelpers, ControlBytesAreTheConfiguredC0AndDelCharacters) {
    auto started = PseudoTerminalHelpers::forkAndExec("/bin/sleep", {"sleep", "5"}, {},
                                                      std::nullopt, size80x24());
    ASSERT_TRUE(started.ok());
    const int master = started->master.get();
    termios settings{};
    ASSERT_EQ(::tcgetattr(master, &settings), 0);
    // Clears the defaults, so that only the characters set below can be reported.
    for (int i = 0; i < NCCS; ++i)
        settings.c_cc[i] = 0;
    settings.c_cc[VINTR] = 0x03;
    settings.c_cc[VERASE] = 0x7F;
    settings.c_cc[VKILL] = 'a';  // printable: never reported
    // The system's own value for a disabled character; it must be left out of the set.
    settings.c_cc[VQUIT] = static_cast<cc_t>(::fpathconf(master, _PC_VDISABLE));
    settings.c_cc[VSUSP] = 0x1A;
    settings.c_cc[VWERASE] = 0x17;
    settings.c_cc[VEOF] = 0;  // switched off
    ASSERT_EQ(::tcsetattr(master, TCSANOW, &settings), 0);

    // Of the settings above four are left: interrupt, erase, suspend and word erase. The printable
    // one and the two that are switched off do not appear.
    const auto bytes = PseudoTerminalHelpers::terminalControlBytesForPaste(master);
    ASSERT_TRUE(bytes.has_value());
    ByteSet expected;
    for (const int b : {0x03, 0x7F, 0x1A, 0x17})
        expected.set(static_cast<std::size_t>(b));
    EXPECT_EQ(*bytes, expected);
    EXPECT_EQ(PseudoTerminalHelpers::terminalControlBytesForPaste(-1), std::nullopt);
    // A pipe is a valid descriptor without terminal settings, so this tests a different failure
    // from the -1 above.
    int notATerminal[2];
    ASSERT_EQ(::pipe(notATerminal), 0);
    EXPECT_EQ(PseudoTerminalHelpers::terminalControlBytesForPaste(notATerminal[0]), std::nullopt);
    ::close(notATerminal[0]);
    ::close(notATerminal[1]);
    (void)started->child.signal(SIGKILL);
    (void)started->child.wait();
}

}  // namespace
}  // namespace tervix
