// Agents' in-band status reports: the payload of an OSC 7501 sequence (or the
// body of a "status.report" request) turned into a Report.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "events/status_record.h"

namespace events::status {

struct Report {
    // The payload "?": the program asks whether status reports are understood.
    struct Query {
        friend bool operator==(const Query&, const Query&) = default;
    };
    // Remove the record `id` and every record below it.
    struct Clear {
        std::string id;
        friend bool operator==(const Clear&, const Clear&) = default;
    };
    // The record `id` now holds `record`.
    struct Update {
        std::string id;
        Record record;
        friend bool operator==(const Update&, const Update&) = default;
    };

    std::variant<Query, Clear, Update> value;

    friend bool operator==(const Report&, const Report&) = default;
};

// Parses one payload (the text between "7501;" and the terminator). Pure; any
// unacceptable payload gives nullopt, never a reason.
std::optional<Report> parse(std::string_view payload);

// Decodes a Base64 title or message value: canonical padding or none, at most
// `encoded_limit` bytes in and `decoded_limit` bytes out, valid UTF-8 without
// control characters.
std::optional<std::string> decode(std::string_view value, std::size_t encoded_limit,
                                  std::size_t decoded_limit);

// True when `text` is one record-id segment: 1 to 32 bytes of ASCII letters,
// digits, "+", "-", "." or "_".
bool segment(std::string_view text);

}  // namespace events::status
