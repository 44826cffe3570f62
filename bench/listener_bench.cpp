// Admissions per second on the extra listeners, from connect to the 101
// answer, for the three kinds side by side (anonymous, tailnet with its
// whois through a stand-in Tailscale tool, Serve), with their ratios to the
// anonymous figure; and the memory the daemon holds per idle connection that
// has not been admitted yet.
//
// It needs root and runs in namespaces of its own, like the network tests
// (it re-runs itself through their launcher): loopback carries the tailnet
// addresses, the stand-in tool sits on a tmpfs, nothing leaves.
//   build/release/bench/listener_bench
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daemon/network/extra_listeners.h"
#include "daemon/server/run_time.h"
#include "daemon/terminals/pty.h"
#include "daemon/tests/network/listener_callers.h"

namespace {

namespace fs = std::filesystem;
using namespace network_test;

// Times connect-to-101 round trips against a daemon that lives in this same process, and takes the
// idle figure from the process's own resident set. Outside the namespaces, main only re-executes
// the program through the launcher; inside them it runs the benchmarks. The first benchmark to run
// builds the shared Daemon through daemon(), and later ones reuse its listeners. Each admission
// benchmark leaves its rate in `rates`, which main turns into ratios once all have finished.
constexpr std::uint16_t kAnonymousPort = 7401;
constexpr std::uint16_t kTailnetPort = 7402;
constexpr std::uint16_t kIdlePorts = 7410;  // 16 listeners from here
constexpr const char* kServeSocket = "/run/orvane-bench/serve.sock";
constexpr const char* kToolState = "/opt/bench-tailscale";

// Filled by admissions() after a completed loop. The library may call a benchmark several times
// with growing iteration counts, so a later, longer call overwrites the figure of a shorter one.
std::map<std::string, double> rates;

// The executors callback captures `this`, so a Daemon must stay at one address for as long as its
// listeners run.
struct Daemon {
    startup::RunTime runtime{2};
    std::shared_ptr<pty::Terminals> terminals;

