// What a process costs, read from /proc: the CPU time of all its threads,
// the context switches (wake-ups) of each thread, and its resident memory.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace process_usage {

// CPU time of the whole process, and the context switches of each of its
// threads by thread id: a thread that ends between two readings takes its
// count with it, so only threads seen at the end are counted.
struct Usage {
    double cpuSeconds = 0;
    std::map<std::string, long long> switches;
    // Of them, the voluntary ones: the thread slept and was woken. The rest
    // are preemptions, which count a busy machine's load as well.
    std::map<std::string, long long> voluntary;
    std::map<std::string, std::string> names;  // by thread id
};

// CPU time of all its threads, in seconds; 0 when the process is gone.
double cpuSeconds(pid_t pid);
Usage of(pid_t pid);
long long switchesBetween(const Usage& before, const Usage& after);
// Wake-ups of the main thread (the one whose id is the process's).
long long mainThreadSwitchesBetween(pid_t pid, const Usage& before, const Usage& after);
// Of them, the voluntary ones.
long long mainThreadSleepsBetween(pid_t pid, const Usage& before, const Usage& after);
// Wake-ups between the readings summed by thread name, most first.
std::vector<std::pair<std::string, long long>> switchesByName(const Usage& before, const Usage& after);
// VmRSS, in KiB; 0 when the process is gone.
long residentKiB(pid_t pid);

}  // namespace process_usage
