// Ends every pane a test opened in a terminal table and waits for their
// threads. Login shells may not yet listen for the hang-up when it comes, so
// each is also told to exit on its input; a shell that is still starting can
// miss both, and is killed outright after a grace period so that the test
// does not wait for it forever.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "daemon/terminals/pty.h"

namespace testing_panes {

// Kills the programs this process started on a terminal of their own: its
// children that lead a session with a controlling terminal.
inline void kill_pane_programs() {
    const pid_t self = ::getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto end_of_name = stat.rfind(')');
        if (end_of_name == std::string::npos) continue;
        std::istringstream fields(stat.substr(end_of_name + 1));
        char state;
        long parent, group, session, tty;
        if (!(fields >> state >> parent >> group >> session >> tty)) continue;
        const long pid = std::stol(name);
        if (parent == self && session == pid && tty != 0) {
            std::fprintf(stderr, "pane program %ld ignored exit and hang-up; killed\n", pid);
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
}

inline void end_all(pty::Terminals& terminals) {
    for (const auto& [id, session] : terminals.dispatcher().snapshot().sessions) {
        for (const auto& [block, record] : session.blocks) {
            terminals.input(block, "exit\n");
            (void)terminals.kill(block);
        }
    }
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread stopper([&] {
        std::unique_lock held(lock);
        if (!changed.wait_for(held, std::chrono::seconds(10), [&] { return ended; }))
            kill_pane_programs();
    });
    terminals.wait_threads();
    {
        std::lock_guard held(lock);
        ended = true;
    }
    changed.notify_one();
    stopper.join();
}

}  // namespace testing_panes
