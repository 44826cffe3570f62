/*
 * Opens a terminal, which is a program running on a new pseudo-terminal, a block for it in the
 * layout model and the threads that serve it. spawn_at checks the request, opens the
 * pseudo-terminal, chooses the command line, directory and environment, starts the program, adds
 * the block and only then starts the threads. The functions before it supply the shell, the
 * starting directory and the pane's variables. A step that fails returns its error at once and
 * leaves the later ones undone.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "daemon/terminals/pty.h"
#include "support/json/utf8.h"
#include "support/os_error.h"
#include "support/posix/open_file_limit.h"
#include "support/posix/spawn.h"

namespace pty {
namespace {

// Missing, empty and invalid UTF-8 values all count as unset.
bool usable(std::optional<std::string_view> value) {
    return value && !value->empty() && json::is_valid_utf8(*value);
}

// The copy shares its open file description with the original, so the non-blocking mode
// start_threads sets on the reader holds for the writer and the master too. Close-on-exec keeps
// the copy out of programs started later.
Result<posix::Fd> duplicate(const posix::Fd& fd) {
    int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return support::os_error(errno);
    return posix::Fd(copy);
}

Result<std::string> own_executable() {
    std::string path(PATH_MAX, '\0');
    // readlink adds no terminating zero, so the string is cut to the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return support::os_error(errno);
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace

// The user's passwd entry comes before SHELL; an empty or invalid UTF-8 value in either is passed
// over.
std::string default_shell() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_shell) {
        std::string_view shell = found->pw_shell;
        if (!shell.empty() && json::is_valid_utf8(shell)) return std::string(shell);
    }
    const char* env = std::getenv("SHELL");
    if (env && *env && json::is_valid_utf8(env)) return env;
    return "/bin/zsh";
}

// With home "/home/u", "~/src" becomes "/home/u/src", while "~bob" is looked up as it stands. A
// path that is not an existing directory falls back to home, so the result is empty when home is
// missing too.
std::optional<std::string> start_dir(const std::optional<std::string>& requested,
                                     const std::optional<std::string>& home) {
    if (requested && !requested->empty()) {
        std::string candidate = *requested;
        if (candidate[0] == '~' && home && (candidate.size() == 1 || candidate[1] == '/')) {
            candidate = *home + candidate.substr(1);
        }
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return candidate;
    }
    return home;
}

bool wants_default_lang(const posix::Environment& daemon) {
    return !usable(daemon.get("LC_ALL")) && !usable(daemon.get("LC_CTYPE")) &&
           !usable(daemon.get("LANG"));
}

void set_pane_environment(posix::Environment& env, const std::string& session,
                          const std::string& terminal) {
    const bool lang = wants_default_lang(env);
    env.set("TERM", "xterm-256color");
    env.set("COLORTERM", "truecolor");
    env.set("TERM_PROGRAM", "Orvane");
    if (lang) env.set("LANG", "en_US.UTF-8");
    env.set("ORVANE_SESSION", session);
    env.set("ORVANE_PANE", terminal);
    env.set("ORVANE_BLOCK", terminal);
    // ORVANE_SOCKET, when the daemon has it, is inherited as it is.
}

Result<std::string> Terminals::spawn_at(const SpawnOptions& options) {
    // Held until the function returns, so the target checked below and the block added later
    // belong to one turn under this lock.
    std::lock_guard layout(layout_lock_);
    if (options.cols == 0 || options.rows == 0) {
        return fail("terminal dimensions must be positive");
    }
    if (options.command && (options.command->empty() || options.command->front().empty())) {
        return fail("command must not be empty");
    }
    ORVANE_TRY(dispatcher_.validate_target(options.session, options.split));

    // The number is used up even when a later step fails, so ids can have gaps but do not repeat
    // within this object.
    const std::string id = "t" + std::to_string(next_id_.fetch_add(1));

    auto pair = posix::open_pty({options.cols, options.rows});
    if (!pair) return pair.error();
    auto reader = duplicate(pair->master);
    if (!reader) return reader.error();
    auto writer = duplicate(pair->master);
    if (!writer) return writer.error();

    std::optional<events::RemoteHost> remote;
    {
        auto snapshot = dispatcher_.snapshot();
        auto it = snapshot.sessions.find(options.session);
        if (it != snapshot.sessions.end()) remote = it->second.remote;
    }

    posix::Environment env = posix::Environment::inherited();
    posix::SpawnRequest request;
    std::optional<std::string> local_cwd = options.cwd;
    if (options.command) {
        // An explicit command wins over the remote host: it is started here even when the session
        // has one.
        request.argv = *options.command;
    } else if (remote) {
        auto exe = own_executable();
        if (!exe) return exe.error();
        request.argv = {exe.value(), "remote"};
        for (auto& arg : hosts::ssh_destination(*remote))
            request.argv.push_back(std::move(arg));
        if (options.cwd) {
            // The directory belongs to the remote host, so it travels in the environment; clearing
            // local_cwd makes start_dir choose home for the local client.
            env.set("ORVANE_REMOTE_CWD", *options.cwd);
            local_cwd.reset();
        }
    } else {
        const std::string shell = default_shell();
        request.argv = {shell, "-l"};
        env.set("SHELL", shell);
    }

    std::optional<std::string> home;
    if (auto h = env.get("HOME"); h && json::is_valid_utf8(*h)) home = std::string(*h);
    request.cwd = start_dir(local_cwd, home);

    set_pane_environment(env, options.session, id);
    request.env = env.entries();
    // The program gets the limit the daemon started with, not the raised one.
    request.open_files = posix::original_open_file_limit();

    auto child = posix::spawn_on_pty(request, pair->slave.get());
    if (!child) return child.error();
    // While the daemon held the slave open, reading the master would not report the end of the
    // program's output.
    pair->slave.reset();

    // The block must exist before start_threads, whose threads report events to the dispatcher
    // under this id.
    auto added = dispatcher_.add_block(options.session, id, options.split, options.axis,
                                       options.label, options.parent);
    if (!added) {
        // Closing the terminal hangs the program up; dropping its handle
        // leaves it to the background reaper.
        return added.error();
    }

    auto [input_sender, input_receiver] =
        support::make_bounded_queue<std::string>(kInputQueueCapacity);
    // The killer is taken here because the child itself is moved into the waiting thread below.
    auto term =
        std::make_shared<Term>(std::move(input_sender), std::move(pair->master), child->killer());
    // No thread reads it yet: the first output is written at the size opened with.
    term->replay.resized(options.cols, options.rows);
    start_threads(id, term, std::move(child.value()), std::move(reader.value()),
                  std::move(writer.value()), std::move(input_receiver), options.raw);
    return id;
}

}  // namespace pty
