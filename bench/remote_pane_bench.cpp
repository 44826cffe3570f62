// Remote panes beside a plain `ssh -tt` running tmux, against one sshd in
// the benchmark's own namespaces (run through the network tests' launcher,
// as root):
//
//   daemon/tests/network/in_namespaces build/release/bench/remote_pane_bench
//
// For each route it prints the relay rate of a far `cat` of 64 MiB (its size
// over the time until its end reaches the local daemon's client), and the keystroke echo p50 and
// p99 over 300 keys typed one at a time into the far shell. Routes: the remote pane through ssh,
// the remote pane directly to the far daemon (its tailnet listener), and `ssh -tt`
// with tmux in the same kind of local pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "daemon/tests/network/far_tailnet.h"
#include "daemon/tests/network/remote_pane.h"

namespace {

using namespace std::chrono_literals;
using remote_test::FarHost;
using remote_test::Pane;
namespace fs = std::filesystem;

constexpr std::size_t kCatBytes = 64u << 20;
constexpr int kKeys = 300;

struct Figures {
    double mb_per_s = 0;
    double p50_us = 0;
    double p99_us = 0;
};

// Measures one pane whose far shell shows `prompt` when ready.
Figures measure(Pane& pane, const std::string& prompt, const std::string& big) {
    Figures figures;
    EXPECT_TRUE(pane.drain_until(prompt, 60s));
    std::this_thread::sleep_for(500ms);

    // Echo: one key at a time, each awaited before the next.
    std::vector<double> waits;
    for (int i = 0; i < kKeys; ++i) {
        const char key = static_cast<char>('a' + i % 26);
        const auto start = std::chrono::steady_clock::now();
        pane.type(std::string(1, key));
        if (!pane.drain_until(std::string(1, key), 10s)) break;
        waits.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    pane.type("\x15");  // the typed line is dropped
    std::this_thread::sleep_for(300ms);
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        figures.p50_us = waits[waits.size() / 2];
        figures.p99_us = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    }

    pane.type("cat " + big + "; echo CAT-DONE-$((1+1))\r");
    const auto start = std::chrono::steady_clock::now();
    const auto read = pane.drain_until("CAT-DONE-2", 600s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The file's size over the time until its end shows: tmux sends only
    // what its screen ends up showing, so bytes received would flatter it.
    if (read) figures.mb_per_s = static_cast<double>(kCatBytes) / seconds / 1e6;
    return figures;
}

void print(const char* route, const Figures& f) {
    std::printf("%-34s relay %8.1f MB/s   echo p50 %8.0f us   p99 %8.0f us\n", route, f.mb_per_s,
                f.p50_us, f.p99_us);
}

TEST_F(FarHost, RelayAndEcho) {
    ASSERT_FALSE(HasFatalFailure());
    // 64 MiB of text lines, readable by the far account.
    const std::string big = far_home_.string() + "/big.txt";
    {
        std::ofstream out(big);
        std::string line;
        for (int i = 0; i < 63; ++i)
            line += static_cast<char>('A' + i % 26);
        line += '\n';
        for (std::size_t n = 0; n < kCatBytes; n += line.size())
            out << line;
    }
    harness::Daemon daemon(harness::Daemon::Options{.env = local_env()});
    {
        Pane pane(daemon, destination());
        print("remote pane, ssh route", measure(pane, "$ ", big));
        pane.kill();
    }
    {
        const std::vector<std::string> program = {
            dir_ + "/ssh", "-tt", "-p",   std::to_string(kPort), "--", "far@127.0.0.1", "tmux",
            "new-session", "-s",  "bench"};
        Pane pane(daemon, {}, std::nullopt, program);
        print("ssh -tt with tmux", measure(pane, "$ ", big));
        pane.kill();
    }
    {
        remote_test::install_far_tailscale(dir_ + "/tailscale");
        harness::Daemon far(harness::Daemon::Options{.args = {"--extra-listen", "tailnet://:7297"},
                                                     .env = {"USER=far"}});
        Pane pane(daemon, {"--", std::string("far@") + remote_test::kFarAddress});
        print("remote pane, direct route", measure(pane, "# ", big));
        pane.kill();
        fs::remove(remote_test::kTailscaleTool);
    }
}

}  // namespace
