// Random bytes fed whole and fed in random pieces must give the same actions
// (neighbouring text and DCS data pieces joined), and never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "tervix/core/parser/escape_sequence_parser.h"
#include "tervix/core/parser/program_status_osc.h"
#include "tervix/core/tests/recording_parser_handler.h"

namespace {

std::vector<std::string> run(std::span<const std::uint8_t> bytes,
                             const std::vector<std::size_t>& cuts) {
    // A small OSC limit so the limit paths are reached too.
    tervix::EscapeSequenceParser parser(64, tervix::kProgramStatusOscRule);
    tervix::testing::RecordingParserHandler handler;
    handler.parser = &parser;
    handler.recordReadingBufferResets = true;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        parser.parseBorrowed(bytes.subspan(from, cut - from), handler);
        from = cut;
    }
    parser.parseBorrowed(bytes.subspan(from), handler);
    return std::move(handler.events);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the cuts; the rest is the output.
    const std::uint16_t seed = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    std::vector<std::size_t> cuts;
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t k = 1; k < bytes.size(); ++k) {
        state = state * 1103515245u + 12345u;
        if ((state >> 16) % 7 == 0) cuts.push_back(k);
    }
    if (run(bytes, {}) != run(bytes, cuts)) std::abort();
    return 0;
}
