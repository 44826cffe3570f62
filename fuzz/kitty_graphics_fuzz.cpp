// Arbitrary kitty graphics commands (APC G) fed to a terminal whose host
// gives a cell size, so parsing, chunking, loading, storing and placing are
// all reached; plus the same bytes straight into the inflater and the PNG
// decoder. Nothing may crash, read outside its input or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/graphics/kitty_png.h"
#include "tervix/core/graphics/kitty_zlib.h"
#include "tervix/core/terminal/terminal.h"

namespace {

class CellHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
    std::optional<tervix::CellPixelSize> cellSizeInPixels(tervix::Terminal&) override {
        return tervix::CellPixelSize{7, 15};
    }
};

tervix::Terminal& sharedTerminal() {
    static const auto host = std::make_shared<CellHost>();
    static tervix::Terminal terminal(host, [] {
        tervix::TerminalOptions options;
        options.cols = 20;
        options.rows = 6;
        options.scrollback = 10;
        // Small, so eviction and refusals are reached quickly.
        options.kittyGraphics.storageLimitBytesPerScreen = 200'000;
        return options;
    }());
    return terminal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    (void)tervix::decompressZlib(input, 1 << 20);
    (void)tervix::decodePngToRgba(input, 1 << 20);

    tervix::Terminal& terminal = sharedTerminal();
    // Commands are separated by newlines in the input, so one input can make
    // a chunked transfer, a put and a scroll; RIS at the start forgets the
    // previous input's images.
    std::string stream = "\x1b\\\033c";
    std::size_t start = 0;
    while (start <= size) {
        std::size_t end = start;
        while (end < size && data[end] != '\n') ++end;
        stream += "\x1b_G";
        stream.append(reinterpret_cast<const char*>(data) + start, end - start);
        stream += "\x1b\\\r\n\x1b[S\x1bM";
        start = end + 1;
    }
    terminal.terminalLock().withLock([&] {
        terminal.feed(stream);
        (void)terminal.kittyGraphicsRenderSnapshot();
    });
    return 0;
}
