/*
 * Converts states, wait kinds and whole status records to and from their names and JSON. Names are
 * written from arrays indexed by enumerator, while JSON is read through separate variant tables,
 * so a new enumerator needs an entry in both. The two record outputs start from the same object,
 * built by declared(), and only the value form sorts it.
 */
#include "events/status_record.h"

#include <array>

#include "support/json/json.h"

namespace events::status {
namespace {

// The order must follow State, because name() uses the enumerator as index without a bounds check:
// "done" at index 2 is State::Done.
constexpr std::array<std::string_view, 5> kStateNames = {"idle", "working", "done", "blocked",
                                                         "error"};
constexpr std::array<std::string_view, 3> kKindNames = {"permission", "question", "auth"};

}  // namespace

std::string_view name(State state) {
    return kStateNames[static_cast<std::size_t>(state)];
}

std::string_view name(Kind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

// The index found is cast back to the enumerator. The match is exact, so "Idle" gives nullopt.
std::optional<State> state_named(std::string_view text) {
    for (std::size_t i = 0; i < kStateNames.size(); ++i) {
        if (kStateNames[i] == text) return static_cast<State>(i);
    }
    return std::nullopt;
}

std::optional<Kind> kind_named(std::string_view text) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i] == text) return static_cast<Kind>(i);
    }
    return std::nullopt;
}

namespace {

const json::Variants<State> kStates{{"idle", State::Idle},
                                    {"working", State::Working},
                                    {"done", State::Done},
                                    {"blocked", State::Blocked},
                                    {"error", State::Error}};
const json::Variants<Kind> kKinds{
    {"permission", Kind::Permission}, {"question", Kind::Question}, {"auth", Kind::Auth}};

// Members are set in the order the text form promises, and an absent optional is not set at all,
// so it never appears as null.
json::Object declared(const Record& r) {
    json::Object o;
    o.set("state", name(r.state));
    if (r.kind) o.set("kind", name(*r.kind));
    if (r.progress) o.set("progress", *r.progress);
    if (r.app) o.set("app", *r.app);
    if (r.title) o.set("title", *r.title);
    if (r.msg) o.set("msg", *r.msg);
    return o;
}

}  // namespace

json::Value to_value(State state) {
    return json::Value(name(state));
}
json::Value to_value(Kind kind) {
    return json::Value(name(kind));
}
json::Value to_value(const Record& record) {
    return json::Value(declared(record)).sorted();
}

void write_text(State state, std::string& out) {
    json::write_string(name(state), out);
}
void write_text(Kind kind, std::string& out) {
    json::write_string(name(kind), out);
}
void write_text(const Record& record, std::string& out) {
    json::write(declared(record), out);
}

Result<State> read_state(const json::Value& value) {
    return kStates.read(value);
}
Result<Kind> read_kind(const json::Value& value) {
    return kKinds.read(value);
}

// Only "state" is required, and nothing here ties the other members to it: a stored idle record
// may carry a kind or a progress.
Result<Record> read_record(const json::Value& value) {
    Record record;
    json::StructReader r("Record");
    r.required("state", record.state, kStates);
    r.optional("kind", record.kind, kKinds);
    r.optional("progress", record.progress);
    r.optional("app", record.app);
    r.optional("title", record.title);
    r.optional("msg", record.msg);
    ORVANE_TRY(r.read(value));
    return record;
}

Result<Record> parse_record(std::string_view text) {
    return json::read_text(text, read_record);
}

}  // namespace events::status
