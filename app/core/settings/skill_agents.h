// The coding agents the command-line tool reports ("orvane --json skill
// status"): one JSON array of objects with the keys agent, name, found,
// skill and hooks. The Integrations pane shows the found ones and whether
// the Orvane skill and hooks are in place for all of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/agents/program.h"

namespace app {

struct SkillAgent {
    std::string agent;
    std::string name;
    bool found = false;
    std::string skill;
    std::string hooks;

    // "claude", "codex" and "pi" are the agents of the same names (exact
    // case); anything else is a tool named by the identifier.
    Program program() const;
    friend bool operator==(const SkillAgent&, const SkillAgent&) = default;
};

// The whole list, or none at all: text that is no JSON array, or an entry
// lacking one of the five keys or holding one of the wrong type, gives an
// empty list. Other keys are ignored.
std::vector<SkillAgent> decodeSkillAgents(std::string_view output);

// Every found agent has the skill "current" and the hooks "current" or
// "unsupported"; false when none is found.
bool skillIntegrated(const std::vector<SkillAgent>& agents);

}  // namespace app
