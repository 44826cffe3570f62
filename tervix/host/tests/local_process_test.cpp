/*
 * Starts real programs through LocalProcess and checks what reaches the delegate: output, exit
 * code, launch failures and their order. A Recorder acts as the delegate, gathering output under a
 * mutex and handing the end and any failure to slots the test thread waits on; a Fixture pairs it
 * with a process and lets the delivery queue run empty before either is released. Further tests
 * cover sending, stopping, logging and window size. The last two need no process: they check the
 * environment built for programs and the text of errors.
 */
#include "tervix/host/local_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tervix/host/local_process_environment.h"
#include "tervix/host/tests/host_test_support.h"

namespace tervix {
namespace {

// Records what the process reports, in order.
class Recorder : public LocalProcessDelegate {
  public:
    void processTerminated(LocalProcess&, std::optional<int> exitCode) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back("end");
        }
        // Set after the event is recorded, so a test that wakes from end.wait() already finds
        // "end" in events().
        end.set(exitCode);
    }
    void processFailedToStart(LocalProcess&, const LocalProcessError& error) override {
        failure.set(error);
    }
    // The bytes are copied, and each call leaves one "data" event. How output is split into calls
    // depends on timing, so tests compare the joined output, not the number of events.
    void dataReceived(std::span<const std::uint8_t> slice) override {
        std::lock_guard lock(mutex_);
        output_.append(slice.begin(), slice.end());
        events_.push_back("data");
    }
    winsize getWindowSize() override {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        return size;
    }
    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Slots do their own locking, so tests use them directly, without mutex_.
    host_test::Slot<std::optional<int>> end;
    host_test::Slot<LocalProcessError> failure;

  private:
    std::mutex mutex_;
    std::string output_;
    std::vector<std::string> events_;
};

// The recorder comes first because the process is created from it. Members are destroyed in
// reverse, so the process reference is given up before the recorder's.
struct Fixture {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<LocalProcess> process = LocalProcess::create(recorder);
    // Runs before the members are destroyed, so callbacks still queued finish while the recorder
    // and the process are both held.
    ~Fixture() { process->deliveryQueue()->waitUntilIdle(); }
};

TEST(LocalProcess, ReportsHowTheProgramEnded) {
    struct Case {
        std::string executable;
        std::vector<std::string> args;
        std::optional<int> exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"/bin/sh", {"-c", "printf lastwords; exit 3"}, 3, "lastwords"},
        // Killed by a signal: no exit code.
        {"/bin/sh", {"-c", "kill -KILL $$"}, std::nullopt, ""},
        // Cannot be executed: not a launch failure, but status 127.
        {"/nonexistent/program", {}, 127, ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.process->startProcess(c.executable, c.args);
        ASSERT_TRUE(f.recorder->end.wait()) << c.executable;
        EXPECT_EQ(f.recorder->end.get(), c.exitCode) << c.executable;
        EXPECT_EQ(f.recorder->output(), c.output);
        // Output written just before the exit arrives before the end.
        EXPECT_EQ(f.recorder->events().back(), "end");
        EXPECT_FALSE(f.recorder->failure.isSet());
        // By the time the end is reported the process is back in its idle state, with pid 0 and
        // descriptor -1.
        EXPECT_FALSE(f.process->running());
        EXPECT_EQ(f.process->shellPid(), 0);
        EXPECT_EQ(f.process->childfd(), -1);
    }
}

TEST(LocalProcess, UsesExecNameEnvironmentAndDirectory) {
    Fixture f;
    // No operand follows the script, so $0 is the name given as "-named". The environment is
    // exactly the vector passed, so HOME comes out empty, while the shell sets PWD itself from the
    // directory it was started in.
    f.process->startProcess("/bin/sh", {"-c", "printf '%s|%s|%s|%s' \"$0\" \"$ONLY\" \"$PWD\" \"$HOME\""},
                            std::vector<std::string>{"ONLY=set"}, "-named", "/tmp");
    ASSERT_TRUE(f.recorder->end.wait());
    EXPECT_EQ(f.recorder->output(), "-named|set|/tmp|");
}

