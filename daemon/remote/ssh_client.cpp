/*
 * Builds and starts the ssh command for a script on a far host. The script is quoted into a single
 * argument placed after the destination, and the child gets a filtered copy of this process's
 * environment.
 */
#include "daemon/remote/ssh_client.h"

#include <cstdlib>
#include <cstring>

#include "support/json/utf8.h"

extern char** environ;

namespace remote {

std::string ssh_program() {
    const char* chosen = std::getenv("ORVANE_SSH");
    if (chosen && json::is_valid_utf8(chosen)) return chosen;
    return "/usr/bin/ssh";
}

std::vector<std::string> ssh_arguments(const std::vector<std::string>& destination,
                                       const std::string& script) {
    std::vector<std::string> args = {ssh_program(),        "-T", "-o", "BatchMode=yes",
                                     "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=15",
                                     "-o", "ServerAliveCountMax=3"};
    // ssh keeps the first value it gets for an option, so the settings above win over the same
    // ones in the destination.
    args.insert(args.end(), destination.begin(), destination.end());
    // The far login shell reads the command as one word for sh: the script
    // goes in single quotes, each of its own quotes closed, escaped, reopened.
    std::string command = "sh -c '";
    // For example, echo 'a' becomes 'echo '\''a'\'''.
    for (char c : script) {
        if (c == '\'')
            command += "'\\''";
        else
            command += c;
    }
    command += '\'';
    args.push_back(std::move(command));
    return args;
}

Result<posix::PipedChild> ssh(const std::vector<std::string>& destination,
                              const std::string& script, bool pipe_stderr) {
    posix::PipedChildRequest request;
    request.argv = ssh_arguments(destination, script);
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // 14 is the length of the prefix with its equals sign, so a longer name such as
        // ORVANE_SOCKET_DIR is kept.
        if (std::strncmp(*entry, "ORVANE_SOCKET=", 14) != 0) env.emplace_back(*entry);
    }
    request.env = std::move(env);
    request.pipe_stderr = pipe_stderr;
    return posix::spawn_piped(request);
}

}  // namespace remote
