// Arbitrary arguments for every OSC the terminal handles, fed to a terminal
// whose host answers every question, so each handler's parsing of program
// text is reached; plus the same bytes as raw output. Nothing may crash or
// read outside its input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/terminal/terminal.h"

namespace {

class AnsweringHost : public tervix::TerminalDelegate {
  public:
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
    std::optional<std::vector<std::uint8_t>> clipboardRead(tervix::Terminal&) override {
        return std::vector<std::uint8_t>{0xFF, 0x00, 'x'};
    }
    std::optional<tervix::CellPixelSize> cellSizeInPixels(tervix::Terminal&) override {
        return tervix::CellPixelSize{65535, 65535};
    }
};

constexpr std::array<int, 17> kCodes{0,  1,  2,  4,   6,   7,   8,    9,  10,
                                     11, 12, 52, 104, 112, 777, 1337, 133};

// Built once: a terminal per input would spend the run on construction. A
// full reset at the start of each input makes runs independent enough.
tervix::Terminal& sharedTerminal() {
    static const auto host = std::make_shared<AnsweringHost>();
    static tervix::Terminal terminal(host, [] {
        tervix::TerminalOptions options;
        options.cols = 20;
        options.rows = 5;
        options.scrollback = 10;
        options.featureReport = "abc";
        return options;
    }());
    return terminal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    tervix::Terminal& terminal = sharedTerminal();
    const std::string code = std::to_string(kCodes[data[0] % kCodes.size()]);
    const std::span<const std::uint8_t> argument(data + 1, size - 1);

    // ST ends whatever the last input left open; RIS resets the rest.
    std::string osc = "\x1b\\\033c\x1b]" + code + ";";
    osc.append(argument.begin(), argument.end());
    osc += "\x07";
    terminal.terminalLock.withLock([&] {
        terminal.feed(osc);
        (void)terminal.hyperlinkPayloadCode();
        // The same bytes as output: window operations and strings of any kind.
        terminal.feed(argument);
        terminal.feed(std::string_view("\x1b\\\x07"));
    });
    return 0;
}
