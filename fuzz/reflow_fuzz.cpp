// Text and escape sequences of any bytes (modes, soft and full resets
// included) with resizes, screen switches and full resets mixed in: after
// every step the buffers must be consistent (lines at least as wide as the
// screen, ring counts, cursor, saved cursor, viewport and no wide character
// split), and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "tervix/core/terminal/terminal.h"
#include "tervix/core/tests/reflow_invariants.h"

namespace {

class NullHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

void check(tervix::Terminal& terminal, tervix::Buffer& buffer, const char* which,
           const char* step) {
    // The normal buffer under the alternate screen keeps its old size until
    // it is active again; it is consistent with that size.
    const std::string problem = tervix::testing_support::resizeInvariantViolation(buffer);
    if (problem.empty()) return;
    std::fprintf(stderr, "%s buffer after %s at %dx%d: %s\n", which, step, terminal.cols(),
                 terminal.rows(), problem.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    tervix::TerminalOptions options;
    options.cols = 2 + data[0] % 40;
    options.rows = 1 + data[1] % 12;
    options.scrollback = data[2] % 32;
    auto host = std::make_shared<NullHost>();
    tervix::Terminal terminal(host, options);

    std::string text;
    auto flush = [&] {
        if (text.empty()) return;
        terminal.terminalLock.withLock([&] {
            terminal.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
            check(terminal, terminal.buffer(), "active", "a feed");
        });
        text.clear();
    };
    for (std::size_t i = 3; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b == 0xFF && i + 2 < size) {
            // A resize: two following bytes give the grid.
            flush();
            const int cols = 2 + data[i + 1] % 60;
            const int rows = 1 + data[i + 2] % 16;
            i += 2;
            terminal.terminalLock.withLock([&] {
                terminal.resize(cols, rows);
                check(terminal, terminal.buffer(), "active", "a resize");
                check(terminal, terminal.normalBuffer(), "normal", "a resize");
            });
        } else if (b == 0xFE) {
            text += "\x1b[?1049h";
        } else if (b == 0xFD) {
            text += "\x1b[?1049l";
        } else if (b == 0xFB) {
            text +=
                "\x1b"
                "c";  // full reset
            flush();
        } else if (b == 0xFA) {
            flush();  // one step ends here
        } else if (b == 0xFC) {
            text += "\xe3\x81\x82";  // a wide character
        } else {
            text += static_cast<char>(b);
        }
    }
    flush();
    return 0;
}
