// The status records of one pane: what the programs in it last reported, the
// pane's turn and the record the pane shows.
//
// Every operation returns the terminal events that announce its change, in
// publishing order ("program_status_changed" / "program_status_removed"),
// each carrying the turn and shown record as they stand after the operation.
// A Records has no lock of its own: it lives in a block of the dispatcher's
// model and is changed only under the dispatcher's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event.h"
#include "events/status_record.h"
#include "events/status_report.h"
#include "support/json/value.h"
#include "support/result.h"

namespace events::status {

// The most records one pane keeps; a new id beyond it evicts one.
inline constexpr std::size_t kMaxRecords = 256;

struct Records {
    // Keyed by record id, ascending byte order; the main record has id "".
    std::map<std::string, Record> records;
    // How many times the main record stopped working; only grows.
    std::uint64_t turn = 0;
    // True once an update report was taken; never turns false again.
    bool reported = false;
    // The record to show for the pane (never an "agent/…" id).
    std::optional<std::string> shown;
    // Working data, never written: the clock value of each record's last
    // update report since the records were created or read, and the number
    // of update reports taken in that time. They order capacity evictions.
    std::map<std::string, std::uint64_t> stamps;
    std::uint64_t clock = 0;

    // Applies a report, which it takes whole.
    std::vector<TerminalEvent> apply(Report report);
    // A process lifecycle event: "reset" removes every record, any other
    // reason ("shell_prompt", "process_exit") the working and blocked ones.
    std::vector<TerminalEvent> lifecycle(std::string_view reason);
    // Removes the listed records; one removal event, none when `ids` is empty.
    std::vector<TerminalEvent> remove(std::vector<std::string> ids, std::string reason);
    // Closes an operation: advances the turn when the main record was working
    // before it (`was_working`) and is not now, recomputes `shown`, and writes
    // both into every event of `events`.
    std::vector<TerminalEvent> end_turn(bool was_working, std::vector<TerminalEvent> events);

    friend bool operator==(const Records&, const Records&) = default;
};

// Value form ("records", "reported", "shown", "turn") and compact text form
// ("records", "turn", "reported", "shown"); "shown" is left out when absent.
json::Value to_value(const Records& records);
void write_text(const Records& records, std::string& out);

// Reads a record set from a parsed document or value: "records" required,
// "turn" 0 and "reported" false by default, "shown" null or absent for none.
// The result has no stamps and clock 0.
Result<Records> read_records(const json::Value& value);
// The same from JSON text; errors end with " at line N column M".
Result<Records> parse_records(std::string_view text);

}  // namespace events::status
