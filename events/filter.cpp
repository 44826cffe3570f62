/*
 * Reads subscription filters from JSON and tests events against them. read_filter() fills the
 * optional members, with read_category() accepting two spellings of a category; matches() then
 * rejects on the first limit that fails and leaves the name test until last. A filter with nothing
 * set matches every event.
 */
#include "events/filter.h"

#include <algorithm>

#include "support/json/json.h"

namespace events {
namespace {

// Built on the first call and shared by later ones; both forms accepted by read_category() look
// names up here.
const json::Variants<Category>& category_names() {
    static const json::Variants<Category> names{{{"session", Category::Session},
                                                 {"terminal", Category::Terminal},
                                                 {"server", Category::Server}},
                                                "string or map"};
    return names;
}

// Must equal the prefix that Event::name() puts in front of terminal kinds.
constexpr std::string_view kTerminalKindPrefix = "terminal.";

// Gives the kind without a prefix, so "bell" and not "terminal.bell".
std::string_view kind_name(const Event& event) {
    switch (event.category()) {
        case Category::Session:
            return std::get<Event::OfSession>(event.family).event.json_name();
        case Category::Terminal:
            return std::get<Event::OfTerminal>(event.family).event.json_name();
        case Category::Server:
            break;
    }
    return std::get<Event::OfServer>(event.family).event.json_name();
}

}  // namespace

bool Filter::matches(const Event& event) const {
    if (session) {
        auto id = event.session_id();
        // An event that concerns no session fails here, so such server events are hidden once
        // `session` is set.
        if (!id || *id != *session) return false;
    }
    if (block) {
        auto id = event.block_id();
        if (!id || *id != *block) return false;
    }
    if (category && event.category() != *category) return false;
    if (!name && !types) return true;
    // Compared piecewise against Event::name() so that the forwarder's test
    // of every envelope builds no string.
    const bool is_terminal = event.category() == Category::Terminal;
    const std::string_view kind = kind_name(event);
    auto is_name = [&](std::string_view candidate) {
        if (is_terminal) {
            // For a bell event, "terminal.bell" is cut to "bell" and matches, while a bare "bell"
            // is refused.
            if (!candidate.starts_with(kTerminalKindPrefix)) return false;
            candidate.remove_prefix(kTerminalKindPrefix.size());
        }
        return candidate == kind;
    };
    if (name && is_name(*name)) return true;
    return types && std::any_of(types->begin(), types->end(), is_name);
}

Result<Category> read_category(const json::Value& value) {
    if (!value.is_object()) return category_names().read(value);
    // The externally tagged form of a unit variant: exactly one key, naming
    // the category, whose value is null or an empty object.
    const json::Object& object = value.as_object();
    if (object.size() != 1) {
        return json::locate(json::invalid_value(value, "map with a single key"), value);
    }
    // The size check above guarantees that this first member exists.
    const json::Member& member = object.members().front();
    auto category = category_names().read(json::Value(member.key));
    if (!category.ok()) return json::locate(category.error(), value);
    const json::Value& unit = member.value;
    if (!unit.is_null() && !(unit.is_object() && unit.as_object().empty())) {
        return json::invalid_type(unit, "unit variant");
    }
    return category;
}

Result<Filter> read_filter(const json::Value& value) {
    Filter filter;
    json::StructReader r("Filter");
    r.deny_unknown();
    r.optional("session", filter.session);
    r.optional("block", filter.block);
    r.optional("category", filter.category, read_category);
    r.optional("name", filter.name);
    r.optional("types", filter.types);
    // The calls above only declare the keys and their targets; reading happens here, and an error
    // leaves the function at once.
    ORVANE_TRY(r.read(value));
    return filter;
}

}  // namespace events
