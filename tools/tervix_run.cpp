// tervix-run: runs a program on a pseudo-terminal of its own, driven by a
// headless terminal, until it exits, then prints the screen the way
// tervix-screen does (rows, then "cursor ROW COL") and exits with the
// program's status.
//
//   tervix-run --cols C --rows R [--timeout S] [--trust-screen-reads] -- PROGRAM ARGS...
//
// A PROGRAM without a slash is looked up on this PATH. The program gets the
// terminal's default environment plus this PATH. The status is the program's
// exit code; 1 when a signal ended it; 124 when the timeout passed (the
// program is then killed); 125 when it could not be started; 2 for bad usage.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tervix/host/headless_terminal.h"
#include "tervix/host/local_process_environment.h"
#include "tools/screen_text.h"

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "tervix-run: " << problem << "\n"
              << "usage: tervix-run --cols C --rows R [--timeout S] [--trust-screen-reads] -- "
                 "PROGRAM ARGS...\n";
    std::exit(2);
}

int positive(const std::string& option, const char* value) {
    if (value == nullptr) usage(option + " needs a value");
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    // Refuses empty text and trailing characters, as in "80x". On overflow strtol returns the
    // largest or smallest long, which the range check catches. Since usage() does not return, the
    // cast below sees only 1 to 10000.
    if (*value == '\0' || *end != '\0' || n < 1 || n > 10000)
        usage(option + " needs a number from 1 to 10000, not \"" + value + "\"");
    return static_cast<int>(n);
}

double seconds(const std::string& option, const char* value) {
    if (value == nullptr) usage(option + " needs a value");
    char* end = nullptr;
    const double s = std::strtod(value, &end);
    // Written as !(s > 0) so that NaN, which strtod accepts, is refused as well; the upper bound
    // also refuses infinity.
    if (*value == '\0' || *end != '\0' || !(s > 0) || s > 1e6)
        usage(option + " needs a positive number of seconds, not \"" + value + "\"");
    return s;
}

std::optional<std::string> findProgram(const std::string& name) {
    // A name with a slash is returned unchecked, so a missing file shows up later as a failed
    // start, not as "not found".
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', at);
        std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // An empty entry means the current directory: "/bin::/usr/bin" tries /bin, then ., then
        // /usr/bin.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) return std::nullopt;
        at = colon + 1;
    }
}

// Shared between the process callbacks and main(), with the mutex guarding every field. When ended
// is set with neither an exit code nor a failure, the program finished without a code and main()
// returns 1.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::optional<int> exitCode;
    std::optional<tervix::LocalProcessError> failure;
};

}  // namespace

int main(int argc, char** argv) {
    int cols = 0;
    int rows = 0;
    std::optional<double> timeout;
    bool trustScreenReads = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--") {
            // Steps past the separator so that i is left at the program's name.
            ++i;
            break;
        } else if (arg == "--cols") {
            cols = positive(arg, next);
            // Skips the value, which the loop would otherwise read as an option.
            ++i;
        } else if (arg == "--rows") {
            rows = positive(arg, next);
            ++i;
        } else if (arg == "--timeout") {
            timeout = seconds(arg, next);
            ++i;
        } else if (arg == "--trust-screen-reads") {
            trustScreenReads = true;
        } else {
            usage("unknown option " + arg);
        }
    }
    if (cols == 0 || rows == 0) usage("--cols and --rows are required");
    // Also reached when -- is missing altogether, since the loop then runs i up to argc.
    if (i >= argc) usage("no program after --");
    const auto program = findProgram(argv[i]);
    if (!program) {
        std::cerr << "tervix-run: " << argv[i] << ": not found\n";
        return 125;
    }
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    std::vector<std::string> env = tervix::localProcessEnvironment("xterm-256color", true);
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);

    Outcome outcome;
    // Stores the result and sets ended under one lock, so the waiting thread cannot see one
    // without the other. Notifying after the unlock spares the woken thread a second wait for the
    // mutex.
    const auto finish = [&](auto&& update) {
        {
            std::lock_guard lock(outcome.mutex);
            update();
            outcome.ended = true;
        }
        outcome.changed.notify_all();
    };
    tervix::TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    // The callbacks refer to outcome and finish by reference. Both are declared before host, so on
    // every return the host is destroyed first.
    auto host = tervix::HeadlessTerminal::create(
        nullptr, options, false,
        [&](const tervix::LocalProcessError& error) { finish([&] { outcome.failure = error; }); },
        [&](std::optional<int> code) { finish([&] { outcome.exitCode = code; }); });
    // Set before the start, so that the setting is in place for the program's first output.
    host->setTrustScreenReads(trustScreenReads);
    host->process->startProcess(*program, args, env, std::string(argv[i]));

    bool timedOut = false;
    {
        std::unique_lock lock(outcome.mutex);
        // Checked before waiting as well as after each wake-up, so a program that has already
        // ended is not missed and a spurious wake-up does no harm.
        const auto ended = [&] { return outcome.ended; };
        if (!timeout) {
            outcome.changed.wait(lock, ended);
        } else {
            timedOut = !outcome.changed.wait_for(
                lock, std::chrono::duration<double>(*timeout), ended);
        }
    }
    if (timedOut) {
        // Killed at once, and waited for, so nothing outlives this tool.
        const pid_t pid = host->process->shellPid();
        host->process->setKillEscalationDelay(0);
        // The text is copied out now, because host.reset() below gives up the terminal.
        auto screen = host->terminal().terminalLock().withLock(
            [&] { return tools::screenText(host->terminal()); });
        // The queue and the pid are kept in locals, as both are needed after the host is gone:
        // first the reset, then the queue runs empty, then the pid is polled.
        const auto queue = host->process->deliveryQueue();
        host.reset();
        queue->waitUntilIdle();
        // Signal 0 sends nothing and only asks whether the process exists. The test for pid > 0
        // matters because kill() takes zero and negative values as process groups.
        while (pid > 0 && ::kill(pid, 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::fwrite(screen.data(), 1, screen.size(), stdout);
        std::fflush(stdout);
        return 124;
    }
    const std::string screen = host->terminal().terminalLock().withLock(
        [&] { return tools::screenText(host->terminal()); });
    // Here the queue is emptied while the host still exists, unlike in the timeout path above.
    host->process->deliveryQueue()->waitUntilIdle();
    host.reset();
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    // Output that cannot be written gives 1, ahead of the program's own status.
    if (std::fflush(stdout) != 0) return 1;
    std::lock_guard lock(outcome.mutex);
    // Checked after printing, so a failed start still leaves the screen and cursor line on
    // standard output, with the reason on standard error.
    if (outcome.failure) {
        std::cerr << "tervix-run: cannot start " << *program << ": " << outcome.failure->text()
                  << "\n";
        return 125;
    }
    return outcome.exitCode.value_or(1);
}
