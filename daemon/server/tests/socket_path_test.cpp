/*
 * Runs a table of command lines, environment values and home directories through socket_path and
 * compares the path that comes back. The sources rank argument, then environment, then home, and a
 * row sets several at once to show which one wins.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "daemon/server/socket_path.h"

namespace startup {
namespace {

struct Case {
    const char* name;
    // A `--socket` counts only with a word after it, even one that looks like an option; as the
    // last word it falls through to the next source.
    std::vector<std::string> args;  // after the program name
    // Unset and empty differ: nullopt falls through to home, while "" is itself the result.
    std::optional<std::string> env_socket;
    // Unset and empty agree here: both give a relative path, without a leading slash.
    std::optional<std::string> home;
    std::string expected;
};

TEST(SocketPath, ResolutionOrder) {
    const std::vector<Case> cases = {
        {"home default", {}, std::nullopt, "/home/u", "/home/u/.orvane/daemon.sock"},
        {"home with trailing slash", {}, std::nullopt, "/home/u/", "/home/u/.orvane/daemon.sock"},
        {"home unset", {}, std::nullopt, std::nullopt, ".orvane/daemon.sock"},
        {"home empty", {}, std::nullopt, "", ".orvane/daemon.sock"},
        {"environment beats home", {}, "/run/o.sock", "/home/u", "/run/o.sock"},
        {"empty environment value is used", {}, "", "/home/u", ""},
        {"argument beats environment",
         {"--socket", "/a.sock"},
         "/run/o.sock",
         "/home/u",
         "/a.sock"},
        {"first --socket wins", {"--socket", "/a", "--socket", "/b"}, std::nullopt, "/h", "/a"},
        {"value taken verbatim",
         {"--socket", "--exit-when-idle"},
         std::nullopt,
         "/h",
         "--exit-when-idle"},
        {"anywhere on the line",
         {"bridge", "x", "--socket", "rel.sock"},
         std::nullopt,
         "/h",
         "rel.sock"},
        {"last --socket ignored", {"--exit-when-idle", "--socket"}, "/env.sock", "/h", "/env.sock"},
        {"last --socket falls to home", {"--socket"}, std::nullopt, "/h", "/h/.orvane/daemon.sock"},
        {"no equals form", {"--socket=/a.sock"}, std::nullopt, "/h", "/h/.orvane/daemon.sock"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, so the name tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(socket_path(c.args, c.env_socket, c.home), c.expected) << c.name;
}

}  // namespace
}  // namespace startup
