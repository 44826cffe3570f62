// What one event subscription wants to see. Read from the "filter" member of
// a subscribe request, never written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "events/event.h"
#include "support/json/value.h"
#include "support/result.h"

namespace events {

struct Filter {
    std::optional<std::string> session;  // the event concerns this workspace
    std::optional<std::string> block;    // a terminal event of this pane
    std::optional<Category> category;    // the event is of this family
    std::optional<std::string> name;     // the event's name is this one…
    // …or one of these. Present but empty matches nothing (unless `name`
    // does); absent places no limit.
    std::optional<std::vector<std::string>> types;

    // Applies the tests in order, all exact: workspace, pane, family, then
    // the name (computed only when `name` or `types` is present).
    bool matches(const Event& event) const;

    friend bool operator==(const Filter&, const Filter&) = default;
};

// Reads a filter from a JSON object with the optional keys "session",
// "block", "category", "name" and "types" (null reads as absent). Any other
// key is refused with "unknown field `k`, expected one of …", an unknown
// category with "unknown variant `x`, expected one of `session`, `terminal`,
// `server`", a repeated key with "duplicate field `k`".
Result<Filter> read_filter(const json::Value& value);

// Reads a category: "session", "terminal" or "server", also given as a
// one-key object such as {"terminal": null} or {"terminal": {}}.
Result<Category> read_category(const json::Value& value);

}  // namespace events
