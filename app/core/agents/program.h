// Which program runs in a pane, from the foreground process the daemon
// reports, and how each program is shown (title, icon, badge).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct ProgramBadge {
    std::optional<std::string> glyph;  // brand image in the "brands" resources
    std::optional<std::uint32_t> color;  // 0xRRGGBB
    friend bool operator==(const ProgramBadge&, const ProgramBadge&) = default;
};

struct ToolRow {
    std::string title;
    std::string glyph;
    std::optional<std::uint32_t> color;
};

class Program {
  public:
    enum class Kind : std::uint8_t { claude, codex, gemini, pi, emacs, git, dev, ssh, vm, kali, shell, tool };

    Program(Kind kind = Kind::shell) : kind_(kind) {}
    static Program tool(std::string name) { return Program(Kind::tool, std::move(name)); }

    Kind kind() const { return kind_; }
    // The lower-cased process name of a tool; empty for other kinds.
    const std::string& toolName() const { return tool_; }

    std::string title() const;
    std::string icon() const;
    ProgramBadge badge() const;

    // Agents are recognised in any candidate (process name, executable, the
    // command words), so an agent started through `sh -c` or `node script`
    // shows as the agent; the other tests look at the process name only.
    static Program detect(const std::optional<std::string>& name,
                          const std::optional<std::string>& executable,
                          const std::optional<std::vector<std::string>>& argv, bool remote,
                          Program remoteShell);

    // Lower-cased process name to its row; built once.
    static const std::map<std::string, ToolRow>& tools();

    friend bool operator==(const Program&, const Program&) = default;

  private:
    Program(Kind kind, std::string tool) : kind_(kind), tool_(std::move(tool)) {}

    Kind kind_;
    std::string tool_;
};

}  // namespace app
