/*
 * Checks an action request against one table of actions and turns it into a typed ClientAction.
 * The same table is published as the JSON catalog, so what is advertised and what is accepted come
 * from one place. Parsing finds the action, rejects arguments it does not take, checks the values,
 * and only then builds the result. Both the table and the catalog are built once, on first use,
 * and handed out by reference.
 */
#include "app/core/agents/client_action.h"

#include <algorithm>
#include <map>
#include <vector>

#include "app/core/server/phone_activity.h"

namespace app {
namespace {

// Longest string argument, in user-perceived characters.
constexpr std::size_t kMaxArgumentCharacters = 4096;

struct Arg {
    const char* name;
    const char* type;  // "string" or "boolean"
    // parse() dereferences the required arguments without a further test, so making one optional
    // here means changing its branch there as well.
    bool required;
    const char* help;
};

struct Spec {
    const char* name;
    const char* title;
    std::vector<Arg> args;
};

// A new action needs an entry here and a branch of its own in parse(). The type words matter too:
// parse() reads "string" arguments as text and "boolean" ones as truth values, and a mismatch
// would make std::get throw.
const std::vector<Spec>& specs() {
    static const std::vector<Spec> table{
        {"workspace.select",
         "Show a workspace",
         {{"workspace", "string", true, "Workspace id, label or position"}}},
        {"tab.select",
         "Select a tab in the workspace in view",
         {{"tab", "string", true, "Tab position (1 is first) or id"}}},
        {"pane.focus",
         "Focus a pane, showing its workspace and tab",
         {{"pane", "string", true, "Pane id, like t7"}}},
        {"pane.zoom",
         "Zoom a pane, or unzoom it",
         {{"pane", "string", false, "Pane id; the focused pane if left out"},
          {"enabled", "boolean", false, "true zooms, false unzooms; toggles if left out"}}},
        {"preview.open",
         "Open a file in the preview",
         {{"path", "string", true, "Absolute path of the file"},
          {"pane", "string", false,
           "Pane the preview opens beside; the focused pane if left out"}}},
        {"sidebar.toggle", "Show or hide the sidebar", {}},
        {"font.bigger", "Make the terminal font bigger", {}},
        {"font.smaller", "Make the terminal font smaller", {}},
        {"font.reset", "Reset the terminal font size", {}},
    };
    return table;
}

// The limit counts characters while the sizes compared are those of the strings, so text with
// multi-byte characters is not cut short of its allowance.
bool withinLength(const std::string& text) {
    // Cutting at the limit leaves a longer text shorter.
    return firstCharacters(text, kMaxArgumentCharacters).size() == text.size();
}

using Accepted = std::variant<std::monostate, std::string, bool>;

Result<Accepted> accept(const Arg& arg, const JSONValue& value) {
    // Copied into a std::string so that the comparison is of the text; two char pointers would
    // compare by address.
    const std::string kind = arg.type;
    if (kind == "boolean") {
        if (const bool* b = value.boolValue()) return Accepted(*b);
        // Accepts the words as well as a real boolean, in exactly this spelling: "false" passes,
        // "False" and the number 0 do not.
        if (const std::string* s = value.string()) {
            if (*s == "true") return Accepted(true);
            if (*s == "false") return Accepted(false);
        }
        return fail(std::string(arg.name) + " must be true or false");
    }
    const std::string* s = value.string();
    // parse() depends on the refusal of empty text when it looks at the first character of a path.
    if (!s || s->empty() || !withinLength(*s))
        return fail(std::string(arg.name) + " must be a non-empty string");
    return Accepted(*s);
}

}  // namespace

const JSONValue::Array& ClientAction::catalog() {
    // The lambda runs once, at the first call, and later calls return the same array.
    static const JSONValue::Array entries = [] {
        JSONValue::Array out;
        for (const Spec& spec : specs()) {
            // Filled key by key: GCC's uninitialised-use analysis misreads
            // the variant moves of a braced list here.
            JSONValue::Array args;
            for (const Arg& a : spec.args) {
                JSONValue::Object arg;
                arg["name"] = JSONValue(std::string(a.name));
                arg["type"] = JSONValue(std::string(a.type));
                arg["required"] = JSONValue(a.required);
                arg["description"] = JSONValue(std::string(a.help));
                args.emplace_back(std::move(arg));
            }
            JSONValue::Object entry;
            entry["name"] = JSONValue(std::string(spec.name));
            entry["title"] = JSONValue(std::string(spec.title));
            // Set even when the action takes no arguments, so "sidebar.toggle" has an empty array
            // rather than a missing key.
            entry["args"] = JSONValue(std::move(args));
            out.emplace_back(std::move(entry));
        }
        return out;
    }();
    return entries;
}

Result<ClientAction> ClientAction::parse(const std::string& action, const JSONValue::Object& args) {
    const auto& table = specs();
    const auto spec =
        std::find_if(table.begin(), table.end(), [&](const Spec& s) { return action == s.name; });
    if (spec == table.end()) return fail("unknown action " + action);

    // The map's keys come sorted, so the first stranger is the alphabetically first.
    for (const auto& entry : args) {
        const std::string& key = entry.first;
        const bool known = std::any_of(spec->args.begin(), spec->args.end(),
                                       [&](const Arg& a) { return key == a.name; });
        if (!known) return fail(action + " takes no argument " + key);
    }

    std::map<std::string, Accepted> given;
    for (const Arg& arg : spec->args) {
        auto it = args.find(arg.name);
        if (it == args.end()) {
            if (arg.required) return fail(action + " needs " + arg.name);
            // An optional argument left out gets no entry, which the two readers below turn into
            // none. That keeps "not given" apart from false: for "pane.zoom" none means toggle and
            // false means unzoom.
            continue;
        }
        Result<Accepted> value = accept(arg, it->second);
        if (!value.ok()) return value.error();
        // The index operator first creates an empty value, which std::monostate provides, and the
        // assignment replaces it at once. No empty value is left for the readers.
        given[arg.name] = std::move(*value);
    }
    const auto text = [&](const char* name) -> std::optional<std::string> {
        auto it = given.find(name);
        return it == given.end() ? std::nullopt
                                 : std::optional<std::string>(std::get<std::string>(it->second));
    };
    const auto truth = [&](const char* name) -> std::optional<bool> {
        auto it = given.find(name);
        return it == given.end() ? std::nullopt : std::optional<bool>(std::get<bool>(it->second));
    };

    // The star is sound only because "workspace" is required, and the loop above has already
    // returned an error if it was absent. Optional arguments are passed on as optionals instead.
    if (action == "workspace.select") return ClientAction{SelectWorkspace{*text("workspace")}};
    if (action == "tab.select") return ClientAction{SelectTab{*text("tab")}};
    if (action == "pane.focus") return ClientAction{FocusPane{*text("pane")}};
    if (action == "pane.zoom") return ClientAction{ZoomPane{text("pane"), truth("enabled")}};
    if (action == "preview.open") {
        std::string path = *text("path");
        // Only the form is checked: "notes.txt" fails and "/tmp/notes.txt" passes, whether or not
        // the file exists.
        if (path.front() != '/') return fail("path must be absolute");
        return ClientAction{OpenPreview{std::move(path), text("pane")}};
    }
    if (action == "sidebar.toggle") return ClientAction{ToggleSidebar{}};
    // The number is a step, not a size; none stands for a reset, the form steppedFontSize takes as
    // well.
    if (action == "font.bigger") return ClientAction{Font{1.0}};
    if (action == "font.smaller") return ClientAction{Font{-1.0}};
    // Only "font.reset" is left, since the name was found in the table and the others have
    // returned. A table entry without a branch above would end up here and reset the font.
    return ClientAction{Font{std::nullopt}};
}

}  // namespace app
