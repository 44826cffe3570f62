// What a process costs between two readings from /proc: its CPU time (all
// threads) and its wake-ups (voluntary and involuntary context switches),
// of all its threads and of its main thread alone.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace desktop_bench {

struct Usage {
    double cpuSeconds = 0;
    // Context switches of each thread by thread id: a thread that ends
    // between two readings takes its count with it, so only threads seen at
    // the second reading are counted.
    std::map<std::string, long long> switches;
};

Usage usageOf(pid_t pid);

// Wake-ups of every thread between the two readings.
long long switchesBetween(const Usage& before, const Usage& after);
// Wake-ups of the main thread (the one whose id is the process's).
long long mainThreadSwitchesBetween(pid_t pid, const Usage& before, const Usage& after);

}  // namespace desktop_bench
