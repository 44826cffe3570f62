// Drives SGR (colon and semicolon forms), the status and attribute reports,
// XTVERSION, DECRQCRA, SPD/SCP, DECSCUSR and progress reports with
// parameters taken from the input. Checks that every reply has the shape of
// a CSI or DCS reply and that a character printed afterwards carries exactly
// the attribute SGR left current.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "tervix/core/terminal/terminal.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

class CheckingDelegate : public tervix::TerminalDelegate {
  public:
    bool trusted = true;
    bool isProcessTrusted(tervix::Terminal&) override { return trusted; }
    void send(tervix::Terminal&, std::span<const std::uint8_t> data) override {
        const std::string_view reply(reinterpret_cast<const char*>(data.data()), data.size());
        check(!reply.empty());
        const bool csi = reply.starts_with("\x1b[") || reply.front() == '\x9b';
        const bool dcs = reply.starts_with("\x1bP") || reply.front() == '\x90';
        check(csi || dcs);
        if (dcs) check(reply.ends_with("\x1b\\") || reply.back() == '\x9c');
        // Between introducer and terminator only printable ASCII.
        const std::size_t from = reply.front() == '\x1b' ? 2 : 1;
        const std::size_t to = dcs ? reply.size() - (reply.back() == '\x9c' ? 1 : 2) : reply.size();
        for (std::size_t i = from; i < to; ++i)
            check(reply[i] >= 0x20 && reply[i] <= 0x7e);
    }
};

constexpr const char* kFinals[] = {"m",  "m",  "m",  "n",  "?n", "c", ">c",
                                   "=c", ">q", " q", "*y", " S", " k"};
constexpr int kFinalCount = sizeof(kFinals) / sizeof(kFinals[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    tervix::TerminalOptions options;
    options.cols = 2 + data[0] % 14;
    options.rows = 1 + data[1] % 9;
    options.scrollback = 4;
    auto host = std::make_shared<CheckingDelegate>();
    host->trusted = (data[2] & 1) != 0;
    tervix::Terminal terminal(host, options);
    std::lock_guard lock(terminal.terminalLock);

    std::string out = "\x1b#8";
    if (data[2] & 2) out += "\x1b G";  // 8-bit replies
    if (data[2] & 4) out += "e\xcc\x81\xe4\xb8\x80";
    std::size_t i = 3;
    while (i < size) {
        const std::uint8_t op = data[i++];
        const int kind = op % (kFinalCount + 1);
        if (kind == kFinalCount) {
            out += "\x1b]9;4;";
            while (i < size && data[i] != 0xFF && out.size() < 4096)
                out += static_cast<char>(data[i++]);
            ++i;
            out += "\x1b\\";
            continue;
        }
        out += "\x1b[";
        const int count = (op >> 4) % 12;
        for (int k = 0; k < count && i < size; ++k) {
            const std::uint8_t v = data[i++];
            if (k) out += (v & 0x80) ? ':' : ';';
            // Mostly small SGR-like values, sometimes large ones.
            const int value = v & 0x7F;
            if (value < 0x70) {
                out += std::to_string(value);
            } else if (value < 0x7F) {
                out += std::to_string((value - 0x70) * 5000);
            }  // 0x7F: an empty parameter
        }
        out += kFinals[kind];
        if (op & 8) out += "x";
    }
    terminal.feed(out);

    // A character printed now carries the current attribute.
    terminal.feed("\x1b[1;1Hz");
    const auto cell = terminal.getCharData(0, 0);
    check(cell.has_value());
    check(cell->attribute == terminal.currentAttribute());
    return 0;
}
