// Feeds arbitrary payloads to the status-report parser. Whatever it accepts
// must satisfy the record limits, and its record must read back equal from
// both JSON forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "events/status_report.h"

using namespace events::status;

namespace {

// Calls abort directly rather than assert, so a broken rule still stops the run in a build with
// NDEBUG.
void check(bool condition) {
    if (!condition) std::abort();
}

// An empty id passes. Any other is cut at each slash, so "a/b" counts as two segments; a leading,
// trailing or doubled slash yields an empty piece, which segment() judges like the rest.
bool valid_id(std::string_view id) {
    if (id.empty()) return true;
    if (id.size() > 128) return false;
    std::size_t segments = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = id.find('/', start);
        // For the last piece slash is npos, so the count is huge and substr clamps it to the end
        // of the id. After a trailing slash start equals the size, which substr still accepts.
        if (!segment(id.substr(start, slash - start))) return false;
        ++segments;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments <= 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto report = parse(payload);
    if (!report) return 0;
    check(payload.size() <= 4088);
    if (std::holds_alternative<Report::Query>(report->value)) {
        check(payload == "?");
        return 0;
    }
    if (const auto* clear = std::get_if<Report::Clear>(&report->value)) {
        check(valid_id(clear->id));
        return 0;
    }
    const auto& update = std::get<Report::Update>(report->value);
    const Record& r = update.record;
    check(valid_id(update.id));
    check(!r.kind || r.state == State::Blocked);
    check(!r.progress ||
          ((r.state == State::Working || r.state == State::Blocked) && *r.progress <= 100));
    check(!r.app || segment(*r.app));
    check(!r.title || r.title->size() <= 192);
    check(!r.msg || r.msg->size() <= 2048);

    std::string text;
    write_text(r, text);
    const auto from_text = parse_record(text);
    // The && keeps a failed read from being dereferenced.
    check(from_text.ok() && *from_text == r);
    // This round trip passes through the value form without text, so it exercises to_value and
    // read_record directly.
    const auto from_value = read_record(to_value(r));
    check(from_value.ok() && *from_value == r);
    return 0;
}
