// Text of any bytes, with a few mode switches mixed in, printed whole and
// printed in two pieces must give the same screen and cursor; every wide
// character keeps both halves, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/terminal/terminal.h"

namespace {

class NullHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
};

// Control bytes become the sequences that change how text is printed;
// everything else is printed as it is.
std::string expand(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        switch (b) {
            case 0x01:
                out += "\x1b[4h";  // insert mode
                break;
            case 0x02:
                out += "\x1b[4l";
                break;
            case 0x03:
                out += "\x1b[?7l";  // autowrap off
                break;
            case 0x04:
                out += "\x1b[?7h";
                break;
            case 0x05:
                out += "\x1b(0";  // DEC special graphics
                break;
            case 0x06:
                out += "\x1b(B";
                break;
            case 0x07:
                out += "\x1b[?69h\x1b[3;7s";  // left and right margins
                break;
            case 0x0E:
                out += "\x1b[?69l";
                break;
            case 0x0F:
                out += "\x1b[H";
                break;
            case 0x10:
                out += "\x1b[5G";
                break;
            case '\r':
            case '\n':
            case '\b':
            case '\t':
                out += static_cast<char>(b);
                break;
            default:
                if (b >= 0x20 && b != 0x7F) out += static_cast<char>(b);
        }
    }
    return out;
}

struct Seen {
    std::vector<std::uint64_t> cells;
    int x = 0;
    int y = 0;
    bool operator==(const Seen&) const = default;
};

Seen print(const std::string& text, std::size_t cut) {
    tervix::TerminalOptions options;
    options.cols = 9;
    options.rows = 4;
    options.scrollback = 3;
    auto host = std::make_shared<NullHost>();
    tervix::Terminal terminal(host, options);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    terminal.feedWithLock({bytes, cut});
    terminal.feedWithLock({bytes + cut, text.size() - cut});
    Seen seen;
    terminal.terminalLock.withLock([&] {
        tervix::Buffer& b = terminal.buffer();
        seen.x = b.x();
        seen.y = b.y();
        const tervix::CellArena& arena = *b.cellArena();
        for (int i = 0; i < b.lines().count(); ++i) {
            const tervix::BufferLine& line = b.lines()[i];
            for (int x = 0; x < line.count(); ++x) {
                const tervix::PackedCell cell = line.cells()[x];
                const bool trailingNext =
                    x + 1 < line.count() && line.cells()[x + 1].isWideTrailing();
                if (cell.isWideLeading() != trailingNext) std::abort();
                // Clusters compare by their scalars: ids depend on the order
                // in which they were first interned.
                std::uint64_t value = cell.rawValue;
                if (cell.tag() == tervix::PackedCell::tagGrapheme) {
                    value &= ~tervix::PackedCell::contentMask;
                    for (const std::uint32_t s : arena.graphemeScalars(cell.content()))
                        value = value * 1000003u + s;
                }
                seen.cells.push_back(value);
            }
        }
    });
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string text = expand({data + 1, size - 1});
    const std::size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);
    if (!(print(text, 0) == print(text, cut))) std::abort();
    return 0;
}
