/*
 * Keeps one pane's status records up to date and converts them to and from JSON. apply() and
 * lifecycle() follow the same path: note whether the main record is working, change the maps, then
 * pass the resulting events through end_turn(), which settles the turn and the shown record and
 * stamps both into the events. remove() only erases and builds its event, so its result is
 * complete only after end_turn(). Record ids are paths separated by slashes, and a clear acts on a
 * whole subtree.
 */
#include "events/status_records.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "events/record_text.h"
#include "support/json/decode.h"
#include "support/json/read_text.h"
#include "support/json/struct_reader.h"
#include "support/json/writer.h"

namespace events::status {
namespace {

// The main record is the one with the empty id.
bool main_working(const Records& r) {
    auto it = r.records.find(std::string());
    return it != r.records.end() && it->second.state == State::Working;
}

// `id` is `ancestor` or lies below it.
bool covered_by(std::string_view id, std::string_view ancestor) {
    // The empty id stands above every other, so clearing it removes all records.
    if (ancestor.empty()) return true;
    if (!id.starts_with(ancestor)) return false;
    // The slash check keeps siblings apart: "build" covers "build" and "build/test" but not
    // "builder".
    return id.size() == ancestor.size() || id[ancestor.size()] == '/';
}

// Without a stamp first (by id), then the least recently updated.
std::string capacity_victim(const Records& r) {
    const std::string* oldest = nullptr;
    std::uint64_t oldest_stamp = 0;
    for (const auto& [id, record] : r.records) {
        auto stamp = r.stamps.find(id);
        // Records that were read in have no stamp until their next update, so they go before any
        // record updated since.
        if (stamp == r.stamps.end()) return id;
        if (oldest == nullptr || stamp->second < oldest_stamp) {
            oldest = &id;
            oldest_stamp = stamp->second;
        }
    }
    return oldest ? *oldest : std::string();
}

// State priority outranks id order. Within one state the lowest id wins, so the main record, with
// its empty id, comes before the others.
std::optional<std::string> choose_shown(const Records& r) {
    static constexpr std::array kPriority = {State::Blocked, State::Error, State::Working,
                                             State::Done, State::Idle};
    for (State state : kPriority) {
        for (const auto& [id, record] : r.records) {
            if (record.state == state && !id.starts_with("agent/")) return id;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<TerminalEvent> Records::apply(Report report) {
    // Must be taken before the maps change, since end_turn() can only see the state afterwards.
    const bool was_working = main_working(*this);
    std::vector<TerminalEvent> events;

    if (auto* clear = std::get_if<Report::Clear>(&report.value)) {
        // The ids are copied out first, because erasing inside the loop would invalidate its
        // iterator.
        std::vector<std::string> ids;
        for (const auto& [id, record] : records) {
            if (covered_by(id, clear->id)) ids.push_back(id);
        }
        events = remove(std::move(ids), "clear");
    } else if (auto* update = std::get_if<Report::Update>(&report.value)) {
        reported = true;
        auto existing = records.find(update->id);
        if (existing != records.end()) {
            // A repeat of the same state without a message keeps the old one: "working" with a
            // message, then "working" with only progress 40, still shows that message. A change of
            // state drops it. The other fields are not carried over.
            if (existing->second.state == update->record.state && !update->record.msg) {
                update->record.msg = existing->second.msg;
            }
        } else if (records.size() >= kMaxRecords) {
            // ">=": a stored set that came in over the limit does not grow.
            events = remove({capacity_victim(*this)}, "capacity");
        }
        // Incremented before use, so each update gets a stamp higher than all earlier ones and the
        // lowest stamp marks the least recent update.
        ++clock;
        stamps[update->id] = clock;
        Record& stored = records[update->id];
        stored = std::move(update->record);
        // The 0 and nullopt are placeholders for the turn and shown record that end_turn() fills
        // in. After an eviction this event follows the removal event.
        events.push_back(TerminalEvent{
            TerminalEvent::ProgramStatusChanged{update->id, stored, "report", 0, std::nullopt}});
    }
    // A query changes nothing, though end_turn still recomputes `shown`.
    return end_turn(was_working, std::move(events));
}

std::vector<TerminalEvent> Records::lifecycle(std::string_view reason) {
    const bool was_working = main_working(*this);
    std::vector<std::string> ids;
    const bool everything = reason == "reset";
    for (const auto& [id, record] : records) {
        // Done, error and idle records describe finished or resting work, so they outlast every
        // reason except "reset".
        if (everything || record.state == State::Working || record.state == State::Blocked) {
            ids.push_back(id);
        }
    }
    return end_turn(was_working, remove(std::move(ids), std::string(reason)));
}

std::vector<TerminalEvent> Records::remove(std::vector<std::string> ids, std::string reason) {
    if (ids.empty()) return {};
    for (const std::string& id : ids) {
        // Stamps go together with their records. A stamp left behind would give a later record of
        // the same id an age it did not earn.
        records.erase(id);
        stamps.erase(id);
    }
    // Sorting brings duplicates together for unique(), so the event lists each id once in byte
    // order.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<TerminalEvent> events;
    events.push_back(TerminalEvent{
        TerminalEvent::ProgramStatusRemoved{std::move(ids), std::move(reason), 0, std::nullopt}});
    return events;
}

std::vector<TerminalEvent> Records::end_turn(bool was_working, std::vector<TerminalEvent> events) {
    // Any way out of Working counts, removal included: working to blocked adds one, and blocked to
    // done after that adds nothing.
    if (was_working && !main_working(*this)) ++turn;
    shown = choose_shown(*this);
    for (TerminalEvent& event : events) {
        std::visit(
            [this](auto& kind) {
                using K = std::remove_cvref_t<decltype(kind)>;
                // Other event kinds have no turn or shown record to fill, so they pass through
                // unchanged.
                if constexpr (std::is_same_v<K, TerminalEvent::ProgramStatusChanged> ||
                              std::is_same_v<K, TerminalEvent::ProgramStatusRemoved>) {
                    kind.turn = turn;
                    kind.shown = shown;
                }
            },
            event.kind);
    }
    return events;
}

json::Value to_value(const Records& r) {
    json::Object records;
    for (const auto& [id, record] : r.records)
        records.append(id, to_value(record));
    // Keys are appended in ascending order, unlike the text form below, which puts "turn" second.
    json::Object o;
    o.append("records", std::move(records));
    o.append("reported", r.reported);
    if (r.shown) o.append("shown", *r.shown);
    o.append("turn", r.turn);
    return o;
}

void write_text(const Records& r, std::string& out) {
    RecordText t(out);
    std::string& body = t.key("records");
    body += '{';
    bool first = true;
    for (const auto& [id, record] : r.records) {
        if (!first) body += ',';
        first = false;
        json::write_string(id, body);
        body += ':';
        write_text(record, body);
    }
    body += '}';
    t.key("turn") += std::to_string(r.turn);
    t.key("reported") += r.reported ? "true" : "false";
    if (r.shown) json::write_string(*r.shown, t.key("shown"));
    t.close();
}

// The stored "shown" is kept as read, and is recomputed only when the next operation reaches
// end_turn().
Result<Records> read_records(const json::Value& value) {
    Records r;
    json::StructReader reader("Records");
    reader.required("records", r.records, json::map_of(read_record));
    reader.defaulted("turn", r.turn);
    reader.defaulted("reported", r.reported);
    reader.optional("shown", r.shown);
    ORVANE_TRY(reader.read(value));
    return r;
}

Result<Records> parse_records(std::string_view text) {
    return json::read_text(text, read_records);
}

}  // namespace events::status
