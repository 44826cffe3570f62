/*
 * Parses a program's status report, key=value fields separated by colons, and keeps the latest
 * record for each id in a bounded store. parse checks the fields one by one, decodes msg and title
 * from base64, and then builds either a clear request or a record. The store holds records_ by id
 * beside updateOrder_, which lists the ids from the oldest update to the newest; a change to one
 * must be matched in the other. Reads return copies in which resolved has filled in the app, if
 * need be from a parent id.
 */
#include "tervix/core/output/program_status.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "support/base64.h"
#include "tervix/core/unicode/text_encoding.h"

namespace tervix {
namespace {

// A name's index is cast straight to the enum, so the order here must be that of the enumerators;
// the same holds for kKindNames.
constexpr std::array<std::string_view, 5> kProgramStateNames{"idle", "working", "done", "blocked",
                                                             "error"};
constexpr std::array<std::string_view, 3> kKindNames{"permission", "question", "auth"};

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isTrimmed(char c) {
    return (c >= 0x09 && c <= 0x0D) || c == ' ';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

// Limits for the value as sent, before decoding. For msg and title they are the base64 length of
// the decoded limits in parse: 2048 bytes need 683 groups of 4, or 2732 characters, and 192 bytes
// need 256. Keys without a limit here get no length check.
std::optional<std::size_t> valueLimit(std::string_view key) {
    if (key == "msg") return 2732;
    if (key == "title") return 256;
    if (key == "app") return 32;
    if (key == "id") return 128;
    return std::nullopt;
}

bool valueByteAllowed(char c) {
    return isAsciiAlnum(c) || std::string_view("_.,+/=-").find(c) != std::string_view::npos;
}

std::optional<std::int64_t> parseProgress(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars would accept a minus sign, so only digits may reach it. "007" gives 7, while
    // "101" and a number too big for 64 bits give none.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 100) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TerminalProgramStatusState> programStatusStateFromText(std::string_view text) {
    for (std::size_t i = 0; i < kProgramStateNames.size(); ++i)
        if (kProgramStateNames[i] == text) return static_cast<TerminalProgramStatusState>(i);
    return std::nullopt;
}

std::optional<TerminalProgramStatusKind> programStatusKindFromText(std::string_view text) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == text) return static_cast<TerminalProgramStatusKind>(i);
    return std::nullopt;
}

bool ProgramStatusReport::validSegment(std::string_view segment) {
    if (segment.empty() || segment.size() > 32) return false;
    return std::all_of(segment.begin(), segment.end(), [](char c) {
        return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
    });
}

// Accepts one to eight segments joined by slashes. "a/b" passes; "a//b" and "a/" fail, because
// each leaves an empty segment.
bool ProgramStatusReport::validId(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    int pieces = 0;
    while (true) {
        const std::size_t slash = id.find('/');
        if (++pieces > 8 || !validSegment(id.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        id.remove_prefix(slash + 1);
    }
}

// Decodes base64 text whose padding may be left out but must be exact when present. "aGk=" has 3
// data characters and 1 pad, decodes to 0 + 2 = 2 bytes and gives "hi".
std::optional<std::string> ProgramStatusReport::decodeText(std::string_view value,
                                                           std::size_t limit) {
    const std::size_t firstPad = value.find('=');
    const std::string_view data = value.substr(0, firstPad);
    const std::size_t padding = firstPad == std::string_view::npos ? 0 : value.size() - firstPad;
    if (padding > 2) return std::nullopt;
    if (padding > 0) {
        if (value.find_first_not_of('=', firstPad) != std::string_view::npos) return std::nullopt;
        // Data that already fills its groups of 4 fails here with any padding, since 4 - 0 is more
        // than the 2 pads allowed.
        if (value.size() % 4 != 0 || padding != 4 - data.size() % 4) return std::nullopt;
    }
    // One character left over carries 6 bits, too few for a byte.
    if (data.size() % 4 == 1) return std::nullopt;
    // Checked before decoding, so an oversized text costs no allocation.
    if (data.size() / 4 * 3 + (data.size() % 4 == 0 ? 0 : data.size() % 4 - 1) > limit)
        return std::nullopt;
    auto decoded = base64::decode(data, base64::Padding::None);
    if (!decoded) return std::nullopt;
    const auto scalars = utf8Scalars(*decoded);
    if (!scalars) return std::nullopt;
    // Control characters can hide inside base64, where the check of the raw value cannot see them,
    // so the decoded scalars are checked.
    for (const char32_t scalar : *scalars)
        if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F)) return std::nullopt;
    return std::move(*decoded);
}

std::optional<ProgramStatusReport> ProgramStatusReport::parse(std::string_view payload) {
    struct Kept {
        std::optional<std::string> id, state, kind, progress, app, title, msg;
    } kept;
    bool anyKept = false;
    std::size_t pos = 0;
    // After the last field pos becomes size + 1, which ends the loop.
    while (pos <= payload.size()) {
        const std::size_t colon = std::min(payload.find(':', pos), payload.size());
        const std::string_view field = payload.substr(pos, colon - pos);
        pos = colon + 1;
        // Only the first "=" separates key and value, so base64 padding stays in the value.
        const std::size_t equals = field.find('=');
        if (field.empty() || equals == std::string_view::npos) continue;
        const std::string_view key = trim(field.substr(0, equals));
        const std::string_view value = trim(field.substr(equals + 1));
        // An overlong key rejects the whole report, while a malformed shorter one only loses its
        // field.
        if (key.size() > 16) return std::nullopt;
        if (key.empty() || !std::all_of(key.begin(), key.end(),
                                        [](char c) { return c >= 'a' && c <= 'z'; }))
            continue;
        if (const auto limit = valueLimit(key); limit && value.size() > *limit)
            return std::nullopt;
        // This must come before the byte check below, which merely skips a field. Skipping a bad
        // id would leave the id empty, and the store's clear takes an empty id as every record.
        if (key == "id" && !validId(value)) return std::nullopt;
        if (!std::all_of(value.begin(), value.end(), valueByteAllowed)) continue;
        std::optional<std::string>* slot = nullptr;
        if (key == "msg" || key == "title") {
            auto text = decodeText(value, key == "msg" ? 2048 : 192);
            if (!text) return std::nullopt;
            (key == "msg" ? kept.msg : kept.title) = std::move(*text);
            anyKept = true;
            continue;
        }
        // A repeated key overwrites the earlier value, so the last one wins.
        if (key == "id") slot = &kept.id;
        if (key == "state") slot = &kept.state;
        if (key == "kind") slot = &kept.kind;
        if (key == "progress") slot = &kept.progress;
        if (key == "app") slot = &kept.app;
        if (!slot) continue;
        *slot = std::string(value);
        anyKept = true;
    }
    if (!anyKept) return std::nullopt;
    ProgramStatusReport report;
    report.id = kept.id.value_or(std::string());
    // A clear request needs nothing but the id; record stays unset.
    if (kept.state && *kept.state == "clear") {
        report.clear = true;
        return report;
    }
    if (!kept.state) return std::nullopt;
    const auto state = programStatusStateFromText(*kept.state);
    if (!state) return std::nullopt;
    TerminalProgramStatus record;
    record.id = report.id;
    record.state = *state;
    // A kind counts only for a blocked program, and an unknown one leaves the field unset without
    // failing the report.
    if (*state == TerminalProgramStatusState::blocked && kept.kind)
        record.kind = programStatusKindFromText(*kept.kind);
    if ((*state == TerminalProgramStatusState::working ||
         *state == TerminalProgramStatusState::blocked) &&
        kept.progress)
        record.progress = parseProgress(*kept.progress);
    if (kept.app && validSegment(*kept.app)) record.app = kept.app;
    record.effectiveApp = record.app;
    record.title = std::move(kept.title);
    record.message = std::move(kept.msg);
    report.record = std::move(record);
    return report;
}

// ---- Store ----

void TerminalProgramStatusStore::replace(TerminalProgramStatus record) {
    // Taking the id out first and adding it at the end moves an updated record to the newest
    // place: a, b becomes b, a after an update of a.
    const auto old = std::find(updateOrder_.begin(), updateOrder_.end(), record.id);
    if (old != updateOrder_.end()) updateOrder_.erase(old);
    // Only a new id can push out the oldest record; updating a stored one does not grow the store.
    if (!records_.count(record.id) && records_.size() >= capacity && !updateOrder_.empty()) {
        records_.erase(updateOrder_.front());
        updateOrder_.erase(updateOrder_.begin());
    }
    updateOrder_.push_back(record.id);
    // The key needs its own copy, because record is moved, id included, in the same call.
    std::string id = record.id;
    records_.insert_or_assign(std::move(id), std::move(record));
}

// Erases from records_ while walking updateOrder_, and trims updateOrder_ only after the loop, so
// the list being walked does not change underneath it.
template <typename Predicate>
bool TerminalProgramStatusStore::removeWhere(Predicate&& predicate) {
    bool removed = false;
    for (const std::string& id : updateOrder_) {
        const auto found = records_.find(id);
        if (found != records_.end() && predicate(found->second)) {
            records_.erase(found);
            removed = true;
        }
    }
    std::erase_if(updateOrder_, [&](const std::string& id) { return !records_.count(id); });
    return removed;
}

// Clears a record and those below it: "a" matches "a" and "a/b" but not "ab", because the next
// character must be a slash.
bool TerminalProgramStatusStore::clear(std::string_view id) {
    return removeWhere([&](const TerminalProgramStatus& record) {
        if (id.empty()) return true;
        const std::string_view rid = record.id;
        return rid == id ||
               (rid.size() > id.size() && rid.substr(0, id.size()) == id && rid[id.size()] == '/');
    });
}

bool TerminalProgramStatusStore::removeActiveRecords() {
    return removeWhere([](const TerminalProgramStatus& record) {
        return record.state == TerminalProgramStatusState::working ||
               record.state == TerminalProgramStatusState::blocked;
    });
}

// Looks for the nearest app from the record's own id upwards: "a/b/c", "a/b", "a" and finally the
// empty id. If none has one, effectiveApp stays as it was stored.
TerminalProgramStatus TerminalProgramStatusStore::resolved(
    const TerminalProgramStatus& record) const {
    TerminalProgramStatus out = record;
    std::string candidate = record.id;
    while (true) {
        const auto found = records_.find(candidate);
        if (found != records_.end() && found->second.app) {
            out.effectiveApp = found->second.app;
            return out;
        }
        // Tested after the lookup, so that a record with an empty id can still supply the app.
        if (candidate.empty()) return out;
        const std::size_t slash = candidate.rfind('/');
        candidate = slash == std::string::npos ? std::string() : candidate.substr(0, slash);
    }
}

// Gives the records from the oldest update to the newest.
std::vector<TerminalProgramStatus> TerminalProgramStatusStore::snapshots() const {
    std::vector<TerminalProgramStatus> out;
    out.reserve(updateOrder_.size());
    for (const std::string& id : updateOrder_) {
        const auto found = records_.find(id);
        if (found != records_.end()) out.push_back(resolved(found->second));
    }
    return out;
}

std::optional<TerminalProgramStatus> TerminalProgramStatusStore::snapshot(
    std::string_view id) const {
    const auto found = records_.find(std::string(id));
    if (found == records_.end()) return std::nullopt;
    return resolved(found->second);
}

}  // namespace tervix
