/*
 * Turns the text files of Linux's /proc into numbers and compares two readings of them. A caller
 * takes one Usage before and one after the work it measures; the functions over two readings then
 * subtract stored counts without touching /proc again. Thread ids, kept as the directory names
 * under task, are the keys that join the maps of both readings.
 */
#include "bench/process_usage.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace process_usage {

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: state is the 3rd;
    // utime and stime are the 14th and 15th.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // The search is for the last parenthesis because a command name may itself hold blanks and
    // parentheses. Skipping it and one blank puts state first, so n starts at 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (n == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // The kernel counts in clock ticks: at 100 ticks a second, utime 250 and stime 50 give 3.0
    // seconds.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

Usage of(pid_t pid) {
    Usage u;
    u.cpuSeconds = cpuSeconds(pid);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            // Passes over "." and ".."; the other entries are thread ids.
            if (entry->d_name[0] == '.') continue;
            std::ifstream status(tasks + "/" + entry->d_name + "/status");
            std::string line;
            long long count = 0, voluntary = 0;
            while (std::getline(status, line)) {
                // Matches at position 0 only, since "nonvoluntary_ctxt_switches:" contains the
                // voluntary key as well.
                const bool slept = line.rfind("voluntary_ctxt_switches:", 0) == 0;
                if (slept || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                    const long long n = std::atoll(line.c_str() + line.find(':') + 1);
                    count += n;
                    if (slept) voluntary = n;
                }
            }
            u.switches[entry->d_name] = count;
            u.voluntary[entry->d_name] = voluntary;
            std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
            std::getline(comm, u.names[entry->d_name]);
        }
        closedir(dir);
    }
    return u;
}

long long switchesBetween(const Usage& before, const Usage& after) {
    long long total = 0;
    // A thread missing from the first reading counts from zero. With {7: 10, 8: 5} before and {7:
    // 25, 9: 4} after, the total is 15 + 4 = 19, and thread 8 is left out.
    for (const auto& [thread, count] : after.switches) {
        const auto was = before.switches.find(thread);
        total += count - (was == before.switches.end() ? 0 : was->second);
    }
    return total;
}

namespace {

long long mainThreadBetween(pid_t pid, const std::map<std::string, long long>& before,
                            const std::map<std::string, long long>& after) {
    const std::string main = std::to_string(pid);
    const auto was = before.find(main);
    const auto is = after.find(main);
    // Unlike in switchesBetween, a thread absent from either reading gives 0, not its full count.
    if (was == before.end() || is == after.end()) return 0;
    return is->second - was->second;
}

}  // namespace

long long mainThreadSwitchesBetween(pid_t pid, const Usage& before, const Usage& after) {
    return mainThreadBetween(pid, before.switches, after.switches);
}

long long mainThreadSleepsBetween(pid_t pid, const Usage& before, const Usage& after) {
    return mainThreadBetween(pid, before.voluntary, after.voluntary);
}

std::vector<std::pair<std::string, long long>> switchesByName(const Usage& before, const Usage& after) {
    std::map<std::string, long long> byName;
    for (const auto& [thread, count] : after.switches) {
        const auto was = before.switches.find(thread);
        const auto name = after.names.find(thread);
        // Threads sharing a name add up in one entry; one without a recorded name stands under its
        // id.
        byName[name == after.names.end() ? thread : name->second] +=
            count - (was == before.switches.end() ? 0 : was->second);
    }
    std::vector<std::pair<std::string, long long>> out(byName.begin(), byName.end());
    // The map hands the entries over in name order, and the stable sort keeps that order among
    // equal counts.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace process_usage
