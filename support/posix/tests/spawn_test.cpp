/*
 * Runs small shell scripts on a pseudo-terminal and judges spawning by what they print and how
 * they end. Most tests build a request and pass it to run_on_pty, whose result keeps a failed
 * start apart from the output and status of a program that ran. Expected lines end in CR LF
 * because the terminal turns each newline into that pair. Where a test alters signals, the
 * environment or the current directory of its own process, it does so before the spawn and undoes
 * or resets it before checking results.
 */
#include "support/posix/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/posix/environment.h"
#include "support/posix/tests/run_on_pty.h"

namespace {

using posix_test::request;
using posix_test::run_on_pty;

TEST(Spawn, PrintsOnThePtyAndExitsCleanly) {
    auto run = run_on_pty(request({"sh", "-c", "printf hi"}));
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.finished.output, "hi");
    EXPECT_EQ(run.finished.status, (posix::ExitStatus{false, 0, 0}));
}

// A normal exit compares equal to {false, code, 0} and a death by signal to {true, 0, signal}, so
// "exit 3" gives {false, 3, 0}. 255 is the largest code a process can report, as only the low
// eight bits survive.
TEST(Spawn, ReportsExitCodesAndSignals) {
    struct Case {
        const char* script;
        posix::ExitStatus status;
    };
    const Case cases[] = {
        {"exit 0", {false, 0, 0}},
        {"exit 3", {false, 3, 0}},
        {"exit 255", {false, 255, 0}},
        {"kill -TERM $$", {true, 0, SIGTERM}},
        {"kill -KILL $$", {true, 0, SIGKILL}},
    };
    for (const auto& c : cases) {
        auto run = run_on_pty(request({"sh", "-c", c.script}));
        ASSERT_EQ(run.error, "") << c.script;
        EXPECT_EQ(run.finished.status, c.status) << c.script;
    }
}

TEST(Spawn, ChildStartsWithOnlyTheTerminalOpen) {
    // Descriptors this process leaves inheritable must still not reach the child.
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);
    // The shell expands $$ to its own pid, so ls lists the shell's descriptors and its own one for
    // the directory does not show up.
    auto run = run_on_pty(
        request({"sh", "-c", "ls -1 /proc/$$/fd; [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo tty"}));
    ::close(leaky[0]);
    ::close(leaky[1]);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.finished.output, "0\r\n1\r\n2\r\ntty\r\n");
}

TEST(Spawn, ChildIsSessionLeaderWithThePtyAsControllingTerminal) {
    // ps prints the child's session id and its terminal's foreground group; for
    // the leader of a new session both are its own pid.
    auto run = run_on_pty(request(
        {"sh", "-c", "printf '%s %s %s' $$ \"$(ps -o sid= -p $$)\" \"$(ps -o tpgid= -p $$)\""}));
    ASSERT_EQ(run.error, "");
    // Splitting on white space drops the padding ps may put before its numbers.
    std::istringstream words(run.finished.output);
    std::string pid, sid, tpgid;
    words >> pid >> sid >> tpgid;
    EXPECT_EQ(sid, pid) << run.finished.output;
    EXPECT_EQ(tpgid, pid) << run.finished.output;
}

TEST(Spawn, ChildHasDefaultSignalDispositionsAndAnEmptyMask) {
    // The daemon ignores SIGPIPE; a blocked SIGINT stands for any mask a
    // spawning thread may have.
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    // The mask belongs to the calling thread while the disposition below belongs to the process;
    // run_on_pty spawns from this same thread, so both would be inherited if the child did not
    // reset them.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
    struct sigaction ignore {
    }, old_pipe{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);

    auto status = run_on_pty(request({"sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status"}));
    // With SIGPIPE ignored `yes` would spin on EPIPE for ever.
    auto pipeline = run_on_pty(request({"sh", "-c", "yes | head -1"}));

    // Restored before the first check of the results, since a failing ASSERT returns at once and
    // would leave later tests with SIGPIPE ignored and SIGINT blocked.
    sigaction(SIGPIPE, &old_pipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

    ASSERT_EQ(status.error, "");
    EXPECT_EQ(status.finished.output, "SigBlk:\t0000000000000000\r\nSigIgn:\t0000000000000000\r\n");
    ASSERT_EQ(pipeline.error, "");
    EXPECT_EQ(pipeline.finished.output, "y\r\n");
    EXPECT_TRUE(pipeline.finished.status.success());
}

TEST(Spawn, UsesTheGivenEnvironmentAndDirectory) {
    posix_test::TempDir dir;
    posix::SpawnRequest req;
    // ${HOME-unset} prints "unset" only when HOME does not exist at all, so a variable inherited
    // from this process would show.
    req.argv = {"/bin/sh", "-c", "printf '%s|%s|%s' \"$FOO\" \"${HOME-unset}\" \"$(pwd -P)\""};
    req.env = {"FOO=bar baz", "PATH=/usr/bin:/bin"};
    req.cwd = dir.path();
    auto run = run_on_pty(req);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.finished.output, "bar baz|unset|" + dir.path());
}

