// One pane (one daemon terminal) in a snapshot, and its foreground process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/agents/program_status.h"
#include "support/json/value.h"
#include "support/result.h"

namespace app {

// name, cwd and pid must be in the JSON; executable and argv may be missing.
struct ForegroundProcess {
    std::string name;
    std::string cwd;
    std::uint32_t pid = 0;
    std::optional<std::string> executable;
    std::optional<std::vector<std::string>> argv;

    static Result<ForegroundProcess> read(const json::Value& value);
    json::Value toJson() const;
};

// Reading fails without block_id, running or statuses. The other fields stay unset when their key
// is missing, and toJson then omits them again.
struct BlockSnapshot {
    std::string blockID;
    bool running = false;
    // Unset is not the same as 0, which is a real exit code.
    std::optional<std::int64_t> exitCode;
    StatusRecords statuses;
    std::optional<std::string> title;
    std::optional<std::string> pwd;
    std::optional<ForegroundProcess> foreground;
    std::optional<std::string> parent;
    std::optional<double> started;  // milliseconds since the Unix epoch

    static Result<BlockSnapshot> read(const json::Value& value);
    json::Value toJson() const;
};

}  // namespace app
