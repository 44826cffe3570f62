// Sixel images: the decoder over the format's cases and limits, the DCS
// handler inside the terminal, and streams made by three producers
// (img2sixel, ImageMagick, chafa) from one PNG decoded back to its pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/posix/subprocess.h"
#include "tervix/core/graphics/sixel_decoder.h"
#include "tervix/core/images/sixel_dcs_handler.h"
#include "tervix/core/tests/kitty_test_images.h"
#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using namespace testing_support;
using Rgba = std::array<std::uint8_t, 4>;

// The span points into s, so the string must outlive it. A temporary argument lasts until the end
// of the full expression, long enough for a call that uses the bytes before it returns.
std::span<const std::uint8_t> sixelBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Rows are stored top down without padding, four bytes a pixel. In a bitmap 6 wide, pixel (5, 5)
// starts at byte (5 * 6 + 5) * 4 = 140. The coordinates are not checked, so callers test the
// bitmap's size or choose points known to be inside.
Rgba pixelAt(const SixelBitmap& b, int x, int y) {
    const std::size_t o = (static_cast<std::size_t>(y) * b.width + x) * 4;
    return {b.rgba[o], b.rgba[o + 1], b.rgba[o + 2], b.rgba[o + 3]};
}

// Default colour n: red n, green 2n, blue 255 - n (16 bits a channel).
std::vector<Color> testDefaults(int count = 256) {
    // Red equals the register number, so a probe tells which default was used. Green wraps from
    // register 128 on: 2 * 200 = 400 becomes 144.
    std::vector<Color> colors;
    for (int i = 0; i < count; ++i)
        colors.push_back(Color::fromRgb8(i, (2 * i) & 0xFF, 255 - i));
    return colors;
}

