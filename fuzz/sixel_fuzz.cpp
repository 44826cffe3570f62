// Sixel data on arbitrary bytes: the decoder alone within small limits, whose
// bitmap must be as large as it says and within them, and the same bytes as a
// DCS q string in a terminal that places what it decodes at the cursor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tervix/core/graphics/sixel_decoder.h"
#include "tervix/core/terminal/terminal.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Places each image as a terminal without a view does.
class PlacingHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
    void createImageFromBitmap(tervix::Terminal& source, std::vector<std::uint8_t>& bytes, int width,
                               int height) override {
        auto image = tervix::TerminalRasterImage::make(++id_, width, height, std::move(bytes));
        if (image) source.insertRasterImage(image, 8, 16, {}, {}, true);
    }

  private:
    std::int64_t id_ = 0;
};

// Built once (see osc_handlers_fuzz); a reset starts each input.
tervix::Terminal& sharedTerminal() {
    static const auto host = std::make_shared<PlacingHost>();
    static tervix::Terminal terminal(host, [] {
        tervix::TerminalOptions options;
        options.cols = 20;
        options.rows = 5;
        options.scrollback = 10;
        return options;
    }());
    return terminal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    tervix::SixelLimits limits;
    limits.maximumInputBytes = 4096;
    limits.maximumPixels = 65536;
    limits.maximumPixelWrites = 262144;
    tervix::SixelDecoder decoder(limits);
    const std::vector<tervix::Color> defaults(16, tervix::Color::fromRgb8(10, 20, 30));
    if (auto bitmap = decoder.decode(bytes, defaults)) {
        check(bitmap->width > 0 && bitmap->height > 0);
        check(static_cast<std::int64_t>(bitmap->width) * bitmap->height <= limits.maximumPixels);
        check(bitmap->rgba.size() == static_cast<std::size_t>(bitmap->width) * bitmap->height * 4);
    }

    tervix::Terminal& terminal = sharedTerminal();
    terminal.terminalLock().withLock([&] {
        terminal.feed(std::string_view("\x1b\\\033c\x1bPq"));
        terminal.feed(bytes);
        terminal.feed(std::string_view("\x1b\\"));
    });
    return 0;
}
