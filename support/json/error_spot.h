// Where the last record-reading error was found, for read_text() to report.
// Kept per thread, and only while a detail::PositionScope is alive.
#pragma once

#include <cstdint>

#include "support/result.h"

namespace json::detail {

// Remembers that `error` was found at `offset` of the text being read (one
// past the character it names). Without an active scope it does nothing.
void remember(const Error& error, std::uint32_t offset);
// Whether the remembered spot belongs to `error`.
bool remembered(const Error& error);

}  // namespace json::detail
