/*
 * Converts a pane's status records from JSON to structs and back. Each read() first names its
 * fields and where they go, then runs the reader, whose error is passed on in place of a
 * half-filled struct. StatusRecords uses the ProgramStatus functions for every record in its map.
 */
#include "app/core/agents/program_status.h"

#include "app/core/client/wire_integer.h"
#include "support/json/struct_reader.h"

namespace app {

Result<ProgramStatus> ProgramStatus::read(const json::Value& value) {
    ProgramStatus s;
    json::StructReader r("ProgramStatus");
    r.required("state", s.state);
    r.optional("kind", s.kind);
    r.optional("progress", s.progress, readInteger<std::int64_t>);
    r.optional("app", s.app);
    r.optional("title", s.title);
    r.optional("msg", s.msg);
    ORVANE_TRY(r.read(value));
    return s;
}

json::Value ProgramStatus::toJson() const {
    json::Object o;
    o.append("state", state);
    // Absent fields are left out instead of being written as null. The tests ask whether a value
    // is present, so a progress of 0 is still written.
    if (kind) o.append("kind", *kind);
    if (progress) o.append("progress", *progress);
    if (app) o.append("app", *app);
    if (title) o.append("title", *title);
    if (msg) o.append("msg", *msg);
    return o;
}

Result<StatusRecords> StatusRecords::read(const json::Value& value) {
    StatusRecords s;
    json::StructReader r("StatusRecords");
    r.required("records", s.records, json::map_of(&ProgramStatus::read));
    r.optional("shown", s.shown);
    ORVANE_TRY(r.read(value));
    return s;
}

json::Value StatusRecords::toJson() const {
    json::Object records_;
    // The map iterates by ascending id, so equal records are appended in the same order each time.
    for (const auto& [id, status] : records) records_.append(id, status.toJson());
    json::Object o;
    o.append("records", std::move(records_));
    if (shown) o.append("shown", *shown);
    return o;
}

}  // namespace app
