// A pane with its terminal: whether its process still runs, what it last
// reported about itself, and how to resume the agent that ran in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "events/process.h"
#include "events/resume.h"
#include "events/status_records.h"
#include "support/json/value.h"
#include "support/result.h"

namespace events {

struct Block {
    std::string block_id;  // the terminal's id, "t" and a number
    bool running = true;   // turns false once, when the process ends
    std::optional<std::int32_t> exit_code;
    status::Records statuses;
    std::optional<std::string> title;
    std::optional<std::string> pwd;
    std::optional<Process> foreground;
    std::optional<std::string> parent;  // the pane this one was opened from
    std::uint64_t started = 0;          // milliseconds since the Unix epoch
    std::optional<Resume> resume;

    friend bool operator==(const Block&, const Block&) = default;
};

// Value form (keys ascending) and compact text form (declaration order).
// "exit_code", "title", "pwd" and "foreground" are null when absent; "parent"
// and "resume" are left out when absent.
json::Value to_value(const Block& block);
void write_text(const Block& block, std::string& out);

// Reads a block from a parsed document or value: "block_id", "running" and
// "statuses" required, "started" 0 when missing, null read as absent for
// optional fields. A resume is taken as stored, unchecked.
Result<Block> read_block(const json::Value& value);
// The same from JSON text; errors end with " at line N column M".
Result<Block> parse_block(std::string_view text);

}  // namespace events