// Runs each row of the table through a decoder of its own, so no state passes between cases.
// Registers 0 to 255 have a default here, which is why #300 and #1029 count as past the defaults.
TEST(SixelDecoder, FormatCases) {
    const std::vector<Color> defaults = testDefaults();
    const Rgba transparent{0, 0, 0, 0};
    struct Probe {
        int x, y;
        Rgba rgba;
    };
    const struct Case {
        const char* name;
        std::string data;
        int width, height;  // 0 x 0: nothing is drawn
        // May be empty: then only the size is checked.
        std::vector<Probe> probes;
    } cases[] = {
        {"red block",
         "#0;2;100;0;0#0!6~",
         6,
         6,
         {{0, 0, {255, 0, 0, 255}}, {5, 5, {255, 0, 0, 255}}}},
        {"default register 15",
         "~",
         1,
         6,
         {{0, 0, {15, 30, 240, 255}}, {0, 5, {15, 30, 240, 255}}}},
        {"undefined register 5: default 5", "#5~", 1, 6, {{0, 3, {5, 10, 250, 255}}}},
        {"register past the defaults: transparent", "#300~", 1, 6, {{0, 0, transparent}}},
        {"HLS hue 0 is blue", "#1;1;0;50;100~", 1, 6, {{0, 0, {0, 0, 255, 255}}}},
        {"HLS hue 120 is red", "#1;1;120;50;100~", 1, 6, {{0, 0, {255, 0, 0, 255}}}},
        {"HLS without saturation is grey", "#1;1;77;30;0~", 1, 6, {{0, 0, {76, 76, 76, 255}}}},
        {"RGB clamped", "#1;2;150;0;50~", 1, 6, {{0, 0, {255, 0, 127, 255}}}},
        {"four numbers only select", "#1;2;100;0~", 1, 6, {{0, 0, {1, 2, 254, 255}}}},
        // Registers past the table are registers of their own, never wrapped
        // onto a small one.
        {"undefined register 1029: transparent", "#1029~", 1, 6, {{0, 0, transparent}}},
        {"register 1025 is not register 1",
         "#1025;2;0;100;0#1~",
         1,
         6,
         {{0, 0, {1, 2, 254, 255}}}},
        {"register 1029 defined", "#1029;2;0;100;0#1029~", 1, 6, {{0, 0, {0, 255, 0, 255}}}},
        {"large registers past the spare slots stay undefined",
         [] {
             std::string s;
             // Defines sixteen large registers, 2000 to 2015, all green, which makes 5000 the
             // seventeenth. The last of the sixteen must still draw green in column 0, while 5000,
             // though defined as red, must leave column 1 transparent.
             for (int r = 2000; r < 2016; ++r)
                 s += "#" + std::to_string(r) + ";2;0;100;0";
             return s + "#5000;2;100;0;0#2015~#5000~";
         }(),
         2,
         6,
         {{0, 0, {0, 255, 0, 255}}, {1, 0, transparent}}},
        {"bits: top and bottom",
         "#0;2;0;0;100#0" + std::string(1, char('?' + 33)),
         1,
         6,
         {{0, 0, {0, 0, 255, 255}}, {0, 1, transparent}, {0, 5, {0, 0, 255, 255}}}},
        {"partial band sets the height", "A", 1, 2, {{0, 1, {15, 30, 240, 255}}}},
        {"? widens, draws nothing", "?~", 2, 6, {{0, 0, transparent}, {1, 0, {15, 30, 240, 255}}}},
        {"only ?: no image",
         "?"
         "?-?"
         "?",
         0,
         0,
         {}},
        {"$ returns to column 0",
         "#0;2;100;0;0#0A$#1;2;0;100;0#1C",
         1,
         3,
         {{0, 1, {255, 0, 0, 255}}, {0, 2, {0, 255, 0, 255}}}},
        {"- goes six rows down", "~-~", 1, 12, {{0, 11, {15, 30, 240, 255}}}},
        {"repeat 0 and 1 mean once", "!0~!1~", 2, 6, {}},
        {"repeat without a number is ignored", "!~", 1, 6, {}},
        {"# without a number ends the data", "~~#a~~~", 2, 6, {}},
        {"raster attributes do not size", "\"1;1;100;50~", 1, 6, {}},
        {"raster attributes beyond the limit drop", "\"1;1;20000000;1~", 0, 0, {}},
        {"raster area beyond the limit drops", "\"1;1;16384;1025~", 0, 0, {}},
        {"repeat beyond the limit drops", "!16777217~", 0, 0, {}},
        {"pixel writes beyond the limit drop", "!16777216~", 0, 0, {}},
        {"33 numbers drop",
         "#1" +
             [] {
                 std::string s;
                 // The leading 1 and these 32 make 33 numbers in one command.
                 for (int i = 0; i < 32; ++i)
                     s += ";1";
                 return s;
             }() +
             "~",
         0,
         0,
         {}},
        {"number overflow drops", "#99999999999999999999~", 0, 0, {}},
        {"stray bytes are ignored", "\r\n 12;~", 1, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SixelDecoder decoder;
        const std::optional<SixelBitmap> bitmap = decoder.decode(sixelBytes(c.data), defaults);
        // Zero width marks the cases where decode must return no bitmap at all, not an empty one.
        // The continue keeps them away from the assertion below, which would end the whole test.
        if (c.width == 0) {
            EXPECT_FALSE(bitmap.has_value());
            continue;
        }
        ASSERT_TRUE(bitmap.has_value());
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.height);
        for (const Probe& p : c.probes)
            EXPECT_EQ(pixelAt(*bitmap, p.x, p.y), p.rgba) << p.x << "," << p.y;
    }
}

// Decodes twice with the same decoder. The first image sets register 3 to green; the second only
// selects it and must get default 3 back, (3, 6, 252), so definitions may not outlive the image
// that made them.
TEST(SixelDecoder, ColoursAreOwnedByOneImage) {
    const std::vector<Color> defaults = testDefaults();
    SixelDecoder decoder;
    ASSERT_TRUE(decoder.decode(sixelBytes("#3;2;0;100;0#3~"), defaults));
    const auto second = decoder.decode(sixelBytes("#3~"), defaults);
    ASSERT_TRUE(second);
    EXPECT_EQ(pixelAt(*second, 0, 0), (Rgba{3, 6, 252, 255}));
}

// Keeps bitmaps in the order they arrive and takes the pixels by moving them out of the caller's
// vector. It inserts nothing into the terminal, so an image leaves the screen and cursor as they
// were.
class BitmapHost : public ModesHost {
  public:
    std::vector<SixelBitmap> bitmaps;
    void createImageFromBitmap(Terminal&, std::vector<std::uint8_t>& bytes, int width,
                               int height) override {
        bitmaps.push_back({width, height, std::move(bytes)});
    }
};