TEST(LocalProcess, DirectDeliveryLendsTheBatchToADelegateThatBorrows) {
    // Implements both interfaces, so the test can tell which of the two receives the bytes:
    // borrowed fills through one, the Recorder's output through the other.
    class Borrower : public Recorder, public LocalProcessBorrowedDataDelegate {
      public:
        // The span is only lent for the duration of the call, so the bytes are copied out before
        // returning.
        void dataReceivedBorrowed(std::span<const std::uint8_t> bytes) override {
            std::lock_guard lock(mutex);
            borrowed.append(bytes.begin(), bytes.end());
        }
        std::mutex mutex;
        std::string borrowed;
    };
    auto borrower = std::make_shared<Borrower>();
    auto process = LocalProcess::create(borrower, nullptr, true);
    process->startProcess("/bin/sh", {"-c", "printf lent"});
    ASSERT_TRUE(borrower->end.wait());
    {
        std::lock_guard lock(borrower->mutex);
        EXPECT_EQ(borrower->borrowed, "lent");
    }
    // Lent bytes are not delivered a second time through dataReceived.
    EXPECT_EQ(borrower->output(), "");
    // There is no Fixture here to do this, so the queue is emptied by hand before the locals go.
    process->deliveryQueue()->waitUntilIdle();
}

TEST(LocalProcess, InputReachesTheProgramAndStopsAfterItsEnd) {
    Fixture f;
    f.process->startProcess("/bin/sh",
                            {"-c", "stty -echo; printf ready; read line; printf 'got:%s' \"$line\""});
    ASSERT_TRUE(f.process->running());
    // Waits until echo is off; otherwise "hello" could also come back as echo and spoil the exact
    // output below.
    ASSERT_TRUE(host_test::eventually([&] { return f.recorder->output() == "ready"; }));
    // Carries both callback arguments across threads: how many bytes were written and the error,
    // if there was one.
    host_test::Slot<std::pair<std::optional<std::int64_t>, std::optional<LocalProcessError>>> sent;
    const std::string line = "hello\r";
    f.process->send({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()},
                    [&](auto written, auto error) { sent.set({written, error}); });
    ASSERT_TRUE(sent.wait());
    // "hello\r" is six bytes, counted as sent. The terminal turns the CR into the line end that
    // read waits for, so the program sees only "hello".
    EXPECT_EQ(sent.get().first, 6);
    EXPECT_EQ(sent.get().second, std::nullopt);
    ASSERT_TRUE(f.recorder->end.wait());
    EXPECT_EQ(f.recorder->output(), "readygot:hello");
    EXPECT_EQ(f.process->sendCount(), 1);
    EXPECT_EQ(f.process->total(), 6);

    // After the end: answered at once, nothing written.
    std::optional<LocalProcessError> late;
    // late is a plain variable and not a slot, so the callback has to run before send returns.
    // That is what the next line checks.
    f.process->send({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()},
                    [&](auto, auto error) { late = error; });
    EXPECT_EQ(late, LocalProcessError::notRunning());
    // The refused send is not counted.
    EXPECT_EQ(f.process->sendCount(), 1);
}

TEST(LocalProcess, AProgramThatNeverReadsDoesNotBlockTheHost) {
    Fixture f;
    f.process->startProcess("/bin/sleep", {"30"});
    // 4 << 20 is 4 MiB, sent four times over. That is far more than a terminal holds for a program
    // that never reads, so input is still waiting to be written when terminate is called.
    const std::vector<std::uint8_t> lots(4 << 20, 'x');
    for (int i = 0; i < 4; ++i)
        f.process->send(lots);
    f.process->terminate();
    ASSERT_TRUE(f.recorder->end.wait());
    // Ended by a signal, so there is no exit code.
    EXPECT_EQ(f.recorder->end.get(), std::nullopt);
}

TEST(LocalProcess, OneProgramAtATimeAndFailuresToStart) {
    Fixture f;
    f.process->startProcess("/bin/sleep", {"30"});
    // The checked form returns the error to the caller; startProcess reports it to the delegate
    // instead. Both are compared further down.
    EXPECT_EQ(f.process->startProcessChecked("/bin/true"), LocalProcessError::alreadyRunning());
    f.process->terminate();
    ASSERT_TRUE(f.recorder->end.wait());
    // Another program may start once the end was reported.
    EXPECT_EQ(f.process->startProcessChecked("/bin/true"), std::nullopt);

    // No descriptor for the writer: the child is stopped and reaped.
    auto recorder = std::make_shared<Recorder>();
    // The last argument replaces the call that duplicates the descriptor for writing, so the
    // launch fails at that step, with the child already started.
    auto failing = LocalProcess::create(recorder, nullptr, false, [](int) {
        errno = EMFILE;
        return -1;
    });
    EXPECT_EQ(failing->startProcessChecked("/bin/sleep", {"30"}),
              LocalProcessError::writeChannelFailed(EMFILE));
    // The checked call has returned its error, so the delegate must not hear of it too.
    EXPECT_FALSE(recorder->failure.isSet());
    failing->startProcess("/bin/sleep", {"30"});
    ASSERT_TRUE(recorder->failure.wait());
    EXPECT_EQ(recorder->failure.get(), LocalProcessError::writeChannelFailed(EMFILE));
    // A program that failed to launch gets a failure report and no end report.
    EXPECT_FALSE(recorder->end.isSet());
    // Looks for the name "sleep" and not for an empty list, because the /bin/true started above
    // may still be a child. A zombie keeps its name, so a sleep that was killed but not reaped
    // still fails the check.
    EXPECT_TRUE(host_test::eventually([] {
        for (const pid_t child : host_test::children()) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            // If the child vanishes before its file is read, name stays empty and does not match.
            std::getline(comm, name);
            if (name == "sleep") return false;
        }
        return true;
    }));
    failing->deliveryQueue()->waitUntilIdle();
}