    Daemon() {
        fs::create_directories("/opt/bench-home");
        ::setenv("HOME", "/opt/bench-home", 1);
        fs::create_directories(kToolState);
        std::ofstream(std::string(kToolState) + "/status.json")
            << R"({"Self":{"ID":"nSELF","UserID":7,"Online":true,"TailscaleIPs":["100.64.0.1"]},)"
            << R"("User":{"7":{"LoginName":"ann@example.com"}}})";
        // The address in the name is the one the tailnet benchmark dials from; the script picks
        // the file by its third argument.
        std::ofstream(std::string(kToolState) + "/whois-100.64.0.2.json")
            << R"({"Node":{"StableID":"nPHONE","Name":"phone.","User":7},)"
            << R"("UserProfile":{"LoginName":"ann@example.com"}})";
        {
            // The inner block closes the script before it is made executable; Linux can refuse to
            // run a file that is still open for writing.
            std::ofstream tool("/usr/local/bin/tailscale");
            tool << "#!/bin/sh\ncase \"$1\" in\n"
                 << "  status) exec cat " << kToolState << "/status.json ;;\n"
                 << "  whois) exec cat " << kToolState << "/whois-\"$3\".json ;;\n"
                 << "esac\nexit 1\n";
        }
        ::chmod("/usr/local/bin/tailscale", 0755);
        terminals = pty::Terminals::create();
        const listener::Executors executors = [this] { return runtime.next(); };
        const listener::Target target = listener::DaemonTarget{terminals};
        // A parse error is wrapped as a failed Result, so both kinds of failure reach the one
        // report below. Either ends the process, as a missing listener would leave nothing to
        // measure.
        auto start = [&](const std::string& value, bool anonymous) {
            auto listen = listener::parse(value);
            auto started = listen ? listener::start(executors, target, *listen, false, anonymous)
                                  : Result<void>(listen.error());
            if (!started) {
                std::fprintf(stderr, "cannot start %s: %s\n", value.c_str(),
                             started.message().c_str());
                std::exit(1);
            }
        };
        start("127.0.0.1:" + std::to_string(kAnonymousPort), true);
        start("tailnet://:" + std::to_string(kTailnetPort), false);
        start("tailnet-serve://" + std::string(kServeSocket), false);
        for (int i = 0; i < 16; ++i)
            start("127.0.0.1:" + std::to_string(kIdlePorts + i), true);
        // Started last, when every listener has been set up.
        runtime.start();
    }
};

// Built once and deliberately never deleted, so no destructor runs against working threads at
// exit.
Daemon& daemon() {
    static Daemon* d = new Daemon();
    return *d;
}

// One caller at a time: each iteration finishes its admission before the next connects, so the
// rate is the inverse of the average round trip, not the daemon's parallel capacity.
template <typename Dial>
void admissions(benchmark::State& state, const std::string& name, std::string_view head,
                Dial dial) {
    // Called before the clock is read, so building the daemon does not count in the first
    // benchmark's rate.
    daemon();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int fd = dial();
        if (fd < 0) {
            state.SkipWithError("cannot connect");
            return;
        }
        send_all(fd, head);
        // The answer is compared whole, so a refusal or an early close stops the run instead of
        // counting as a fast admission.
        if (receive(fd, kSwitched.size()) != kSwitched) {
            state.SkipWithError("no 101");
            ::close(fd);
            return;
        }
        ::close(fd);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    state.SetItemsProcessed(state.iterations());
    // For example, 5,000 iterations in 2 seconds store 2500.
    rates[name] = static_cast<double>(state.iterations()) / took.count();
    state.counters["admissions"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AdmitAnonymous(benchmark::State& state) {
    admissions(state, "anonymous", kHead,
               [] { return dial("127.0.0.1", "127.0.0.1", kAnonymousPort); });
}
void BM_AdmitTailnet(benchmark::State& state) {
    admissions(state, "tailnet", kHead,
               [] { return dial("100.64.0.2", "100.64.0.1", kTailnetPort); });
}
void BM_AdmitServe(benchmark::State& state) {
    admissions(state, "serve",
               "GET / HTTP/1.1\r\nUpgrade: orvane\r\ntailscale-user-login: ann@example.com\r\n\r\n",
               [] { return dial_unix(kServeSocket); });
}

// The second field of statm is resident pages: 300 pages of 4096 bytes give 1,228,800.
long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// 1,000 callers that connect and say nothing, spread over listeners so that
// none is over its cap of unadmitted connections; measured well inside
// their deadline.
void BM_IdleUnadmittedMemory(benchmark::State& state) {
    daemon();
    constexpr int kCallers = 1000;
    for (auto _ : state) {
        // The baseline comes after daemon(), so the daemon's own setup is not charged to the
        // callers.
        const long before = resident_bytes();
        std::vector<int> callers;
        // Caller 17 goes to port 7411. With 1,000 callers over 16 ports, each listener gets 62 or
        // 63.
        for (int i = 0; i < kCallers; ++i)
            callers.push_back(
                dial("127.0.0.1", "127.0.0.1", static_cast<std::uint16_t>(kIdlePorts + i % 16)));
        ::usleep(1000 * 1000);
        const long after = resident_bytes();
        // Counts the connections still open after the wait; a failed dial or one the daemon has
        // closed is left out. The division below is by all 1,000, so read the two counters
        // together.
        int open = 0;
        for (int fd : callers)
            open += (fd >= 0 && !closed_now(fd)) ? 1 : 0;
        for (int fd : callers)
            ::close(fd);
        state.counters["held"] = open;
        state.counters["bytes_per_connection"] = static_cast<double>(after - before) / kCallers;
    }
}

BENCHMARK(BM_AdmitAnonymous)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AdmitTailnet)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AdmitServe)->MinTime(2.0)->UseRealTime();
// A single iteration, because a second could reuse memory freed by the first and show too little
// growth.
BENCHMARK(BM_IdleUnadmittedMemory)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("ORVANE_TEST_NAMESPACE")) {
        if (::geteuid() != 0) {
            std::fprintf(stderr, "listener_bench needs root: it runs in namespaces of its own\n");
            return 1;
        }
        std::vector<char*> args;
        std::string launcher = ORVANE_NAMESPACES_LAUNCHER;
        // Resolved to a real path here, since /proc/self/exe would name the launcher once it is
        // running.
        std::string self = fs::read_symlink("/proc/self/exe").string();
        args.push_back(launcher.data());
        args.push_back(self.data());
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(launcher.c_str(), args.data());
        // Reached only if execv fails; on success it does not return.
        std::perror("listener_bench: cannot run the namespace launcher");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ratios of one run: the same machine, the same moment.
    if (rates.count("anonymous") && rates["anonymous"] > 0) {
        // A kind without a stored rate prints as 0.000, because operator[] inserts a zero.
        std::printf("admission rate ratios to anonymous: tailnet %.3f, serve %.3f\n",
                    rates["tailnet"] / rates["anonymous"], rates["serve"] / rates["anonymous"]);
    }
    // _Exit skips destructors and stdio flushing, so the ratios must be flushed by hand.
    std::fflush(stdout);
    std::_Exit(0);
}