struct SixelFixture {
    // Must stay declared before terminal: members are initialised in declaration order, and the
    // terminal's initialiser uses host.
    std::shared_ptr<BitmapHost> host = std::make_shared<BitmapHost>();
    Terminal terminal{host, sized(20, 6)};
    void feed(const std::string& s) { terminal.feedWithLock(sixelBytes(s)); }
};

TEST(SixelDcs, TheTerminalHandsTheBitmapToItsHostWhereverTheDataIsSplit) {
    // Two bands: six full red columns, then three blue columns of N. N is 78, less 63 is 15, the
    // four lowest bits, so the second band fills rows 6 to 9 and the height is 10, although the
    // raster attributes say 6 by 6. Pixel (3, 9) lies right of the blue columns and stays
    // transparent.
    const std::string sequence = "\x1bP0;1;0q\"1;1;6;6#0;2;100;0;0#0!6~-#1;2;0;0;100#1!3N\x1b\\";
    SixelFixture whole;
    whole.feed(sequence);
    ASSERT_EQ(whole.host->bitmaps.size(), 1u);
    const SixelBitmap& b = whole.host->bitmaps[0];
    EXPECT_EQ(b.width, 6);
    EXPECT_EQ(b.height, 10);
    EXPECT_EQ(pixelAt(b, 5, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(b, 2, 9), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(b, 3, 9), (Rgba{0, 0, 0, 0}));

    // One byte per feed puts a break at each possible place, including inside numbers, between ESC
    // and P, and within the closing ESC backslash. The pixels must equal those of the undivided
    // run.
    SixelFixture split;
    for (char c : sequence)
        split.feed(std::string(1, c));
    ASSERT_EQ(split.host->bitmaps.size(), 1u);
    EXPECT_EQ(split.host->bitmaps[0].rgba, b.rgba);

    // The query strings with intermediates keep their own handlers, and the
    // screen text around an image is untouched.
    SixelFixture queries;
    // The first string has the intermediate $ and must not yield a bitmap, so one bitmap in all
    // comes from the plain q string. The text reads abcd without a gap because this host does not
    // place the image.
    queries.feed("ab\x1bP$qm\x1b\\\x1bPq#0!3~\x1b\\cd");
    EXPECT_EQ(queries.host->bitmaps.size(), 1u);
    EXPECT_EQ(queries.terminal.rowText(0).substr(0, 4), "abcd");
}

TEST(SixelDcs, DataBeyondTheInputLimitDropsTheImage) {
    SixelFixture f;
    // The first limit is the input size, 16 bytes here. The first put brings 12 and fits; the
    // second adds 7 and goes past it.
    SixelDcsHandler handler(f.terminal, SixelLimits{16, 16'777'216, 67'108'864});
    handler.hook(sequenceId('q'), CsiParameters(nullptr, 0));
    handler.put(sixelBytes("#0;2;100;0;0"));
    handler.put(sixelBytes("#0~~~~~"));  // 19 bytes in all
    // More data after the limit was passed must not revive the image, even though this byte would
    // be a valid image alone.
    handler.put(sixelBytes("~"));
    handler.unhook();
    EXPECT_TRUE(f.host->bitmaps.empty());

    // The same handler is hooked again: both the byte count and the dropped state have to start
    // afresh, so these two bytes give an image 2 wide.
    handler.hook(sequenceId('q'), CsiParameters(nullptr, 0));
    handler.put(sixelBytes("~~"));
    handler.unhook();
    ASSERT_EQ(f.host->bitmaps.size(), 1u);
    EXPECT_EQ(f.host->bitmaps[0].width, 2);
}

// ---- Streams from the producers ----

// Each level is exact in sixel's percentages as every producer rounds them
// (0% and 60%): the percentage it writes decodes back to the same byte.
// The producers round differently, and no other byte survives all three.
constexpr std::array<std::uint8_t, 2> kLevels{0, 153};
// The size gives 6 by 6 cells of 8 by 6 pixels. A cell is as high as a sixel band, so colour
// changes between rows fall on band edges.
constexpr int kSourceWidth = 48;
constexpr int kSourceHeight = 36;

// Red alternates by cell column, green by cell row and blue by blocks of 2 by 2 cells, so all
// eight mixes of the two levels occur. Pixel (20, 7) is in cell (2, 1): red 0, green 153, and blue
// 153 from (1 + 0) % 2.
Rgba sourcePixel(int x, int y) {
    const int bx = x / 8, by = y / 6;
    return {kLevels[bx % 2], kLevels[by % 2], kLevels[(bx / 2 + by / 2) % 2], 255};
}

std::filesystem::path writeSourcePng() {
    Bytes scanlines;
    for (int y = 0; y < kSourceHeight; ++y) {
        // In PNG each scanline begins with its filter type; 0 means the bytes are stored
        // unfiltered.
        scanlines.push_back(0);
        for (int x = 0; x < kSourceWidth; ++x) {
            const Rgba p = sourcePixel(x, y);
            // Only red, green and blue are written; the source is opaque, so alpha is left out.
            scanlines.insert(scanlines.end(), p.begin(), p.begin() + 3);
        }
    }
    const Bytes png = makePng(kSourceWidth, kSourceHeight, 8, 2, scanlines);
    // The process id keeps test processes running at the same time from writing to one file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("tervix-sixel-source-" + std::to_string(getpid()) + ".png");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a producer opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return path;
}

// The DCS data of the producer's stream: between "q" and ST.
std::string sixelData(const std::string& stream) {
    // A failed search gives npos, and searching from npos fails too, so one test after the three
    // searches covers every miss. The empty result then fails the caller's assertion.
    const std::size_t start = stream.find("\x1bP");
    const std::size_t q = stream.find('q', start);
    const std::size_t end = stream.find("\x1b\\", q);
    if (start == std::string::npos || q == std::string::npos || end == std::string::npos) return {};
    return stream.substr(q + 1, end - q - 1);
}

// Runs each producer on the same PNG, cuts the sixel data out of its standard output and compares
// the decoded pixels exactly. Dithering is turned off for img2sixel and chafa because it would mix
// colours within the flat cells.
TEST(SixelProducers, EveryProducersStreamDecodesToTheSourcePixels) {
    const std::filesystem::path png = writeSourcePng();
    const struct Producer {
        const char* name;
        std::vector<std::string> argv;
    } producers[] = {
        {"img2sixel", {"img2sixel", "-d", "none", png.string()}},
        {"ImageMagick", {"convert", png.string(), "sixel:-"}},
        // At the source's own size: square cells and a scale of one.
        {"chafa",
         {"chafa", "-f", "sixels", "--dither", "none", "--font-ratio", "1", "--scale", "1",
          png.string()}},
    };
    for (const Producer& producer : producers) {
        SCOPED_TRACE(producer.name);
        posix::SubprocessRequest request;
        request.argv = producer.argv;
        request.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "TERM=xterm-256color"};
        auto run = posix::run_subprocess(request);
        // Checks the start of the process first, then its exit status; a missing producer
        // therefore fails the test instead of skipping it.
        ASSERT_TRUE(run.ok()) << run.error().message;
        ASSERT_TRUE(run->status.success()) << run->err;
        const std::string data = sixelData(run->out);
        ASSERT_FALSE(data.empty());
        SixelDecoder decoder;
        // No default can pass for a source colour: red 0 comes with blue 255, and red 153 with
        // blue 102. A register whose definition was lost therefore shows up as a wrong pixel.
        const auto bitmap = decoder.decode(sixelBytes(data), testDefaults());
        ASSERT_TRUE(bitmap.has_value());
        // A larger bitmap is accepted, and only the source's area is compared.
        ASSERT_GE(bitmap->width, kSourceWidth);
        ASSERT_GE(bitmap->height, kSourceHeight);
        // Counts every wrong pixel but prints only the first five, since the increment runs only
        // for a mismatch and yields the old count.
        int wrong = 0;
        for (int y = 0; y < kSourceHeight; ++y)
            for (int x = 0; x < kSourceWidth; ++x)
                if (pixelAt(*bitmap, x, y) != sourcePixel(x, y) && wrong++ < 5)
                    ADD_FAILURE() << x << "," << y << ": " << int(pixelAt(*bitmap, x, y)[0]) << " "
                                  << int(pixelAt(*bitmap, x, y)[1]) << " "
                                  << int(pixelAt(*bitmap, x, y)[2]) << " "
                                  << int(pixelAt(*bitmap, x, y)[3]);
        EXPECT_EQ(wrong, 0);
    }
    std::filesystem::remove(png);
}

}  // namespace
}  // namespace tervix
