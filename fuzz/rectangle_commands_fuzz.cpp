// Drives the rectangle commands and the DCS reply handlers with parameters
// taken from the input, on small screens with scroll regions, margins and
// origin mode, and checks every screen line afterwards: full width, and
// nothing but the blank tail past its used length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

class NullDelegate : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

// Commands with up to eight parameters; the last two are DCS requests.
constexpr const char* kFinals[] = {"$v", "$x", "$z", "${", "'}", "'z", "#{", "r", "s", "H"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    tervix::TerminalOptions options;
    options.cols = 2 + data[0] % 14;
    options.rows = 1 + data[1] % 9;
    options.scrollback = 4;
    auto host = std::make_shared<NullDelegate>();
    tervix::Terminal terminal(host, options);
    std::lock_guard lock(terminal.terminalLock);

    std::string out =
        "\x1b[?69h"
        "\x1b#8";  // DECLRMM on, screen full of E
    if (data[2] & 1) out += "\x1b[?6h";
    if (data[2] & 2) out += "\xe4\xb8\x80\xe4\xb8\x80";  // wide characters to cut
    std::size_t i = 3;
    while (i < size) {
        const std::uint8_t op = data[i++];
        const int kind = op % 12;
        if (kind >= 10) {
            std::string request;
            while (i < size && data[i] != 0xFF && request.size() < 80)
                request += static_cast<char>(data[i++]);
            ++i;
            out += (kind == 10 ? "\x1bP+q" : "\x1bP$q") + request + "\x1b\\";
            continue;
        }
        out += "\x1b[";
        const int count = (op >> 4) % 9;
        for (int k = 0; k < count && i < size; ++k) {
            if (k) out += ';';
            const std::uint8_t v = data[i++];
            // Mostly screen-sized values, sometimes large ones and surrogates.
            out += std::to_string(v < 0xF0 ? v % 20 : (v - 0xF0) * 7000);
        }
        out += kFinals[kind];
        if (op & 8) out += "x\xc3\xa9";
    }
    terminal.feed(out);

    tervix::Buffer& b = terminal.buffer();
    for (int r = 0; r < terminal.rows(); ++r) {
        const tervix::BufferLine& line = b.lines()[b.yBase() + r];
        check(line.count() >= terminal.cols());
        check(line.usedLength() >= 0 && line.usedLength() <= line.count());
        for (int c = line.usedLength(); c < line.count(); ++c)
            check(line.cells()[c] == line.tailBlankCell());
    }
    return 0;
}
