/*
 * Decodes the command-line tool's JSON report on coding agents and judges whether the integration
 * is complete. Decoding is all or nothing, so skillIntegrated() is not handed a partial list; the
 * empty list of a failed decode makes it answer false.
 */
#include "app/core/settings/skill_agents.h"

#include "support/json/parser.h"

namespace app {

Program SkillAgent::program() const {
    if (agent == "claude") return Program(Program::Kind::claude);
    if (agent == "codex") return Program(Program::Kind::codex);
    if (agent == "pi") return Program(Program::Kind::pi);
    return Program::tool(agent);
}

std::vector<SkillAgent> decodeSkillAgents(std::string_view output) {
    Result<json::Value> parsed = json::parse(output);
    if (!parsed.ok() || !parsed->is_array()) return {};
    std::vector<SkillAgent> agents;
    for (const json::Value& entry : parsed->as_array()) {
        // Drops the entries gathered so far as well, since a shortened list could pass
        // skillIntegrated() with the faulty entry unseen.
        if (!entry.is_object()) return {};
        const json::Object& fields = entry.as_object();
        const json::Value* agent = fields.find("agent");
        const json::Value* name = fields.find("name");
        const json::Value* found = fields.find("found");
        const json::Value* skill = fields.find("skill");
        const json::Value* hooks = fields.find("hooks");
        // Each null check comes before the type check that dereferences the same pointer.
        if (!agent || !agent->is_string() || !name || !name->is_string() || !found ||
            !found->is_bool() || !skill || !skill->is_string() || !hooks || !hooks->is_string())
            return {};
        agents.push_back({agent->as_string(), name->as_string(), found->as_bool(),
                          skill->as_string(), hooks->as_string()});
    }
    return agents;
}

bool skillIntegrated(const std::vector<SkillAgent>& agents) {
    // Stays false when no agent is found, so an empty list does not count as integrated.
    bool any = false;
    for (const SkillAgent& a : agents) {
        if (!a.found) continue;
        any = true;
        // Only hooks may be "unsupported"; the skill has no such exception.
        if (a.skill != "current" || (a.hooks != "current" && a.hooks != "unsupported"))
            return false;
    }
    return any;
}

}  // namespace app