TEST(Spawn, TheProgramGetsTheGivenLimitOfOpenFiles) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    posix::SpawnRequest req;
    req.argv = {"/bin/sh", "-c", "ulimit -Sn"};
    req.env = {"PATH=/usr/bin:/bin"};
    // Only the soft limit differs; keeping the hard limit as it is needs no privilege, and "ulimit
    // -Sn" prints the soft one.
    req.open_files = rlimit{200, own.rlim_max};
    auto run = run_on_pty(req);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.finished.output, "200\r\n");
}

TEST(Spawn, SearchesTheChildsPathLikeExecvp) {
    posix_test::TempDir first, second;
    // The first directory's entry is not executable: skipped, as execvp would.
    first.write("tool", "#!/bin/sh\necho wrong\n", 0644);
    second.write("tool", "#!/bin/sh\necho from-second\n", 0755);
    second.write("plain", "echo no-interpreter-line\n", 0755);
    struct Case {
        const char* program;
        const char* output;
    };
    const Case cases[] = {
        {"tool", "from-second\r\n"},
        {"plain", "no-interpreter-line\r\n"},
    };
    for (const auto& c : cases) {
        posix::SpawnRequest req;
        req.argv = {c.program};
        // The empty entry between the colons means the current directory, here "/". For "tool" the
        // search passes the file with mode 0644 in the first directory and goes on to the second.
        // "plain" has no interpreter line, so the kernel refuses it and it has to be run through
        // the shell, as execvp does.
        req.env = {"PATH=" + first.path() + "::" + second.path() + ":/bin"};
        req.cwd = "/";
        auto run = run_on_pty(req);
        ASSERT_EQ(run.error, "") << c.program;
        EXPECT_EQ(run.finished.output, c.output) << c.program;
    }
}

TEST(Spawn, FailuresComeBackWithTheSystemsTextAndLeaveNoZombie) {
    posix_test::TempDir dir;
    const std::string not_executable = dir.write("data", "echo hi\n", 0644);
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> cwd;
        std::string path;
        std::string error;
    };
    // A bare name found only as a file without execute permission reports error 13, not 2: "data"
    // with PATH set to the temporary directory shows this. A start directory that is missing gives
    // error 2 and one that is a plain file gives error 20, although /bin/true itself could run.
    const Case cases[] = {
        {{"/nonexistent/program"}, {}, "/bin", "No such file or directory (os error 2)"},
        {{"no-such-program-anywhere"},
         {},
         "/bin:/usr/bin",
         "No such file or directory (os error 2)"},
        {{"no-such-program-anywhere"}, {}, "", "No such file or directory (os error 2)"},
        {{not_executable}, {}, "/bin", "Permission denied (os error 13)"},
        {{"data"}, {}, dir.path(), "Permission denied (os error 13)"},
        {{"/bin/true"}, dir.path() + "/missing", "/bin", "No such file or directory (os error 2)"},
        {{"/bin/true"}, not_executable, "/bin", "Not a directory (os error 20)"},
        {{""}, {}, "/bin", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        posix::SpawnRequest req;
        req.argv = c.argv;
        req.env = {"PATH=" + c.path};
        req.cwd = c.cwd;
        auto pair = posix::open_pty({80, 24});
        ASSERT_TRUE(pair.ok());
        auto child = posix::spawn_on_pty(req, pair->slave.get());
        ASSERT_FALSE(child.ok()) << c.argv[0];
        EXPECT_EQ(child.message(), c.error) << c.argv[0];
        // Checked right after the call, so a child that failed before its exec must be collected
        // before spawn_on_pty returns. The helper looks at all children of this process, so one
        // left by an earlier test would fail this too.
        EXPECT_EQ(posix_test::zombie_children(), std::vector<pid_t>{}) << c.argv[0];
    }
}

TEST(Spawn, ThreadsSpawningAtOnceEachGetTheirOwnChildAndFailure) {
    // The child runs in this process's memory until it execs: spawns from
    // several threads at once must not share its stack or its report.
    constexpr int kThreads = 8, kRounds = 6;
    // Sized before the threads start and never resized, so each thread can append to its own slot
    // without a lock; the slots are read only after the joins.
    std::vector<std::string> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &problems] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string tag = std::to_string(t) + "." + std::to_string(round);
                // The argument after the script becomes $0, so thread 3 in round 2 must read back
                // exactly "3.2"; another thread's arguments or output would show as a different
                // tag.
                auto run = run_on_pty(request({"sh", "-c", "printf %s \"$0\"", tag}));
                if (run.error != "" || run.finished.output != tag)
                    problems[t] += "run " + tag + ": " + run.error + run.finished.output + "\n";
                posix::SpawnRequest missing;
                missing.argv = {"/nonexistent/" + tag};
                auto failed = run_on_pty(missing);
                if (failed.error != "No such file or directory (os error 2)")
                    problems[t] += "failure " + tag + ": " + failed.error + "\n";
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& problem : problems)
        EXPECT_EQ(problem, "");
    // Only meaningful after the joins: a thread still running could have a child that has ended
    // but is not yet collected.
    EXPECT_EQ(posix_test::zombie_children(), std::vector<pid_t>{});
}

