/*
 * Completes a directory as it is typed. The text is split into a folder to list and a filter, the
 * folder is listed locally or over ssh, and the entries are matched and ranked into candidates.
 * Both listings give the same entry type, so ranking does not depend on where the folder is.
 * Listing can be cancelled from another thread through an atomic flag, and failures mostly show as
 * an empty list, not as an error.
 */
#include "app/core/finding/directory_completion.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/core/finding/go_directory.h"
#include "app/core/finding/natural_order.h"
#include "app/core/finding/shell_quote.h"
#include "app/core/finding/text_match.h"
#include "support/posix/piped_child.h"

namespace app {
namespace fs = std::filesystem;

namespace {

std::string_view withoutBlankEnds(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Avoids a double slash: "/" and "usr" give "/usr", "/usr" and "lib" give "/usr/lib".
std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Writes the whole text; a reader that has gone away makes EPIPE here rather
// than a SIGPIPE for the app.
void writeAll(int fd, std::string_view text) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks the signal for this thread only, so the rest of the app keeps its own handling. The
    // old mask is kept for the end.
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    bool broken = false;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken = errno == EPIPE;
            break;
        }
        text.remove_prefix(std::size_t(n));
    }
    if (broken) {
        // The failed write left a SIGPIPE pending on this thread. It is taken here without
        // waiting, because restoring the mask first would deliver it.
        const timespec none{0, 0};
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

// Everything before the last slash is the folder and the rest is the filter: "/usr/lo" gives
// "/usr" and "lo", "/us" gives "/" and "us". Text ending in a slash is all folder, and blank text
// means the home folder.
DirectoryQuery splitDirectoryText(std::string_view label, bool remote, const std::string& home) {
    const std::string_view text = withoutBlankEnds(label);
    DirectoryQuery q;
    if (text.empty()) {
        q.folder = remote ? "~/" : home;
    } else {
        // A remote "~" stays as typed, since `home` is the local one and says nothing of the home
        // on the other host.
        const std::string path = remote ? std::string(text) : expandTilde(text, home);
        if (path.back() == '/') {
            q.folder = path;
        } else {
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) {
                q.filter = path;
            } else {
                q.folder = slash == 0 ? "/" : path.substr(0, slash);
                q.filter = path.substr(slash + 1);
            }
        }
    }
    // A bare word such as "src" has set only the filter by now, so its folder becomes the root.
    if (q.folder.empty()) q.folder = "/";
    return q;
}

// Folders come before files, then an exact name before a partial one, then natural order. An exact
// file name therefore still follows every matching folder.
std::vector<DirectoryCandidate> directoryCandidates(const std::string& folder,
                                                    std::string_view filter,
                                                    const std::vector<DirectoryEntry>& entries,
                                                    std::size_t limit) {
    const FoldedQuery query(filter);
    struct Match {
        // Points into `entries`, which must stay unchanged until the candidates are built.
        const DirectoryEntry* entry;
        bool exact;
    };
    std::vector<Match> matches;
    for (const DirectoryEntry& e : entries)
        if (query.foundIn(e.name)) matches.push_back({&e, !query.empty() && query.equals(e.name)});
    const auto before = [](const Match& a, const Match& b) {
        if (a.entry->isDirectory != b.entry->isDirectory) return a.entry->isDirectory;
        if (a.exact != b.exact) return a.exact;
        return naturalCompare(a.entry->name, b.entry->name) < 0;
    };
    const std::size_t kept = std::min(limit, matches.size());
    // Only the best `kept` matches are put in order; the others are never looked at, which keeps a
    // large folder cheap.
    std::partial_sort(matches.begin(), matches.begin() + std::ptrdiff_t(kept), matches.end(),
                      before);
    std::vector<DirectoryCandidate> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const DirectoryEntry& e = *matches[i].entry;
        std::string path = joined(folder, e.name);
        out.push_back({path, e.name, path, e.isDirectory});
    }
    return out;
}

// With the closing slash, splitDirectoryText reads the text as a folder without a filter, so the
// next completion lists what is inside.
std::string completedDirectoryText(const std::string& path, bool remote, const std::string& home) {
    return (remote ? path : abbreviateTilde(path, home)) + "/";
}

