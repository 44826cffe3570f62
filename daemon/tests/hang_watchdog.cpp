// A test of this executable that runs far longer than any of them should is
// stopped with a picture of where it hung: every thread's stack, and the
// processes it started with what they wait on (a shell that never ended
// keeps a pane's threads alive). Without it a hang shows only as a time-out
// with no output at all.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Well above the slowest test under a sanitizer on a loaded machine (a
// service test has taken over two minutes), below the test runner's own
// limit of five minutes, which would stop the program without a word.
constexpr auto kLimit = std::chrono::seconds(240);

// Never destroyed: the watching thread may outlive the test program's
// static objects.
struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    Clock::time_point deadline;
    std::string test;
};

[[noreturn]] void report_and_stop(const std::string& test) {
    std::fprintf(stderr, "\n%s has run for more than %lld s; where it stands:\n", test.c_str(),
                 static_cast<long long>(kLimit.count()));
    std::fflush(stderr);
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(::getpid());
    const std::string stacks =
        "gdb -batch -nx -p " + pid + " -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null";
    (void)std::system(stacks.c_str());
    // Processes started after this one: the panes' programs and whatever
    // they left behind, including those whose parent is gone.
    const std::string processes =
        "ps -eo pid,ppid,sid,stat,wchan:24,tty,args --sort pid | awk "
        "'NR == 1 || $1 >= " +
        pid + "' | cut -c1-200 1>&2";
    (void)std::system(processes.c_str());
    // How each program this one started stands with its signals.
    const std::string signals = "for p in $(ps -o pid= --ppid " + pid +
                                "); do echo \"$p: $(grep -E '^Sig(Pnd|Blk|Ign|Cgt)|^ShdPnd' "
                                "/proc/$p/status 2>/dev/null | tr '\\n\\t' '  ')\"; done 1>&2";
    (void)std::system(signals.c_str());
    std::abort();
}

void watch(Watch& w) {
    std::unique_lock lock(w.lock);
    for (;;) {
        if (!w.armed) {
            w.changed.wait(lock);
            continue;
        }
        if (w.changed.wait_until(lock, w.deadline) == std::cv_status::timeout && w.armed &&
            Clock::now() >= w.deadline) {
            report_and_stop(w.test);
        }
    }
}

class HangWatchdog : public ::testing::EmptyTestEventListener {
  public:
    HangWatchdog() : watch_(*new Watch) {
        std::thread([&w = watch_] { watch(w); }).detach();
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard lock(watch_.lock);
        watch_.armed = true;
        watch_.deadline = Clock::now() + kLimit;
        watch_.test = std::string(info.test_suite_name()) + "." + info.name();
        watch_.changed.notify_one();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(watch_.lock);
        watch_.armed = false;
        watch_.changed.notify_one();
    }

  private:
    Watch& watch_;
};

[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatchdog);
    return true;
}();

}  // namespace
