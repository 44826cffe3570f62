/*
 * Chooses how a status record looks, through fixed tables and small pure functions. An app name is
 * normalised before agentProgram() looks it up, so spelling variants share a logo;
 * fallbackSymbol() serves records whose app has none. The tables are built on first use and not
 * changed afterwards.
 */
#include "app/core/agents/status_glyphs.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/core/finding/natural_order.h"
#include "app/core/config/utf8_scalars.h"

namespace app {

std::optional<Rgba> statusDotColour(std::string_view state) {
    static const std::map<std::string, Rgba, std::less<>> colours{
        {"working", {0.95, 0.74, 0.36, 1}}, {"blocked", {0.93, 0.52, 0.60, 1}}, {"error", {0.93, 0.52, 0.60, 1}},
        {"done", {0.50, 0.78, 0.56, 1}},    {"idle", {0.57, 0.65, 0.68, 1}},
    };
    // The match is exact, so "Working" has no colour. The map's std::less<> lets a string_view be
    // looked up without building a string.
    auto it = colours.find(state);
    return it == colours.end() ? std::nullopt : std::optional<Rgba>(it->second);
}

std::string normalisedAppName(std::string_view app) {
    std::string out;
    // The callback returns false throughout so that the scan runs to the end of the text.
    // Malformed input, seen as a negative value, is dropped, as are spaces and punctuation:
    // "GitHub Copilot" becomes "githubcopilot".
    anyUtf8Scalar(app, [&out](UChar32 c) {
        if (c < 0) return false;
        c = u_tolower(c);
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return false;
        // Four bytes hold the longest UTF-8 sequence.
        char buffer[4];
        std::int32_t n = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), n, 4, c, error);
        if (!error) out.append(buffer, static_cast<std::size_t>(n));
        return false;
    });
    return out;
}

std::optional<Program> agentProgram(const std::optional<std::string>& app) {
    if (!app) return std::nullopt;
    using K = Program::Kind;
    static const std::map<std::string, Program, std::less<>> logos{
        {"claude", Program(K::claude)},      {"anthropic", Program(K::claude)},
        {"codex", Program(K::codex)},        {"gemini", Program(K::gemini)},
        {"pi", Program(K::pi)},              {"doom", Program(K::emacs)},
        {"emacs", Program(K::emacs)},        {"doomemacs", Program(K::emacs)},
        {"terminal", Program(K::shell)},     {"shell", Program(K::shell)},
        {"zsh", Program(K::shell)},          {"bash", Program(K::shell)},
        {"fish", Program(K::shell)},         {"github", Program::tool("gh")},
        {"copilot", Program::tool("copilot")}, {"githubcopilot", Program::tool("copilot")},
    };
    // The whole normalised name must equal a key: "Doom Emacs" finds "doomemacs", but a name that
    // merely contains a key finds nothing.
    auto it = logos.find(normalisedAppName(*app));
    return it == logos.end() ? std::nullopt : std::optional<Program>(it->second);
}

std::string_view fallbackSymbol(const ProgramStatus& record) {
    // Only the kind is lower-cased, and only its ASCII letters; the state is compared as received.
    std::string kind;
    if (record.kind)
        for (char c : *record.kind) kind += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (kind == "permission") return "hand.raised.fill";
    if (kind == "build") return "hammer.fill";
    if (kind == "test") return "checklist";
    if (record.state == "blocked" || record.state == "error") return "exclamationmark";
    return "gearshape.fill";
}

StatusDotGeometry statusDotGeometry(double size) {
    // The diameter has a floor of 6 but the overhang does not: size 12 gives 6 (not 4.56) and
    // 0.96, size 20 gives 7.6 and 1.6.
    return StatusDotGeometry{std::max(0.38 * size, 6.0), 0.08 * size};
}

std::string statusTooltip(const StatusItem& item, const std::string& fallback) {
    std::string out = item.label(fallback) + ": " + item.stateLabel();
    if (item.record.msg) out += " \u2014 " + *item.record.msg;
    return out;
}

std::string statusRowTooltip(const StatusItem& item) {
    return item.record.msg ? *item.record.msg : item.stateLabel();
}

std::vector<StatusItem> statusItems(const PaneMeta& meta) {
    std::vector<StatusItem> items;
    for (const auto& [id, record] : meta.statuses) items.push_back(StatusItem{id, record});
    // Ids that compare as equal, such as "a" and "A", keep the order they had in meta.statuses.
    std::stable_sort(items.begin(), items.end(),
                     [](const StatusItem& a, const StatusItem& b) { return naturalCompare(a.id, b.id) < 0; });
    return items;
}

}  // namespace app