TEST(LocalProcess, ReleaseEndsAProgramThatIgnoresTermAndLeavesNothingBehind) {
    const auto descriptors = host_test::openDescriptors();
    pid_t pid = 0;
    {
        Fixture f;
        // The shell ignores TERM, so only the escalation after this delay can end it. A short
        // delay keeps the test quick.
        f.process->setKillEscalationDelay(0.2);
        f.process->startProcess("/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"});
        // "ready" is printed after the trap is set, so from here on TERM is certain to be ignored.
        ASSERT_TRUE(host_test::eventually([&] { return f.recorder->output().find("ready") != std::string::npos; }));
        // Taken while the program runs, because shellPid goes back to 0 after the end.
        pid = f.process->shellPid();
        ASSERT_GT(pid, 0);
    }
    // The fixture is gone by now, and nothing called terminate: releasing the process has to be
    // enough to end the shell, reap it and close its descriptors.
    EXPECT_TRUE(host_test::eventually([&] { return host_test::processGone(pid); }));
    EXPECT_TRUE(host_test::eventually([] { return host_test::children().empty(); }));
    EXPECT_TRUE(host_test::eventually([&] { return host_test::openedSince(descriptors).empty(); }));
}

TEST(LocalProcess, HostLoggingWritesEachBatchToAPrivateFile) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char name[] = "/tmp/tervix-host-log-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    Fixture f;
    f.process->setHostLogging(dir);
    // The pause makes it likely that the two words arrive as separate batches. The test does not
    // depend on it, since it only compares the joined contents.
    f.process->startProcess("/bin/sh", {"-c", "printf one; sleep 0.2; printf two"});
    ASSERT_TRUE(f.recorder->end.wait());
    std::string logged;
    // Files are numbered from 0 without gaps, so the first missing number ends the loop, and
    // reading them by number puts the output back in order.
    for (int i = 0;; ++i) {
        const std::string path = dir + "/log-" + std::to_string(i);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) break;
        // Masking with 0777 leaves the permission bits: read and write for the owner, nothing for
        // anyone else.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
        std::ifstream file(path);
        logged += std::string(std::istreambuf_iterator<char>(file), {});
    }
    EXPECT_EQ(logged, "onetwo");
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(LocalProcess, ControlBytesAndWindowSizeOnlyWhileRunning) {
    Fixture f;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    // Before a program runs there is no terminal to act on, so resizing reports false and the
    // control bytes are nullopt.
    EXPECT_FALSE(f.process->updateWindowSize(size));
    EXPECT_EQ(f.process->terminalControlBytesForPaste(), std::nullopt);
    // The read holds stty back until Enter is sent below, by which time the new size is set. stty
    // prints rows before columns, hence "30 100".
    f.process->startProcess("/bin/sh", {"-c", "read x; stty size"});
    EXPECT_TRUE(f.process->updateWindowSize(size));
    const auto controls = f.process->terminalControlBytesForPaste();
    ASSERT_TRUE(controls.has_value());
    EXPECT_TRUE(controls->test(0x03));  // the default interrupt character
    f.process->send(std::vector<std::uint8_t>{'\r'});
    ASSERT_TRUE(f.recorder->end.wait());
    // Searched for and not compared whole, because the echo of the Enter comes before it.
    EXPECT_NE(f.recorder->output().find("30 100"), std::string::npos);
}

