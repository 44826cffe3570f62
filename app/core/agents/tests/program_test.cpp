/*
 * Table-driven checks of how a pane's program is worked out from its process name, executable
 * path, argument vector and remote flag, which program stands for a host's remote shell, and what
 * title, icon and badge a program shows. Rows hold the inputs beside the wanted result and a loop
 * compares them, so a new case is one more row.
 */
#include "app/core/agents/program.h"

#include <gtest/gtest.h>

#include "app/core/panes/pane_meta.h"

namespace app {
namespace {

using K = Program::Kind;
using Args = std::optional<std::vector<std::string>>;

// An agent started through a shell is found only in the plain "-c" form: "claude --resume" gives
// claude, while the same program behind "-lc" or after "FOO=1" leaves a shell. Leading blanks and
// separators are skipped, so "  ;gemini|x" gives gemini.
TEST(Program, Detection) {
    const struct {
        // Without a name the argument vector does not count: {"claude"} alone gives a shell, or
        // remoteShell when the pane is remote.
        std::optional<std::string> name;
        std::optional<std::string> executable;
        Args argv;
        bool remote;
        // The answer for a remote pane that runs a plain shell or has no name. A named ssh stays
        // ssh even though this says vm.
        Program remoteShell;
        Program expected;
    } cases[] = {
        {std::nullopt, std::nullopt, Args({"claude"}), false, K::ssh, K::shell},
        {std::nullopt, std::nullopt, Args({"claude"}), true, K::kali, K::kali},
        {"bash", std::nullopt, Args({"bash", "-c", "claude --resume"}), false, K::ssh, K::claude},
        {"bash", std::nullopt, Args({"bash", "-lc", "claude"}), false, K::ssh, K::shell},
        {"sh", std::nullopt, Args({"sh", "-c", "FOO=1 codex"}), false, K::ssh, K::shell},
        {"sh", std::nullopt, Args({"sh", "-c"}), false, K::ssh, K::shell},
        {"zsh", std::nullopt, Args({"zsh", "-c", "  ;gemini|x"}), false, K::ssh, K::gemini},
        {"node", std::nullopt, Args({"node", "/usr/local/lib/node_modules/pi-coding-agent/dist/cli.js"}), false, K::ssh, K::pi},
        {"node", std::nullopt, Args({"node", "server.js"}), false, K::ssh, Program::tool("node")},
        {"node", "/opt/codex/bin/node", Args({"node"}), false, K::ssh, K::codex},
        {"Python3", std::nullopt, std::nullopt, false, K::ssh, Program::tool("python3")},
        {"emacs-29.1", std::nullopt, std::nullopt, false, K::ssh, K::emacs},
        {"ssh", std::nullopt, std::nullopt, true, K::vm, K::ssh},
        {"vim", std::nullopt, std::nullopt, false, K::ssh, Program::tool("vim")},
        {"git", std::nullopt, std::nullopt, false, K::ssh, Program::tool("git")},
        {"lazygit", std::nullopt, std::nullopt, false, K::ssh, K::git},
        {"vite", std::nullopt, std::nullopt, false, K::ssh, K::dev},
        {"bin", "/usr/bin/pi", std::nullopt, false, K::ssh, K::pi},
        {"bash", std::nullopt, Args({"-bash"}), true, K::vm, K::vm},
        {"weird", std::nullopt, std::nullopt, false, K::ssh, K::shell},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Program::detect(c.name, c.executable, c.argv, c.remote, c.remoteShell), c.expected)
            << c.name.value_or("(std::nullopt)") << " " << (c.argv && !c.argv->empty() ? c.argv->back() : "");
}

TEST(Program, RemoteShellOfAHost) {
    auto host = [](std::string label, std::string hostname) {
        RemoteHost h;
        h.id = "h";
        h.label = std::move(label);
        h.hostname = std::move(hostname);
        h.port = 22;
        return std::optional<RemoteHost>(h);
    };
    EXPECT_EQ(remoteShell(host("Kali dev", "192.168.64.5")), Program(K::kali));
    EXPECT_EQ(remoteShell(host("box", "192.168.64.5")), Program(K::vm));
    EXPECT_EQ(remoteShell(host("Kali", "10.0.0.2")), Program(K::ssh));
    EXPECT_EQ(remoteShell(std::nullopt), Program(K::ssh));
}

TEST(Program, TitlesIconsAndBadges) {
    // Pins the size of the tool table, so adding or removing a tool means changing this number
    // too.
    EXPECT_EQ(Program::tools().size(), 29u);
    const struct {
        Program program;
        const char* title;
        const char* icon;
        // The name and the colour can each be missing: dev has only a colour, codex only a name.
        ProgramBadge badge;
    } cases[] = {
        {K::claude, "Claude Code", "sparkle", {"claude", 0xD97757}},
        {K::codex, "Codex", "circle.hexagongrid", {"openai", std::nullopt}},
        {K::kali, "Kali Linux", "desktopcomputer", {"kalilinux", 0x557C94}},
        {K::dev, "Dev server", "hexagon", {std::nullopt, 0x54575F}},
        {K::shell, "Shell", "terminal", {"terminal", std::nullopt}},
        {Program::tool("python3"), "Python", "terminal", {"python", 0x3776AB}},
        {Program::tool("cargo"), "Rust", "terminal", {"rust", std::nullopt}},
        {Program::tool("unlisted"), "unlisted", "terminal", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.program.title(), c.title);
        EXPECT_EQ(c.program.icon(), c.icon);
        EXPECT_EQ(c.program.badge(), c.badge) << c.title;
    }
    // Equality must take in the tool's name, since both values come from Program::tool.
    EXPECT_NE(Program::tool("vim"), Program::tool("nvim"));
}

}  // namespace
}  // namespace app
