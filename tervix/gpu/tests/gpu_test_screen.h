// The mixed 200x60 screen the GPU tests and benchmark draw: what agents
// print (prose, colours, box drawing, CJK, block shades, Powerline), plus
// emoji and a kitty image over the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/base64.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix::gpu::testing {

inline constexpr int screenCols = 200;
inline constexpr int screenRows = 60;

// The byte count goes along with the pointer, so the text needs no terminator, and the terminal
// takes its lock inside this call. A caller must not wrap it in withLock.
inline void feed(Terminal& terminal, const std::string& text) {
    terminal.feedWithLock({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// One line fewer than the screen has rows, since each ends in a line break that moves the cursor
// on. The seven patterns repeat by r % 7: 59 lines are eight full rounds and three more, so the
// first three patterns occur nine times and the others eight.
inline std::string mixedScreenText() {
    std::string out;
    for (int r = 0; r < screenRows - 1; ++r) {
        std::string line;
        switch (r % 7) {
            case 0:
                line =
                    "\x1b[1;32m✔\x1b[0m compiled \x1b[36msrc/render/frame_drawing.cpp\x1b[0m in "
                    "1.42s; ";
                break;
            case 1:
                line =
                    "│ \x1b[33mwarning\x1b[0m: unused variable ‘x’ [-Wunused-variable] ──────── │ ";
                break;
            case 2:
                line =
                    "\x1b[38;2;200;120;50mdiff --git\x1b[0m a/中文/文件 b/中文/文件 "
                    "\x1b[4mhttps://example.com/path\x1b[0m ";
                break;
            case 3:
                line =
                    "\x1b[7m inverse \x1b[0m \x1b[3mitalic\x1b[0m \x1b[9mstruck\x1b[0m ████▓▓▒▒░░ "
                    "62% ";
                break;
            case 4:
                line =
                    "    for (int i = 0; i < n; ++i) { total += values[i] * weights[i]; } // sum ";
                break;
            case 5:
                line =
                    "\x1b[44m main \x1b[0m\x1b[34m\ue0b0\x1b[0m ~/work/orvane \x1b[2m(12 files "
                    "changed)\x1b[0m ";
                break;
            default:
                line = "done 🎉 tests 🚀 passed ✅ ╭─╮ ╰─╯ ";
        }
        // Doubling keeps whole copies of the pattern until there are at least 260 bytes. The 76
        // bytes of the code line become 152, then 304, and are cut to 260. The count is in bytes,
        // not columns: escape sequences and multi-byte characters use it up, while the plain ASCII
        // code line fills 260 columns and runs past the 200 of the screen.
        while (line.size() < 260)
            line += line;
        out += line.substr(0, 260) + "\r\n";
    }
    return out;
}

// A 48x32 RGBA gradient with a translucent band, shown over 12 x 3 cells
// at the given cell (1-based cursor position), sent in chunks.
inline std::string kittyImageCommand(int row, int col) {
    const int w = 48, h = 32;
    std::string rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Dividing by w - 1 makes the gradient reach both ends: x = 0 gives 0 and x = 47 gives
            // 255. The rows do the same with h - 1.
            rgba.push_back(static_cast<char>(x * 255 / (w - 1)));
            rgba.push_back(static_cast<char>(y * 255 / (h - 1)));
            rgba.push_back(static_cast<char>(160));
            // Rows 12 to 19 get alpha 128. The colour bytes stay as they are there, so the data is
            // straight alpha, not premultiplied.
            rgba.push_back(static_cast<char>(y >= 12 && y < 20 ? 128 : 255));
        }
    const std::string encoded = base64::encode(rgba);
    std::string out = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    constexpr std::size_t chunk = 4096;
    // The 48 x 32 x 4 = 6144 bytes encode to 8192 characters, exactly two chunks. The >= matters
    // here: at i = 4096 the sum equals the size, and that chunk has to be the one marked m=0 to
    // end the transfer.
    for (std::size_t i = 0; i < encoded.size(); i += chunk) {
        const bool last = i + chunk >= encoded.size();
        out += "\x1b_G";
        // Only the first chunk carries the image's keys. Its s and v must stay equal to w and h,
        // or the data no longer fits the announced size.
        if (i == 0) out += "a=T,f=32,s=48,v=32,i=7,c=12,r=3,q=2,";
        out += last ? "m=0" : "m=1";
        out += ";" + encoded.substr(i, chunk) + "\x1b\\";
    }
    return out;
}

// The image goes in after the text because its command moves the cursor first; text fed later
// would start from there. At row 20, column 150 its 12 x 3 cells lie wholly on the screen. The
// delegate pointer is empty, so nobody is told of the terminal's events.
inline std::unique_ptr<Terminal> makeMixedScreen() {
    TerminalOptions options;
    options.cols = screenCols;
    options.rows = screenRows;
    auto terminal = std::make_unique<Terminal>(std::weak_ptr<TerminalDelegate>(), options);
    feed(*terminal, mixedScreenText());
    feed(*terminal, kittyImageCommand(20, 150));
    return terminal;
}

}  // namespace tervix::gpu::testing
