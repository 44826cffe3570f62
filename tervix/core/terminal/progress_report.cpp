/*
 * Parses a progress report field by field and hands a well-formed one to the terminal's delegate.
 * parseProgressReport touches no terminal state, so it can be called on its own;
 * handleProgressReport adds only the delivery.
 */
#include "tervix/core/terminal/progress_report.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// A decimal integer with an optional sign; none when it has no digits, holds
// anything else or does not fit 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so that the 64-bit minimum fits too.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. For digit 8 the bound is
        // -922337203685477580, so that value passes and becomes the minimum; for digit 9
        // truncation gives -922337203685477579 and the same value is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart in 64 bits.
    if (value == kMin) return std::nullopt;
    return -value;
}

}  // namespace

std::optional<ProgressReport> parseProgressReport(std::string_view payload) {
    for (const char c : payload)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;

    // The fields, split at every ";" with empty ones kept.
    const auto field = [&](std::size_t& at) -> std::optional<std::string_view> {
        if (at > payload.size()) return std::nullopt;
        const std::size_t end = std::min(payload.find(';', at), payload.size());
        const std::string_view piece = payload.substr(at, end - at);
        // One past the end after the last field, so the next call finds none; a trailing ";"
        // leaves at equal to the size and yields an empty field instead.
        at = end + 1;
        return piece;
    };
    std::size_t at = 0;
    if (field(at) != "4") return std::nullopt;
    const auto stateField = field(at);
    if (!stateField || stateField->size() != 1) return std::nullopt;
    const char digit = stateField->front();
    if (digit < '0' || digit > '9') return std::nullopt;
    const auto state = progressReportStateFromRaw(digit - '0');
    if (!state) return std::nullopt;

    ProgressReport report;
    report.state = *state;
    // Whatever follows the state is not parsed for this one, so it cannot make the report
    // malformed.
    if (*state == ProgressReportState::remove) return report;
    const auto progressField = field(at);
    if (progressField && !progressField->empty()) {
        const auto value = parseInteger(*progressField);
        if (!value) return std::nullopt;
        // Clamped before narrowing: 300 becomes 100, where a bare cast to 8 bits would give 44.
        report.progress = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*value, 0, 100));
    } else if (*state == ProgressReportState::set) {
        report.progress = 0;
    }
    return report;
}

bool Terminal::handleProgressReport(std::string_view payload) {
    const auto report = parseProgressReport(payload);
    // The result tells whether the payload was well formed, not whether a delegate was there to
    // hear it.
    if (!report) return false;
    if (auto d = delegate()) d->progressReport(*this, *report);
    return true;
}

}  // namespace tervix
