/*
 * Gives a record reader's error its line and column. While a scope is alive, a per-thread slot
 * holds the message and byte offset of the latest remembered error.
 */
#include "support/json/read_text.h"

#include <string>

#include "support/json/error_spot.h"

namespace json {

namespace {

struct Spot {
    std::string message;
    std::uint32_t offset = 0;
    bool set = false;
};

thread_local Spot* active_spot = nullptr;

}  // namespace

namespace detail {

void remember(const Error& error, std::uint32_t offset) {
    if (active_spot == nullptr) return;
    active_spot->message = error.message;
    active_spot->offset = offset;
    active_spot->set = true;
}

bool remembered(const Error& error) {
    // Errors are matched by message text alone, so a remembered offset applies only while the
    // message is unchanged.
    return active_spot != nullptr && active_spot->set && active_spot->message == error.message;
}

PositionScope::PositionScope() : saved_(active_spot) {
    active_spot = new Spot();
}

PositionScope::~PositionScope() {
    delete active_spot;
    active_spot = static_cast<Spot*>(saved_);
}

Error PositionScope::place(Error error, std::string_view text, const Value& root) const {
    std::size_t offset = root.end_offset();
    // Must come before the position is appended, since the longer message would no longer match.
    if (remembered(error)) offset = active_spot->offset;
    Position p = position_at(text, offset);
    error.message += " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
    return error;
}

}  // namespace detail

}  // namespace json