TEST(Environment, InheritsAndOverrides) {
    ::setenv("ORVANE_POSIX_TEST_VAR", "inherited", 1);
    auto env = posix::Environment::inherited();
    ::unsetenv("ORVANE_POSIX_TEST_VAR");
    // The variable is already unset in the process, so the value must come from the copy taken by
    // inherited().
    EXPECT_EQ(env.get("ORVANE_POSIX_TEST_VAR"), "inherited");
    // A name that is a mere prefix of an existing one must not match.
    EXPECT_EQ(env.get("ORVANE_POSIX_TEST_VA"), std::nullopt);
    const auto before = env.entries().size();

    // The new value holds an equals sign itself, so only the first one in an entry may separate
    // name from value.
    env.set("ORVANE_POSIX_TEST_VAR", "replaced=with equals");
    env.set("ORVANE_POSIX_NEW", "");
    EXPECT_EQ(env.get("ORVANE_POSIX_TEST_VAR"), "replaced=with equals");
    EXPECT_EQ(env.get("ORVANE_POSIX_NEW"), "");
    // Replacing keeps the number of entries and a new name adds one at the end. An empty value is
    // still an entry, read back as "" and not as nullopt.
    EXPECT_EQ(env.entries().size(), before + 1);
    EXPECT_EQ(env.entries().back(), "ORVANE_POSIX_NEW=");
}

}  // namespace

// The shell's convention: the executable is a path taken as given, a start
// directory that cannot be entered is skipped and a failed exec is exit 127.
TEST(Spawn, ShellConventionRunsTheGivenPathAndExits127OnFailure) {
    posix_test::TempDir dir;
    const std::string not_executable = dir.write("data", "echo hi\n", 0644);
    const std::string script = dir.write("where", "#!/bin/sh\necho \"$0 $# $PWD\"\n", 0755);
    struct Case {
        std::string executable;
        std::vector<std::string> argv;
        std::optional<std::string> cwd;
        std::string output;
        int code;
    };
    // For a script the kernel passes the script's path in place of argv[0], so the first case
    // prints the path and not "named", then 1 for the argument "a", then "/". In the second the
    // missing directory is skipped and the child stays where this process is, in the temporary
    // directory.
    const Case cases[] = {
        {script, {"named", "a"}, "/", script + " 1 /\r\n", 0},
        {script, {"x"}, dir.path() + "/missing", script + " 0 " + dir.path() + "\r\n", 0},
        // No PATH search, even with a PATH that would find it.
        {"true", {"true"}, {}, "", 127},
        {"/nonexistent/program", {"program"}, {}, "", 127},
        {not_executable, {"data"}, {}, "", 127},
    };
    for (const auto& c : cases) {
        posix::SpawnRequest req;
        req.executable = c.executable;
        req.argv = c.argv;
        req.env = {"PATH=/bin:/usr/bin"};
        req.cwd = c.cwd;
        req.exec_failure_exits_127 = true;
        // Gives the child a known directory to fall back on, and one that holds no file called
        // "true". The working directory is shared by the whole process, so it is moved to "/"
        // after the run, before the temporary directory is removed.
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        auto run = run_on_pty(req);
        ASSERT_EQ(::chdir("/"), 0);
        // In this mode a failed exec is not a spawn error: the start counts as successful and the
        // failure shows only as exit code 127.
        ASSERT_EQ(run.error, "") << c.executable;
        EXPECT_EQ(run.finished.output, c.output) << c.executable;
        EXPECT_EQ(run.finished.status, (posix::ExitStatus{false, c.code, 0})) << c.executable;
    }
    EXPECT_EQ(posix_test::zombie_children(), std::vector<pid_t>{});
}

TEST(Pty, WindowSizeCarriesPixelsWhenGiven) {
    auto pair = posix::open_pty({80, 24});
    ASSERT_TRUE(pair.ok());
    ASSERT_TRUE(posix::set_window_size(pair->master.get(), {100, 30}, {900, 480}).ok());
    struct winsize ws {};
    // Set through the master and read through the slave, since both ends share one window size.
    ASSERT_EQ(::ioctl(pair->slave.get(), TIOCGWINSZ, &ws), 0);
    EXPECT_EQ(ws.ws_col, 100);
    EXPECT_EQ(ws.ws_row, 30);
    EXPECT_EQ(ws.ws_xpixel, 900);
    EXPECT_EQ(ws.ws_ypixel, 480);
    // Without pixels the call writes zeros and does not keep the 900 set before.
    ASSERT_TRUE(posix::set_window_size(pair->master.get(), {80, 24}).ok());
    ASSERT_EQ(::ioctl(pair->slave.get(), TIOCGWINSZ, &ws), 0);
    EXPECT_EQ(ws.ws_xpixel, 0);
}
