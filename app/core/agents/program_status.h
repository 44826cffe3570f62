// The program-status records of one pane, as reporting programs set them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct ProgramStatus {
    std::string state;  // as received: "idle", "working", "done", "blocked", "error", …
    std::optional<std::string> kind;
    std::optional<std::int64_t> progress;
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> msg;

    static Result<ProgramStatus> read(const json::Value& value);
    json::Value toJson() const;

    friend bool operator==(const ProgramStatus&, const ProgramStatus&) = default;
};

struct StatusRecords {
    std::map<std::string, ProgramStatus> records;
    std::optional<std::string> shown;  // id of the record shown for the pane

    static Result<StatusRecords> read(const json::Value& value);
    json::Value toJson() const;
};

}  // namespace app
