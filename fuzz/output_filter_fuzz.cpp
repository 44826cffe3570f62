// Feeds arbitrary pane output to the output filter, once whole and once cut
// into chunks at points chosen from the input itself. Both must give the same
// bytes and actions, and the filter never passes on more than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/terminals/output_filter.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Collected {
    std::string bytes;
    std::vector<osc7501::Action> actions;
};

void take(const osc7501::Output& out, Collected& into) {
    into.bytes += out.bytes;
    into.actions.insert(into.actions.end(), out.actions.begin(), out.actions.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // The first four bytes seed the cut points; the rest is the stream.
    std::uint32_t seed = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t(data[3]) << 24;
    const std::string_view stream(reinterpret_cast<const char*>(data + 4), size - 4);

    osc7501::Output out;
    Collected whole;
    {
        osc7501::Filter filter;
        filter.feed(stream, out);
        take(out, whole);
        filter.finish(out);
        take(out, whole);
    }

    Collected cut;
    osc7501::Filter filter;
    std::size_t at = 0;
    while (at < stream.size()) {
        seed = seed * 1664525u + 1013904223u;
        // Mostly short chunks, now and then a long one.
        const std::size_t length = (seed >> 28) == 0 ? (seed >> 8) % 9000 : (seed >> 8) % 17;
        const std::string_view chunk = stream.substr(at, length);
        filter.feed(chunk, out);
        check(out.bytes.size() <= chunk.size() + osc7501::kPendingLimit);
        take(out, cut);
        at += chunk.size();
    }
    filter.finish(out);
    take(out, cut);

    check(whole.bytes.size() <= stream.size());
    check(cut.bytes == whole.bytes);
    check(cut.actions == whole.actions);
    return 0;
}
