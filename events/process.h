// A program running in a pane: its name, working directory and process id,
// plus whatever else its producer reported (the foreground watcher adds
// "executable" and "argv"), kept and passed on unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/value.h"
#include "support/result.h"

namespace events {

struct Process {
    std::string name;
    std::string cwd;
    std::uint32_t pid = 0;
    // Written after "pid" in the same object, ordered by key. Keys "name",
    // "cwd" and "pid" never land here when reading; the writers skip them if
    // code put them here, so the written object never repeats a key.
    std::map<std::string, json::Value> extra;

    // Reads the JSON text of a foreground report: "null" (white space around
    // it allowed) gives no process, an object a Process; anything else, or
    // anything but white space after the value, is an error.
    static Result<std::optional<Process>> parse_optional(std::string_view text);

    friend bool operator==(const Process&, const Process&) = default;
};

// Value form: every key ascending, the further keys among the others.
json::Value to_value(const Process& process);
// Compact text form (the layout file): "name", "cwd", "pid", then the further
// keys in ascending order.
void write_text(const Process& process, std::string& out);

// Reads a Process from a parsed document or value: an object with "name",
// "cwd" and "pid" (u32); every other key goes to `extra`.
Result<Process> read_process(const json::Value& value);

}  // namespace events
