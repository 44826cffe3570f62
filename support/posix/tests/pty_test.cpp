#include "support/posix/pty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "support/posix/process_info.h"
#include "support/posix/tests/run_on_pty.h"

namespace {

TEST(Pty, WindowSizeRoundTripsOnBothEnds) {
    const posix::WindowSize sizes[] = {{80, 24}, {1, 1}, {300, 100}, {65535, 65535}};
    for (const auto& initial : sizes) {
        auto pair = posix::open_pty(initial);
        ASSERT_TRUE(pair.ok()) << pair.message();
        EXPECT_EQ(posix::window_size(pair->master.get()).value(), initial);
        EXPECT_EQ(posix::window_size(pair->slave.get()).value(), initial);

        const posix::WindowSize resized{static_cast<std::uint16_t>(initial.cols / 2 + 1),
                                        static_cast<std::uint16_t>(initial.rows / 3 + 2)};
        ASSERT_TRUE(posix::set_window_size(pair->master.get(), resized).ok());
        EXPECT_EQ(posix::window_size(pair->slave.get()).value(), resized);
    }
}

TEST(Pty, SizeQueriesOnSomethingElseFailWithTheSystemsText) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto got = posix::window_size(fds[0]);
    auto set = posix::set_window_size(fds[0], {10, 10});
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(got.message(), "Inappropriate ioctl for device (os error 25)");
    EXPECT_EQ(set.message(), "Inappropriate ioctl for device (os error 25)");
}

TEST(Pty, ChildSeesTheWindowSizeAndResizes) {
    auto pair = posix::open_pty({132, 43});
    ASSERT_TRUE(pair.ok());
    // Prints its size, then again after SIGWINCH tells it of a change.
    auto child =
        posix::spawn_on_pty(posix_test::request({"sh", "-c",
                                                 "trap 'stty size; exit 0' WINCH; stty size; "
                                                 "while :; do sleep 0.05; done"}),
                            pair->slave.get());
    ASSERT_TRUE(child.ok()) << child.message();
    pair->slave.reset();

    std::string out;
    char buf[256];
    while (out.find("\r\n") == std::string::npos) {
        pollfd fd{pair->master.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&fd, 1, 20000), 1);
        const ssize_t n = ::read(pair->master.get(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        out.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_TRUE(posix::set_window_size(pair->master.get(), {90, 30}).ok());
    out += posix_test::read_until_hangup(pair->master.get());
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(out, "43 132\r\n30 90\r\n");
}

TEST(Pty, ForegroundGroupNamesTheProgramInFront) {
    posix_test::TempDir dir;
    auto pair = posix::open_pty({80, 24});
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(posix::foreground_group(pair->master.get()), std::nullopt);

    auto req = posix_test::request({"sh", "-c", "read line; exec cat", "x\xff", "",
                                    "a\xE2\x82"
                                    "b"});
    req.cwd = dir.path();
    auto child = posix::spawn_on_pty(req, pair->slave.get());
    ASSERT_TRUE(child.ok());
    pair->slave.reset();

    auto group = posix::foreground_group(pair->master.get());
    ASSERT_EQ(group, child->pid());
    // The kernel may still be loading the program when spawn returns, as it
    // is when a fork's exec closes the descriptors marked close-on-exec.
    std::optional<posix::ProcessInfo> shell;
    for (int i = 0; i < 2000; ++i) {
        shell = posix::read_process(*group);
        if (shell && shell->name == "sh" && !shell->argv.empty()) break;
        ::usleep(10000);
    }
    ASSERT_TRUE(shell.has_value());
    EXPECT_EQ(shell->pid, child->pid());
    EXPECT_EQ(shell->name, "sh");
    EXPECT_EQ(shell->cwd, dir.path());
    // Empty arguments are dropped; invalid UTF-8 becomes U+FFFD, one per
    // maximal invalid piece.
    EXPECT_EQ(shell->argv,
              (std::vector<std::string>{"sh", "-c", "read line; exec cat", "x\xEF\xBF\xBD",
                                        "a\xEF\xBF\xBD"
                                        "b"}));
    ASSERT_TRUE(shell->executable.has_value());
    EXPECT_NE(shell->executable->find("sh"), std::string::npos);
    // A poller's reused record reads the same facts.
    posix::ProcessInfo reused;
    std::string scratch;
    ASSERT_TRUE(posix::read_process_into(*group, reused, scratch));
    EXPECT_EQ(reused, *shell);

    // After exec the same process shows the new program. The kernel names
    // the new program a moment before its arguments are in place.
    ASSERT_TRUE(posix::write_all(pair->master.get(), "go\n", 3).ok());
    std::optional<posix::ProcessInfo> now;
    for (int i = 0; i < 2000; ++i) {
        now = posix::read_process(*group);
        if (now && now->name == "cat" && !now->argv.empty()) break;
        ::usleep(10000);
    }
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->name, "cat");
    EXPECT_EQ(now->argv, std::vector<std::string>{"cat"});
    // Read again into the record that held the shell: nothing of the
    // shell's longer command line is left over.
    ASSERT_TRUE(posix::read_process_into(*group, reused, scratch));
    EXPECT_EQ(reused, *now);

    ASSERT_TRUE(child->killer().kill().ok());
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(posix::read_process(child->pid()), std::nullopt);
    EXPECT_FALSE(posix::read_process_into(child->pid(), reused, scratch));
}

}  // namespace
