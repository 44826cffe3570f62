/*
 * Works out which program a pane runs and holds the texts, symbols and colours that stand for it.
 * detect() gathers candidate words from the process name, the executable and the command line,
 * looks for agents in all of them, then tests the process name alone for other programs. Ordinary
 * command-line tools share Kind::tool and differ by their name, which title() and badge() look up
 * in the tools() table.
 */
#include "app/core/agents/program.h"

#include <algorithm>
#include <cctype>

#include "app/core/config/config_text.h"

namespace app {
namespace {

// The last path component, as a file path reads: trailing slashes ignored.
std::string lastComponent(const std::string& path) {
    // "/usr/bin/node/" gives "node", while "/" alone stays "/" because the loop keeps the last
    // character.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The first word of a `sh -c` command string: split at blanks and the
// shell's command separators, empty pieces dropped.
std::string firstCommandWord(const std::string& command) {
    // Leading separators are skipped too, so " ; claude --resume" gives "claude"; a command made
    // up only of separators gives an empty word. Quotes have no special meaning here.
    static const std::string separators = " \t\n;&|";
    const std::size_t begin = command.find_first_not_of(separators);
    if (begin == std::string::npos) return "";
    const std::size_t end = command.find_first_of(separators, begin);
    return command.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

// Keys must be lower case, since detect() looks up the lower-cased process name. Several names may
// share one title and glyph, as python and python3 do, yet they remain different Program values
// because the name is part of the comparison.
const std::map<std::string, ToolRow>& Program::tools() {
    static const std::map<std::string, ToolRow> table = {
        {"git", {"Git", "git", 0xF05032}},
        {"node", {"Node.js", "nodedotjs", 0x5FA04E}},
        {"bun", {"Bun", "bun", std::nullopt}},
        {"deno", {"Deno", "deno", std::nullopt}},
        {"npm", {"npm", "npm", 0xCB3837}},
        {"pnpm", {"pnpm", "pnpm", 0xF69220}},
        {"yarn", {"Yarn", "yarn", 0x2C8EBF}},
        {"python", {"Python", "python", 0x3776AB}},
        {"python3", {"Python", "python", 0x3776AB}},
        {"ruby", {"Ruby", "ruby", 0xCC342D}},
        {"irb", {"Ruby", "ruby", 0xCC342D}},
        {"go", {"Go", "go", 0x00ADD8}},
        {"cargo", {"Rust", "rust", std::nullopt}},
        {"rustc", {"Rust", "rust", std::nullopt}},
        {"lua", {"Lua", "lua", 0x2C2D72}},
        {"php", {"PHP", "php", 0x777BB4}},
        {"swift", {"Swift", "swift", 0xF05138}},
        {"kotlin", {"Kotlin", "kotlin", 0x7F52FF}},
        {"docker", {"Docker", "docker", 0x2496ED}},
        {"mysql", {"MySQL", "mysql", 0x4479A1}},
        {"psql", {"PostgreSQL", "postgresql", 0x4169E1}},
        {"redis-cli", {"Redis", "redis", 0xFF4438}},
        {"vim", {"Vim", "vim", 0x019733}},
        {"nvim", {"Neovim", "neovim", 0x57A143}},
        {"hx", {"Helix", "helix", 0x281733}},
        {"htop", {"htop", "htop", 0x009020}},
        {"tmux", {"tmux", "tmux", 0x1BB91F}},
        {"gh", {"GitHub", "github", std::nullopt}},
        {"copilot", {"GitHub Copilot", "githubcopilot", std::nullopt}},
    };
    return table;
}

std::string Program::title() const {
    switch (kind_) {
        case Kind::claude: return "Claude Code";
        case Kind::codex: return "Codex";
        case Kind::gemini: return "Gemini";
        case Kind::pi: return "Pi";
        case Kind::emacs: return "Emacs";
        case Kind::git: return "Git";
        case Kind::dev: return "Dev server";
        case Kind::ssh: return "SSH";
        case Kind::vm: return "VM";
        case Kind::kali: return "Kali Linux";
        case Kind::shell: return "Shell";
        // A tool without a row is shown under its own name, since Program::tool() accepts any
        // name.
        case Kind::tool: {
            auto row = tools().find(tool_);
            return row == tools().end() ? tool_ : row->second.title;
        }
    }
    return "Shell";
}

std::string Program::icon() const {
    switch (kind_) {
        case Kind::claude: return "sparkle";
        case Kind::codex: return "circle.hexagongrid";
        case Kind::gemini: return "sparkles";
        case Kind::pi: return "pi";
        case Kind::emacs: return "text.cursor";
        case Kind::git: return "plusminus";
        case Kind::dev: return "hexagon";
        case Kind::ssh: return "globe";
        case Kind::vm:
        case Kind::kali: return "desktopcomputer";
        // Tools all share the shell's symbol here; badge() is what tells them apart.
        case Kind::shell:
        case Kind::tool: return "terminal";
    }
    return "terminal";
}

ProgramBadge Program::badge() const {
    switch (kind_) {
        case Kind::claude: return {"claude", 0xD97757};
        case Kind::codex: return {"openai", std::nullopt};
        case Kind::gemini: return {"googlegemini", 0x8E75B2};
        case Kind::pi: return {"pi", 0x7394EB};
        case Kind::emacs: return {"gnuemacs", 0x7F5AB6};
        case Kind::git: return {"git", 0xF05032};
        case Kind::dev: return {std::nullopt, 0x54575F};
        case Kind::ssh: return {std::nullopt, 0x487891};
        case Kind::vm: return {std::nullopt, 0x3D61B8};
        case Kind::kali: return {"kalilinux", 0x557C94};
        case Kind::shell: return {"terminal", std::nullopt};
        case Kind::tool: {
            auto row = tools().find(tool_);
            // An empty badge has neither glyph nor colour, so callers must cope with both missing.
            if (row == tools().end()) return {};
            return {row->second.glyph, row->second.color};
        }
    }
    return {};
}

Program Program::detect(const std::optional<std::string>& name,
                        const std::optional<std::string>& executable,
                        const std::optional<std::vector<std::string>>& argv, bool remote,
                        Program remoteShell) {
    // The caller's remoteShell is the only way a result can be of kind vm or kali, as no test
    // below yields them. Without a process name the fallback is returned at once, whatever the
    // executable and arguments say.
    const Program fallback = remote ? remoteShell : Program(Kind::shell);
    if (!name) return fallback;
    const std::string lowerName = asciiLower(*name);
    const std::vector<std::string> args = argv.value_or(std::vector<std::string>{});

    std::vector<std::string> words;
    bool fromShell = false;
    if ((lowerName == "sh" || lowerName == "bash" || lowerName == "zsh" || lowerName == "fish") &&
        !args.empty()) {
        // Only an argument that is exactly "-c" counts, and it needs a command after it; otherwise
        // the shell's own args[0] is used below.
        auto c = std::find(args.begin(), args.end(), "-c");
        if (c != args.end() && c + 1 != args.end()) {
            words = {firstCommandWord(*(c + 1))};
            fromShell = true;
        }
    }
    if (!fromShell) {
        const std::string runtime = args.empty() ? "" : asciiLower(lastComponent(args[0]));
        // For a script runtime the second argument is kept as well, because it can name the agent:
        // "node /opt/codex/main.js" is recognised through the script's path, not through "node".
        if (args.size() >= 2 && (runtime == "node" || runtime == "bun" || runtime == "deno")) {
            words = {args[0], args[1]};
        } else if (!args.empty()) {
            words = {args[0]};
        }
    }

    std::vector<std::string> candidates{lowerName};
    if (executable) candidates.push_back(asciiLower(*executable));
    for (const std::string& w : words) candidates.push_back(asciiLower(w));

    std::string joined;
    // The space between candidates keeps a match from spanning two of them, such as one ending in
    // "clau" followed by one starting with "de". When several agents appear, the order of the
    // tests below decides.
    for (const std::string& c : candidates) joined += (joined.empty() ? "" : " ") + c;
    if (contains(joined, "claude")) return Kind::claude;
    if (contains(joined, "codex")) return Kind::codex;
    if (contains(joined, "gemini")) return Kind::gemini;
    // "pi" is too short for a substring search, which would also hit "pip". The last path
    // component must equal it, so "/usr/local/bin/pi" matches.
    for (const std::string& c : candidates)
        if (lastComponent(c) == "pi" || contains(c, "pi-coding-agent")) return Kind::pi;

    // A prefix test, so "emacsclient" and "emacs-29" match too.
    if (lowerName.rfind("emacs", 0) == 0) return Kind::emacs;
    if (lowerName == "ssh") return Kind::ssh;
    // "git" has a row in the table and so becomes a tool; Kind::git is reached only through
    // "lazygit" below.
    if (tools().count(lowerName)) return Program::tool(lowerName);
    if (lowerName == "lazygit") return Kind::git;
    if (lowerName == "vite") return Kind::dev;
    return fallback;
}

}  // namespace app