// Hidden names are left out and at most `max` entries are gathered, in the order the system gives
// them. A cancelled listing returns what it has so far, so the caller should check the flag before
// using it.
std::vector<DirectoryEntry> listLocalDirectory(const std::string& folder,
                                               const std::atomic<bool>& cancelled,
                                               std::size_t max) {
    std::vector<DirectoryEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec || cancelled.load(std::memory_order_relaxed))
            return ec ? std::vector<DirectoryEntry>{} : out;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // Has its own error code so that one broken link counts as a plain file instead of ending
        // the listing.
        std::error_code kind;
        // Links to folders count as folders: cd follows them.
        const bool directory = it->is_directory(kind);
        out.push_back({std::move(name), directory && !kind});
        if (out.size() >= max) break;
    }
    return out;
}

// The folder is not among the arguments: listRemoteDirectory sends it through standard input, so
// it needs no shell quoting.
std::vector<std::string> remoteListingArguments(const RemoteHost& host,
                                                const std::string& program) {
    std::vector<std::string> argv{program};
    if (host.port != 22) {
        argv.push_back("-p");
        argv.push_back(std::to_string(host.port));
    }
    // BatchMode makes ssh fail rather than ask for a password nobody could type here, and "--"
    // keeps a host name that starts with a dash from being read as an option.
    for (const char* a : {"-T", "-o", "BatchMode=yes", "-o", "ConnectTimeout=5", "--"})
        argv.push_back(a);
    argv.push_back(host.user ? *host.user + "@" + host.hostname : host.hostname);
    argv.push_back(kRemoteListCommand);
    return argv;
}

// Expects one name per line, with a slash after folders: "src/" gives the folder "src", "notes" a
// file. Empty lines are skipped, and a last line without a break still counts.
std::vector<DirectoryEntry> parseRemoteListing(std::string_view output, std::size_t max) {
    std::vector<DirectoryEntry> out;
    std::size_t start = 0;
    while (start < output.size() && out.size() < max) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        if (line.back() == '/')
            out.push_back({std::string(line.substr(0, line.size() - 1)), true});
        else
            out.push_back({std::string(line), false});
    }
    return out;
}

std::vector<DirectoryEntry> listRemoteDirectory(const std::string& folder, const RemoteHost& host,
                                                const std::atomic<bool>& cancelled,
                                                std::chrono::milliseconds limit,
                                                const std::string& program) {
    // The folder travels as one line: a line break or control character in
    // it would start a second command line.
    if (hasControlCharacters(folder)) return {};
    // One deadline serves both the reading loop and the final wait, so a slow listing leaves less
    // time for the exit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    posix::PipedChildRequest request;
    request.argv = remoteListingArguments(host, program);
    request.pipe_stderr = false;
    Result<posix::PipedChild> started = posix::spawn_piped(request);
    if (!started.ok()) return {};
    posix::PipedChild& child = *started;
    writeAll(child.in().get(), folder + "\n");
    // Closing the input shows the remote side that nothing follows the folder's line.
    child.in().reset();

    // Bounded like the entries: names of at most 255 bytes and their "/".
    constexpr std::size_t kMaxOutput = kMaxListedEntries * 258;
    std::string output;
    char buffer[16384];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked before each poll and read, so a child that keeps sending output cannot outlast
        // the deadline.
        if (left.count() <= 0 || cancelled.load()) {
            child.kill_group();
            (void)child.wait_within(std::chrono::milliseconds(0));
            return {};
        }
        // Short slices so that a cancellation is seen soon.
        pollfd p{child.out().get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 50)));
        if (ready < 0 && errno != EINTR) break;
        // A timeout or an interrupted poll goes back to the deadline and cancellation checks.
        if (ready <= 0) continue;
        const ssize_t n = ::read(child.out().get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output past the bound is still read but dropped; if reading stopped, the child could
        // block on a full pipe and never exit.
        if (output.size() < kMaxOutput) output.append(buffer, std::size_t(n));
    }
    child.out().reset();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline may have passed since the last check, so the wait is never given a negative
    // time.
    Result<posix::PipedChild::Ended> ended =
        child.wait_within(std::max(left, std::chrono::milliseconds(0)));
    // Output counts only after a successful exit, so a connection lost midway does not pass for a
    // complete listing.
    if (!ended.ok() || ended->timed_out || !ended->status.success()) return {};
    return parseRemoteListing(output);
}

}  // namespace app
