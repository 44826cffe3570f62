// A workspace's tab, with the split tree of its docked panes and the panes
// floating over it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/fit.h"
#include "events/layout.h"
#include "support/json/value.h"
#include "support/result.h"

namespace events {

// A pane floating over a tab. Every frame that enters the model has gone
// through fit(), so its numbers are finite.
struct Floating {
    std::string block_id;
    Frame frame{};

    friend bool operator==(const Floating&, const Floating&) = default;
};

struct Window {
    std::string window_id;  // "w" and a number
    std::string label;
    Layout layout{std::string()};
    std::string selected_block;  // the tab's focused pane
    std::optional<std::string> zoomed_block;
    std::vector<Floating> floating;  // oldest first

    friend bool operator==(const Window&, const Window&) = default;
};

// Value forms (keys ascending) and compact text forms (declaration order).
// "zoomed_block" is null when absent; "floating" is left out when empty.
json::Value to_value(const Floating& floating);
void write_text(const Floating& floating, std::string& out);
json::Value to_value(const Window& window);
void write_text(const Window& window, std::string& out);

// Readers of a parsed document or value: any key order, unknown keys skipped,
// a repeated key refused, null read as absent for optional fields, "floating"
// empty when missing. A frame must be an array of exactly four numbers.
Result<Floating> read_floating(const json::Value& value);
Result<Window> read_window(const json::Value& value);
// The same from JSON text; errors end with " at line N column M".
Result<Floating> parse_floating(std::string_view text);
Result<Window> parse_window(std::string_view text);

}  // namespace events