// Checks every byte of a long stream arrives, in order: the delegate folds
// the bytes into a checksum as a terminal would be fed them.
TEST(LocalProcess, ALongStreamLosesNoByte) {
    // Keeps only a hash and a count, so the stream of 100 MiB is not stored.
    class Checksum : public Recorder {
      public:
        // Multiplying after each xor makes the hash depend on order: two swapped bytes leave the
        // count alone but change the hash.
        void dataReceived(std::span<const std::uint8_t> slice) override {
            for (const std::uint8_t b : slice)
                hash = (hash ^ b) * 0x100000001B3ULL;
            count += slice.size();
        }
        // Both fields are written without a lock by the delivering thread. The test reads them
        // only after end.wait(), and the slot's mutex puts the last write before that read.
        std::uint64_t hash = 0xCBF29CE484222325ULL;
        std::uint64_t count = 0;
    };
    auto checksum = std::make_shared<Checksum>();
    auto process = LocalProcess::create(checksum);
    constexpr std::uint64_t total = 100ULL << 20;
    // No line feeds, so the terminal's output processing changes nothing.
    process->startProcess("/bin/sh",
                          {"-c", "yes 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU | "
                                 "tr -d '\\n' | head -c " + std::to_string(total)});
    // The default limit of 20 seconds may be too short for this much data.
    ASSERT_TRUE(checksum->end.wait(std::chrono::minutes(5)));
    EXPECT_EQ(checksum->end.get(), 0);
    const std::string unit = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU";
    std::uint64_t expected = 0xCBF29CE484222325ULL;
    // Builds the same stream without a terminal. The unit is 57 bytes long and 104857600 is 57
    // times 1839607 plus 1, so the stream ends with a single "0" from a unit cut short by head.
    for (std::uint64_t i = 0; i < total; ++i)
        expected = (expected ^ static_cast<std::uint8_t>(unit[i % unit.size()])) * 0x100000001B3ULL;
    EXPECT_EQ(checksum->count, total);
    EXPECT_EQ(checksum->hash, expected);
    process->deliveryQueue()->waitUntilIdle();
}

TEST(LocalProcessEnvironment, PassesOnlyTheTerminalLocaleAndIdentity) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> set;
        bool trueColor;
        std::vector<std::string> expected;
    };
    // The vectors are compared whole, so the order of the entries matters too. LANG=en_US.UTF-8 is
    // filled in only for the first case, which sets no locale variable; LC_CTYPE, LANG or LC_ALL
    // each keep it out. SECRET and the misspelt LC_TYPE are dropped.
    const Case cases[] = {
        {{{"USER", "ann"}, {"HOME", "/home/ann"}, {"SECRET", "x"}},
         true,
         {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8", "USER=ann",
          "HOME=/home/ann"}},
        {{{"LC_CTYPE", "C.UTF-8"}, {"LC_TYPE", "ignored"}},
         false,
         {"TERM=xterm-256color", "LC_CTYPE=C.UTF-8"}},
        {{{"LANG", "de_DE.UTF-8"}, {"DISPLAY", ":1"}, {"LOGNAME", "ann"}},
         false,
         {"TERM=xterm-256color", "LOGNAME=ann", "DISPLAY=:1", "LANG=de_DE.UTF-8"}},
        {{{"LC_ALL", "C"}}, false, {"TERM=xterm-256color", "LC_ALL=C"}},
    };
    const char* names[] = {"USER", "HOME", "SECRET", "LC_CTYPE", "LC_TYPE", "LANG",
                           "DISPLAY", "LOGNAME", "LC_ALL"};
    // The test changes its own process's environment, so the old values are kept. nullopt marks a
    // variable that was not set, which is different from one set to nothing.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
    for (const auto& c : cases) {
        // Clears every name first, so that neither the previous case nor the surrounding shell
        // leaks into this one.
        for (const char* n : names)
            ::unsetenv(n);
        for (const auto& [name, value] : c.set)
            ::setenv(name, value, 1);
        EXPECT_EQ(localProcessEnvironment(std::nullopt, c.trueColor), c.expected);
    }
    // A terminal name that is given replaces the default, and TERM stays the first entry.
    EXPECT_EQ(localProcessEnvironment("vt100", false).front(), "TERM=vt100");
    // Puts the environment back for tests that run later in the same process.
    for (const auto& [name, value] : saved) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

TEST(LocalProcessError, TextForms) {
    EXPECT_EQ(LocalProcessError::forkFailed(11).text(), "forkFailed(11)");
    EXPECT_EQ(LocalProcessError::writeChannelFailed(24).text(), "writeChannelFailed(24)");
    EXPECT_EQ(LocalProcessError::writeFailed(5, 3).text(), "writeFailed(code: 5, bytesWritten: 3)");
    EXPECT_EQ(LocalProcessError::alreadyRunning().text(), "alreadyRunning");
    EXPECT_EQ(LocalProcessError::notRunning().text(), "notRunning");
}

}  // namespace
}  // namespace tervix
