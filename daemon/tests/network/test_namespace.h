// For tests that run through in_namespaces: the check that they really are
// inside their own namespaces (as root), and the fake Tailscale tool.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace network_test {

// Fails (never skips) outside the launcher: these tests mount file systems
// and change /etc, which must never happen to the machine itself.
inline void expect_own_namespaces() {
    ASSERT_EQ(::geteuid(), 0u) << "network tests run as root (CI does); run them with ctest";
    ASSERT_NE(std::getenv("ORVANE_TEST_NAMESPACE"), nullptr)
        << "run through daemon/tests/network/in_namespaces (ctest does)";
    ASSERT_EQ(::getpid(), 1) << "not the first process of a PID namespace of its own";
}

// The processes of this namespace other than this one that have not ended;
// ended ones left to this process (it is the namespace's init) are collected.
inline std::vector<std::string> other_live_processes_now() {
    std::vector<std::string> live;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == ::getpid()) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        const char state = line[close + 2];
        if (state == 'Z') {
            ::waitpid(pid, nullptr, WNOHANG);
            continue;
        }
        live.push_back(line.substr(0, close + 1));
    }
    return live;
}

// A stand-in for the Tailscale tool at `path`: logs each call's
// TAILSCALE_BE_CLI value and arguments to `state`/calls, sleeps 60 s first when
// `hang` (and logs "slept" after), prints `state`/status.json for "status --json" and
// `state`/whois-<address>.json for "whois --json <address>", and exits with
// `exit_code`.
// The same once killed processes have had time to die (a SIGKILL is
// delivered, not waited for); empty as soon as nothing else lives.
inline std::vector<std::string> other_live_processes() {
    std::vector<std::string> live;
    for (int i = 0; i < 200; ++i) {
        live = other_live_processes_now();
        if (live.empty()) break;
        ::usleep(50 * 1000);
    }
    return live;
}

inline void install_fake_tailscale(const std::string& path, const std::string& state,
                                   int exit_code, bool hang = false) {
    std::ofstream out(path);
    out << "#!/bin/sh\n"
        << "printf '%s %s\\n' \"$TAILSCALE_BE_CLI\" \"$*\" >> '" << state << "/calls'\n"
        << (hang ? "sleep 60\necho slept >> '" + state + "/calls'\n" : "")
        << "case \"$1 $2\" in\n"
        << "  'status --json') cat '" << state << "/status.json' ;;\n"
        << "  'whois --json') cat '" << state << "/whois-'\"$3\"'.json' || exit 1 ;;\n"
        << "esac\n"
        << "exit " << exit_code << "\n";
    out.close();
    ::chmod(path.c_str(), 0755);
}

inline std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace network_test
