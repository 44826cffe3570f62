/*
 * Switches the daemon's service on a far host on or off through ssh, installing this build there
 * first if needed. service() runs a script that either hands over to the far daemon or answers
 * with a marker and the platform. On the marker it picks a matching binary, has upload() send it,
 * and runs the same script again. The upload and service scripts build the same path from the
 * build id, so a change to that layout must be made in both.
 */
#include "daemon/remote/remote_install.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "daemon/remote/remote_build.h"
#include "daemon/remote/remote_frames.h"
#include "daemon/remote/ssh_client.h"
#include "support/json/utf8.h"
#include "support/posix/files.h"
#include "support/posix/subprocess.h"
#include "support/white_space.h"

extern char** environ;

namespace remote {
namespace {

// Must match the text that service_script() echoes.
constexpr std::string_view kServiceNeedMarker = "orvane-need ";
constexpr std::string_view kInstallFailed = "Installing the Orvane daemon on the host failed";

// Writes the whole file to ssh's input, giving up at the deadline.
bool feed(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        // At most 64 KiB goes out per round, and the deadline is looked at again before the next.
        const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 65536));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string decoded(std::string_view bytes) {
    return json::is_valid_utf8(bytes) ? std::string(bytes) : json::lossy_utf8(bytes);
}

std::string last_error_line(std::string_view err) {
    std::string_view found;
    std::size_t start = 0;
    // For "a\nb\n" the lines seen are "a", "b" and an empty one; blank lines do not replace the
    // last find, so the result is "b".
    while (start <= err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string_view::npos) end = err.size();
        std::string_view line = support::trim_white_space(err.substr(start, end - start));
        if (!line.empty()) found = line;
        start = end + 1;
    }
    return found.empty() ? std::string("no error output") : std::string(found);
}

std::vector<std::string> environment_without_socket() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The "=" is part of the test, so a variable whose name merely begins the same way is
        // kept.
        if (std::string_view(*entry).starts_with("ORVANE_SOCKET=")) continue;
        env.emplace_back(*entry);
    }
    return env;
}

}  // namespace

// The copy is written under a name holding the far shell's process id, so that uploads running at
// once do not write into each other's file.
std::string upload_script(std::string_view build_id, std::uint64_t size, std::uint32_t cksum) {
    std::string script = "d=\"$HOME/.orvane/";
    script += build_id;
    // The copy is removed on every failure, a hang-up of the session included.
    script +=
        "\"; t=\"$d/orvane-daemon.tmp.$$\"; c() { rm -f \"$t\"; exit 1; }; trap c HUP INT TERM "
        "PIPE; "
        "mkdir -p -m 700 \"$d\" || exit 1; "
        "cat > \"$t\" || c; set -- $(cksum < \"$t\"); [ \"$1\" = ";
    // Reading from standard input, cksum prints the sum and then the byte count with no file name,
    // so "set --" leaves the sum in $1 and the size in $2.
    script += std::to_string(cksum);
    script += " ] && [ \"$2\" = ";
    script += std::to_string(size);
    // The mode is set before the move, and the move stays within one directory, so the final name
    // shows up only with a complete, executable file.
    script += " ] && chmod 755 \"$t\" && mv -f \"$t\" \"$d/orvane-daemon\" || c";
    return script;
}

bool upload(const std::vector<std::string>& destination, std::string_view build_id,
            const std::filesystem::path& local) {
    const auto bytes = posix::read_file(local);
    if (!bytes) return false;
    // Size and checksum come from the very bytes sent below, not from a second look at the file.
    auto started = ssh(destination, upload_script(build_id, bytes->size(), posix_cksum(*bytes)),
                       /*pipe_stderr=*/false);
    if (!started) return false;
    posix::PipedChild child = std::move(*started);
    // Sending and waiting for the far script share this one limit.
    const auto deadline = std::chrono::steady_clock::now() + kUploadLimit;
    const bool fed = feed(child.in().get(), *bytes, deadline);
    // End of input is what lets the far cat finish; with the pipe still open the script would go
    // on waiting.
    child.in().reset();
    // The far shell prints nothing; ssh's output is read only so it never blocks.
    child.out().reset();
    if (!fed) {
        child.kill_group();
        (void)child.process().wait();
        return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Sending may have used up the time, leaving zero or less, so the wait gets at least one
    // millisecond.
    auto ended = child.wait_within(std::max(left, std::chrono::milliseconds(1)));
    return ended && !ended->timed_out && ended->status.success();
}

std::string service_script(std::string_view build_id, bool enable) {
    std::string script = "d=\"$HOME/.orvane/";
    script += build_id;
    // As in the probe, exec keeps the echo from running once the daemon has taken over the shell.
    script += "\"; [ -x \"$d/orvane-daemon\" ] && exec \"$d/orvane-daemon\" ";
    script += enable ? "install-service" : "uninstall-service";
    script += "; echo \"orvane-need $(uname -sm)\"";
    return script;
}

std::string exit_status_text(const posix::ExitStatus& status) {
    if (!status.signaled) return "exit status: " + std::to_string(status.code);
    std::string text = "signal: " + std::to_string(status.signal);
    // The function gives the name without its prefix, so signal 9 reads "signal: 9 (SIGKILL)". For
    // an unknown number it returns null and the name is left out.
    if (const char* name = ::sigabbrev_np(status.signal)) text += std::string(" (SIG") + name + ")";
    if (status.core_dumped) text += " (core dumped)";
    return text;
}

Result<std::string> service(const std::vector<std::string>& destination, bool enable,
                            std::chrono::milliseconds limit) {
    const std::string id = build_id();
    posix::SubprocessRequest request;
    request.argv = ssh_arguments(destination, service_script(id, enable));
    request.env = environment_without_socket();
    // Applies to each run of the script; an upload in between has its own limit.
    request.time_limit = limit;
    request.max_output = 1 << 20;
    // The second round is there for the script run after an install. If that run still answers
    // with the marker, the result is a failure, not a third try.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto ran = posix::run_subprocess(request);
        if (!ran) return fail("cannot run ssh: " + ran.message());
        if (ran->timed_out) {
            // Rounded up, so a limit of 1500 ms is reported as 2 s.
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
            return fail("SSH to the host timed out after " + std::to_string(seconds) + " s");
        }
        const std::string output = decoded(ran->out);
        const std::string_view text = support::trim_white_space(output);
        // Tested before the exit status, because the echo itself succeeds and the marker would
        // otherwise be returned as the service's answer.
        if (text.starts_with(kServiceNeedMarker)) {
            const std::string answer(text.substr(kServiceNeedMarker.size()));
            const auto local = binary_for(answer);
            if (!local) return fail("No Orvane daemon build for " + answer);
            if (!upload(destination, id, *local) || attempt == 2)
                return fail(std::string(kInstallFailed));
            continue;
        }
        if (ran->status.success()) return std::string(text);
        // What the far side printed goes first; ssh's exit status and last error line serve only
        // when it printed nothing.
        if (!text.empty()) return fail(std::string(text));
        return fail("SSH to the host failed (" + exit_status_text(ran->status) +
                    "): " + last_error_line(decoded(ran->err)));
    }
    return fail(std::string(kInstallFailed));
}

}  // namespace remote
