// Kitty graphics through the terminal: the replies of the command channel,
// chunked transfers, decoding, the per-screen store with its quota,
// placements with the cursor, parents, scrolling, and the render snapshot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tervix/core/graphics/kitty_zlib.h"
#include "tervix/core/tests/kitty_test_images.h"
#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using namespace testing_support;
using Media = KittyGraphicsConfiguration::LocalMediaPolicy;

// The quota is exactly 10,000,000 bytes, so the tests can sit right on its edge: 2000 x 1250 RGBA
// pixels fill it to the byte, one more row goes over. The local media policy stays at its default,
// which is what the "file medium is off" case relies on.
TerminalOptions kittyOptions(int cols = 80, int rows = 10) {
    TerminalOptions options = sized(cols, rows);
    options.kittyGraphics.storageLimitBytesPerScreen = 10'000'000;
    return options;
}

// Hands out a reference into the terminal's own state, so each call sees the state after the
// latest feed. The fixture must outlive whatever is held from it.
const KittyGraphicsScreenState& primary(ModesFixture& f) {
    return f.t().kittyGraphicsState().primary;
}

// An RGBA PNG header claiming the given size, with no image data behind it.
Bytes pngHeaderOnly(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t type) {
    // One zero byte stands in for all the pixel data. When such a PNG claims 10,000 x 10,000
    // pixels and the answer is ENOMEM, the decision came from the claimed size and not from the
    // missing pixels.
    return makePng(w, h, depth, type, Bytes{0});
}

// Walks the command channel through one table. The payload AAAA is three zero bytes: one whole RGB
// pixel, but one byte short of an RGBA pixel. With q=1 the OK is held back and errors still come;
// with q=2 errors are silent too. An empty expected string means that no reply at all may be sent.
TEST(KittyGraphicsChannel, RepliesForEachCase) {
    const Bytes rgbaZeros(4, 0);
    Bytes badTrailer = zlibCompress(rgbaZeros);
    // The last byte of a zlib stream belongs to its Adler-32 sum. For four zero bytes the sum is
    // 0x00040001, so this turns the final 01 into 00 and leaves the deflated data intact: only the
    // checksum can fail.
    badTrailer.back() ^= 1;
    // Sizes behind the refusals: 2000 x 1251 x 4 is 10,008,000 bytes, just over the quota. A
    // 16-bit RGBA PNG of 10,000 x 10,000 needs 800,000,000 bytes, above 400 MiB (419,430,400), and
    // is invalid data. The 8-bit one needs 400,000,000, passes that bound and then fails on the
    // quota, hence the different error.
    const struct Case {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"no id: no reply", apc("a=T,f=24,s=1,v=1;"), ""},
        {"empty payload", apc("a=T,f=24,s=1,v=1,i=4;"), reply("i=4", "EINVAL: invalid data")},
        {"id and number", apc("i=1,I=2"),
         reply("i=1,I=2", "EINVAL: image ID and number are mutually exclusive")},
        {"id and number, q=1", apc("i=1,I=2,q=1"),
         reply("i=1,I=2", "EINVAL: image ID and number are mutually exclusive")},
        {"id and number, q=2", apc("i=1,I=2,q=2"), ""},
        {"i=0 is no id", apc("a=x,i=0"), ""},
        {"unsupported action", apc("a=x,i=3"), reply("i=3", "EINVAL: unsupported action")},
        {"digit action", apc("a=9,i=3"), reply("i=3", "EINVAL: unsupported action")},
        {"bad number drops the command", apc("a=x,i=3,s=abc"), ""},
        {"negative unsigned drops it", apc("a=x,i=3,X=-3"), ""},
        {"12-byte value is ignored", apc("a=x,i=3,s=000000000001"),
         reply("i=3", "EINVAL: unsupported action")},
        {"one RGB pixel", apc("f=24,s=1,v=1,i=5", "AAAA"), reply("i=5", "OK")},
        {"padded pieces in a row", apc("f=32,s=1,v=1,i=5", "AAA=AAA="), reply("i=5", "OK")},
        {"truncated padding", apc("f=32,s=1,v=1,i=5", "AAA=AA="),
         reply("i=5", "EINVAL: invalid data")},
        {"q=1 silences OK", apc("f=24,s=1,v=1,i=5,q=1", "AAAA"), ""},
        {"short RGBA", apc("f=32,s=1,v=1,i=5", "AAAA"), reply("i=5", "ENODATA: insufficient data")},
        {"long RGBA", apc("f=32,s=1,v=1,i=5", "AAAAAAAA"), reply("i=5", "EINVAL: invalid data")},
        {"blank in Base64", apc("f=24,s=1,v=1,i=5", "AA AA"), reply("i=5", "EINVAL: invalid data")},
        {"too wide", apc("f=32,s=10001,v=1,i=5", "AAAA"),
         reply("i=5", "EINVAL: dimensions too large")},
        {"no size", apc("f=32,i=5", "AAAA"), reply("i=5", "EINVAL: dimensions required")},
        {"unknown format", apc("f=7,i=5", "AAAA"), reply("i=5", "EINVAL: unsupported format")},
        {"unknown compression", apc("f=32,s=1,v=1,o=x,i=5", "AAAA"),
         reply("i=5", "EINVAL: unsupported format")},
        {"wrong Adler-32", apc("f=32,s=1,v=1,o=z,i=5", b64(badTrailer)),
         reply("i=5", "EINVAL: decompression failed")},
        {"inflates past the raw size", apc("f=32,s=1,v=1,o=z,i=5", b64(zlibCompress(Bytes(8, 0)))),
         reply("i=5", "EINVAL: decompression failed")},
        {"compressed RGBA", apc("f=32,s=1,v=1,o=z,i=5", b64(zlibCompress(rgbaZeros))),
         reply("i=5", "OK")},
        {"file medium is off", apc("t=f,i=5", "AAAA"), reply("i=5", "EINVAL: unsupported medium")},
        {"query needs an id", apc("a=q,f=24,s=1,v=1", "AAAA"), ""},
        {"query needs an id (number)", apc("a=q,I=3,f=24,s=1,v=1", "AAAA"),
         reply("I=3", "EINVAL: image ID required")},
        {"query loads", apc("a=q,i=31,f=24,s=1,v=1", "AAAA"), reply("i=31", "OK")},
        {"query failure", apc("a=q,i=31,f=32,s=1,v=1", "AAAA"),
         reply("i=31", "ENODATA: insufficient data")},
        {"query of a large image with too little data",
         apc("a=q,i=31,f=32,s=10000,v=10000", "AAAA"), reply("i=31", "ENODATA: insufficient data")},
        {"put of a missing image", apc("a=p,i=77,p=2"),
         reply("i=77,p=2", "ENOENT: image not found")},
        {"number gets an id", apc("f=24,s=1,v=1,I=7", "AAAA"), reply("i=1,I=7", "OK")},
        {"over the quota before inflating",
         apc("f=32,s=2000,v=1251,o=z,i=6", b64(zlibCompress(Bytes(16, 0)))),
         reply("i=6", "ENOMEM: out of memory")},
        {"PNG too wide", apc("f=100,i=8", b64(pngHeaderOnly(10'001, 1, 8, 6))),
         reply("i=8", "EINVAL: invalid data")},
        {"16-bit PNG over 400 MiB", apc("f=100,i=8", b64(pngHeaderOnly(10'000, 10'000, 16, 6))),
         reply("i=8", "EINVAL: invalid data")},
        {"16-bit palette", apc("f=100,i=8", b64(pngHeaderOnly(1, 1, 16, 3))),
         reply("i=8", "EINVAL: invalid data")},
        {"PNG bomb refused by its header",
         apc("f=100,i=8", b64(pngHeaderOnly(10'000, 10'000, 8, 6))),
         reply("i=8", "ENOMEM: out of memory")},
        {"PNG ignores s and v", apc("f=100,s=5,v=5,i=8", b64(solidPng(2, 1, {1, 2, 3, 4}))),
         reply("i=8", "OK")},
        {"place with a parent that is missing", apc("a=T,f=24,s=1,v=1,i=9,P=99", "AAAA"),
         reply("i=9", "ENOPARENT: parent image not found")},
        {"virtual with a parent", apc("a=T,f=24,s=1,v=1,i=9,U=1,P=9", "AAAA"),
         reply("i=9", "EINVAL: virtual placement cannot refer to a parent")},
        {"empty source rectangle", apc("a=T,f=24,s=1,v=1,i=9,x=1", "AAAA"),
         reply("i=9", "EINVAL: invalid source rectangle")},
    };
    for (const Case& c : cases) {
        // A new terminal for each case keeps stored images and assigned ids from leaking into the
        // next one. The case that sends only I=7 expects id 1, which holds only on an empty store.
        ModesFixture f(kittyOptions());
        f.feed(c.input);
        EXPECT_EQ(f.takeReplies(), c.expected) << c.name;
    }
}

TEST(KittyGraphicsChannel, SwitchedOffAnd8BitReplies) {
    TerminalOptions off = kittyOptions();
    // A quota of zero turns the protocol off altogether: the command that earns an error in the
    // second half of this test gets no answer here.
    off.kittyGraphics.storageLimitBytesPerScreen = 0;
    ModesFixture silent(off);
    silent.feed(apc("a=x,i=3"));
    EXPECT_EQ(silent.takeReplies(), "");

    ModesFixture f(kittyOptions());
    f.feed("\x1b G");  // S8C1T
    f.feed(apc("a=x,i=3"));
    // After the switch the reply is framed by single bytes, 0x9F for ESC _ and 0x9C for ESC \. The
    // G after \x9F is no hex digit, so it ends the escape and needs no split literal.
    EXPECT_EQ(f.takeReplies(), "\x9FGi=3;EINVAL: unsupported action\x9C");
}

// Only the first chunk carries the image's keys; later ones need just m and may raise q. The q=2
// in the middle chunk therefore silences the reply that the last chunk would trigger.
TEST(KittyGraphicsChannel, ChunkedTransferJoinsAndTakesTheHighestQuiet) {
    ModesFixture f(kittyOptions());
    // 9 bytes of RGB: a 3 x 1 image in three Base64 pieces.
    f.feed(apc("a=T,f=24,s=3,v=1,i=9,m=1", "AAAA")).feed(apc("m=1,q=2", "BBBB"));
    // Nothing is stored while m=1; the unfinished transfer waits in pending until a chunk with m=0
    // closes it.
    EXPECT_TRUE(f.t().kittyGraphicsState().pending.has_value());
    f.feed(apc("m=0", "CCCC"));
    EXPECT_EQ(f.takeReplies(), "");
    ASSERT_TRUE(primary(f).imagesById.contains(9));
    // The action T of the first chunk still counts at the end: the joined image is placed as well
    // as stored.
    EXPECT_EQ(primary(f).placementsByKey.size(), 1u);

    ModesFixture g(kittyOptions());
    // A 2 x 2 RGB image needs 12 bytes and only 3 have come when the delete command arrives. That
    // command abandons the transfer, so the next chunk can't be joined to it.
    g.feed(apc("a=t,f=24,s=2,v=2,i=9,m=1", "AAAA")).feed(apc("a=d"));
    EXPECT_FALSE(g.t().kittyGraphicsState().pending.has_value());
    g.feed(apc("m=0,i=4,f=24,s=1,v=1", "AAAA"));  // a final chunk alone is a command
    EXPECT_EQ(g.takeReplies(), reply("i=4", "OK"));
    EXPECT_FALSE(g.t().kittyGraphicsState().primary.imagesById.contains(9));
}

// One PNG and what it must decode to. The pixels are compared as a prefix of the decoded buffer,
// so firstPixels may cover less than the whole image.
struct PngCase {
    const char* name;
    Bytes png;
    int width;
    Bytes firstPixels;  // RGBA of the first pixels, row by row
};

// Each raw row starts with a filter byte, 0 for none, and in the interlaced case so does each row
// of each pass. Straight alpha means colour isn't multiplied by it: the palette's blue with alpha
// 0 stays 0, 0, 255, 0. One-bit grey 1, 0 becomes 255, 0, and the 16-bit samples 0xFFFF and 0x8000
// become 255 and 128.
TEST(KittyGraphicsDecoding, PngFormsBecomeStraightRgba) {
    const PngCase cases[] = {
        {"RGBA", solidPng(2, 1, {10, 20, 30, 128}), 2, {10, 20, 30, 128, 10, 20, 30, 128}},
        {"palette with transparency",
         makePng(2, 1, 8, 3, {0, 0, 1}, false, {255, 0, 0, 0, 0, 255}, {255, 0}),
         2,
         {255, 0, 0, 255, 0, 0, 255, 0}},
        {"grey, 1 bit",
         makePng(2, 1, 1, 0, {0, 0b1000'0000}),
         2,
         {255, 255, 255, 255, 0, 0, 0, 255}},
        {"RGB, 16 bits",
         makePng(1, 1, 16, 2, {0, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}),
         1,
         {255, 128, 0, 255}},
        {"interlaced RGB",
         // Adam7 of 2 x 2: pass 1 (0,0), pass 6 (1,0), pass 7 the second row.
         makePng(2, 2, 8, 2, {0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 4, 4, 4}, true),
         2,
         {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255}},
    };
    for (const PngCase& c : cases) {
        ModesFixture f(kittyOptions());
        f.feed(apc("f=100,i=3", b64(c.png)));
        EXPECT_EQ(f.takeReplies(), reply("i=3", "OK")) << c.name;
        const auto& images = primary(f).imagesById;
        // A fatal assertion, because at(3) below would throw if the image had not been stored.
        ASSERT_TRUE(images.contains(3)) << c.name;
        const KittyGraphicsPayload& p = images.at(3).payload;
        EXPECT_EQ(p.width, c.width) << c.name;
        EXPECT_EQ(Bytes(p.rgba->begin(), p.rgba->begin() + static_cast<long>(c.firstPixels.size())),
                  c.firstPixels)
            << c.name;
    }
}

// The limit counts inflated bytes, since the compressed size says little about them: here some 50
// KB unfold to 50 million. Passing the limit gives an empty optional, not a shortened result.
TEST(KittyGraphicsDecoding, InflateStopsAtItsLimit) {
    const Bytes bomb = zlibCompress(Bytes(50'000'000, 0));  // about 50 KB
    EXPECT_FALSE(decompressZlib(bomb, 1'000'000).has_value());
    // The limit is inclusive: 100,000 bytes fit a limit of 100,000, and 100,001 do not.
    const auto exact = decompressZlib(zlibCompress(Bytes(100'000, 7)), 100'000);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), 100'000u);
    EXPECT_FALSE(decompressZlib(zlibCompress(Bytes(100'001, 7)), 100'000).has_value());
}

TEST(KittyGraphicsStore, QuotaAndEvictionOrder) {
    ModesFixture f(kittyOptions());
    // 2000 x 1250 x 4 is 10,000,000, so this image equals the quota and must still be accepted.
    const std::string full = b64(zlibCompress(Bytes(10'000'000, 0)));
    f.feed(apc("f=32,s=2000,v=1250,o=z,i=1", full));
    EXPECT_EQ(f.takeReplies(), reply("i=1", "OK"));

    // Three 4 MB images with a 10 MB quota: the third evicts the oldest
    // unplaced one (1 is placed, 2 is not, 3 is new).
    ModesFixture g(kittyOptions());
    const std::string four = b64(zlibCompress(Bytes(4'000'000, 0)));
    g.feed(apc("a=T,f=32,s=1000,v=1000,o=z,i=1", four));
    g.feed(apc("f=32,s=1000,v=1000,o=z,i=2", four));
    g.feed(apc("f=32,s=1000,v=1000,o=z,i=3", four));
    // Evicting image 2 is silent: the program gets the three OKs and no word of the loss.
    EXPECT_EQ(g.takeReplies(), reply("i=1", "OK") + reply("i=2", "OK") + reply("i=3", "OK"));
    EXPECT_TRUE(primary(g).imagesById.contains(1));
    EXPECT_FALSE(primary(g).imagesById.contains(2));
    EXPECT_TRUE(primary(g).imagesById.contains(3));
    // Storing the third image would make 12,000,000 bytes; dropping image 2 brings the total to
    // 8,000,000, so an eviction must also be taken off the running sum.
    EXPECT_EQ(primary(g).totalImageBytes, 8'000'000);

    // Implicit ids start at 2^31 and get no reply.
    ModesFixture h(kittyOptions());
    h.feed(apc("f=24,s=1,v=1", "AAAA")).feed(apc("f=24,s=1,v=1", "AAAA"));
    EXPECT_EQ(h.takeReplies(), "");
    EXPECT_TRUE(primary(h).imagesById.contains(2'147'483'648u));
    EXPECT_TRUE(primary(h).imagesById.contains(2'147'483'649u));
}

// A placement of 3 columns and 2 rows leaves the cursor on its last row, just right of it: from
// row 0, column 5 to row 1, column 8. From column 77 that would be column 80, outside the
// 80-column screen, so the cursor goes to the start of the next row, row 2.
TEST(KittyGraphicsPlacement, CursorMovesPastThePlacement) {
    const struct Case {
        const char* name;
        int column;
        std::string extra;
        std::pair<int, int> cursor;  // row, column
    } cases[] = {
        {"inside the line", 5, "", {1, 8}},
        {"ending at the right edge", 77, "", {2, 0}},
        {"C=1 keeps it", 5, ",C=1", {0, 5}},
    };
    for (const Case& c : cases) {
        ModesFixture f(kittyOptions());
        // The escape sequence counts rows and columns from 1, the table from 0.
        f.feed("\x1b[1;" + std::to_string(c.column + 1) + "H");
        f.feed(apc("a=T,f=24,s=1,v=1,i=1,c=3,r=2" + c.extra, "AAAA"));
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
    }
}

TEST(KittyGraphicsPlacement, CellsFromPixelsAndTheSnapshot) {
    ModesFixture f(kittyOptions());
    // With cells of 10 x 20 pixels the 25 x 30 image takes 3 columns and 2 rows, both rounded up.
    // This has to be set before the puts, which give no c or r of their own.
    f.host->cellSize = CellPixelSize{10, 20};
    const std::string image = b64(zlibCompress(Bytes(25 * 30 * 4, 255)));
    f.feed(apc("a=T,f=32,s=25,v=30,o=z,i=1,p=1,z=5", image));
    // An offset must stay inside the first cell, so X=15 becomes 9 in a cell 10 pixels wide.
    f.feed(apc("a=p,i=1,p=2,z=5,X=15"));
    // The asked width of 100 is cut at the image's edge: 25 - 5 leaves 20 pixels. The height is
    // not given and runs to the bottom, 30 - 6 = 24.
    f.feed(apc("a=p,i=1,p=3,z=-1,x=5,y=6,w=100"));
    f.feed(apc("a=p,i=1,p=4,z=-1073741825"));
    const KittyGraphicsRenderSnapshot s = f.t().kittyGraphicsRenderSnapshot();
    ASSERT_EQ(s.placements.size(), 4u);
    // The snapshot is in drawing order, lowest z first: placement 4, then 3 with z=-1, then 1 and
    // 2, which share z=5 and come in the order they were made.
    EXPECT_EQ(s.placements[0].placementId, 4u);
    EXPECT_EQ(s.placements[1].placementId, 3u);
    EXPECT_EQ(s.placements[2].placementId, 1u);
    EXPECT_EQ(s.placements[3].placementId, 2u);
    EXPECT_EQ(s.placements[2].geometry, (KittyGraphicsCellGeometry{0, 0, 3, 2}));
    EXPECT_EQ(s.placements[3].pixelOffsetX, 9);
    EXPECT_EQ(s.placements[1].visibleSource, (KittyGraphicsPixelRect{5, 6, 20, 24}));
    // Comparing the pointers shows that a snapshot shares the stored pixels and doesn't copy them.
    EXPECT_EQ(s.imagesById.at(1).rgba.get(), primary(f).imagesById.at(1).payload.rgba.get());

    // Without a cell size a put covers one cell.
    ModesFixture g(kittyOptions());
    g.feed(apc("a=T,f=32,s=25,v=30,o=z,i=1", image));
    EXPECT_EQ(g.t().kittyGraphicsRenderSnapshot().placements.at(0).geometry,
              (KittyGraphicsCellGeometry{0, 0, 1, 1}));
}

TEST(KittyGraphicsPlacement, ParentsChainsAndOrphans) {
    ModesFixture f(kittyOptions());
    f.feed(apc("a=t,f=24,s=1,v=1,i=1", "AAAA")).feed(apc("a=p,i=1,p=1,C=1"));
    // Discards the OKs for the image and the root, so the later checks see only replies to the
    // children.
    f.takeReplies();
    // Each placement names the one before it as parent through P and Q, and sits one cell right of
    // and below it. Placements 2 to 9 make eight levels below the root, the deepest chain allowed.
    for (int level = 2; level <= 9; ++level)
        f.feed(apc("a=p,i=1,p=" + std::to_string(level) + ",P=1,Q=" + std::to_string(level - 1) +
                   ",H=1,V=1"));
    // The children that succeed answer OK, so the text is searched for the one error and not
    // compared with an empty string.
    EXPECT_EQ(f.takeReplies().find("ETOODEEP"), std::string::npos);
    // Placement 10 would be the ninth level below the root.
    f.feed(apc("a=p,i=1,p=10,P=1,Q=9"));
    EXPECT_EQ(f.takeReplies(), reply("i=1,p=10", "ETOODEEP: parent chain too deep"));
    const auto snapshot = f.t().kittyGraphicsRenderSnapshot();
    // The root and its eight descendants; the refused placement has left no trace.
    ASSERT_EQ(snapshot.placements.size(), 9u);
    EXPECT_EQ(snapshot.placements.back().geometry.column, 8);  // 8 steps of H=1
    EXPECT_EQ(snapshot.placements.back().geometry.row, 8);

    // The root scrolls out of a region: its whole subtree goes with it.
    f.feed("\x1b[1;1r\x1b[S");
    // The children stood on rows 1 to 8 and did not leave the top themselves, so an empty map
    // means they were removed because of their root.
    EXPECT_TRUE(primary(f).placementsByKey.empty());
}

TEST(KittyGraphicsPlacement, RegionScrollCropsAndRingTrimShifts) {
    ModesFixture f(kittyOptions(20, 6));
    // Rows 2 to 5, counted from 1, become the scrolling region, and the cursor goes to its top
    // line, which is row 1 in the snapshot's count.
    f.feed("\x1b[2;5r\x1b[2;1H");
    // Four pixel rows over two cell rows give two pixel rows to each cell, so cutting one cell
    // must cut exactly two pixel rows from the source.
    f.feed(apc("a=T,f=24,s=1,v=4,i=1,c=1,r=2,C=1", b64(Bytes(12, 0))));
    f.feed("\x1b[S");  // scroll the region up by one: the top row is cut
    auto p = f.t().kittyGraphicsRenderSnapshot().placements.at(0);
    // The lower half has moved up to row 1, and its source now starts at pixel row 2. Were only
    // the geometry cropped, the remaining cell would show the wrong half or a squeezed image.
    EXPECT_EQ(p.geometry, (KittyGraphicsCellGeometry{0, 1, 1, 1}));
    EXPECT_EQ(p.visibleSource, (KittyGraphicsPixelRect{0, 2, 1, 2}));
    f.feed("\x1b[S");
    EXPECT_TRUE(f.t().kittyGraphicsRenderSnapshot().placements.empty());

    // Scrolled into the scrollback, the placement stays with its text.
    ModesFixture g(kittyOptions(20, 4));
    g.feed(apc("a=T,f=24,s=1,v=1,i=1,C=1", "AAAA")).feed("\r\n\r\n\r\n\r\n\r\n");
    // On four rows, three of the five line feeds take the cursor to the bottom and two scroll, so
    // row 0 becomes -2. Negative rows lie in the scrollback.
    EXPECT_EQ(g.t().kittyGraphicsRenderSnapshot().placements.at(0).geometry.row, -2);
    // Clearing the scrollback drops the rows it stood on, and the placement.
    g.feed(apc("a=p,i=1,C=1")).feed("\x1b[3J");
    const auto kept = g.t().kittyGraphicsRenderSnapshot().placements;
    // The second put was made with the cursor on the bottom row, so it is on the screen and
    // survives at row 3.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].geometry.row, 3);
    // So does the host's clearing of the scrollback.
    g.feed("\r\n\r\n");
    g.t().clearScrollback();
    const auto moved = g.t().kittyGraphicsRenderSnapshot().placements;
    ASSERT_EQ(moved.size(), 1u);
    // Two line feeds at the bottom scrolled it from row 3 to row 1. Removing the scrollback above
    // must not shift it any further.
    EXPECT_EQ(moved[0].geometry.row, 1);
}

// The snapshot shows only the screen in use, while the state keeps both. Image 1 has to be hidden
// during the visit to the alternate screen and come back untouched.
TEST(KittyGraphicsPlacement, ScreensKeepTheirOwnAndClearingForgets) {
    ModesFixture f(kittyOptions());
    f.feed(apc("a=T,f=24,s=1,v=1,i=1", "AAAA"));
    f.feed("\x1b[?1049h");
    EXPECT_TRUE(f.t().kittyGraphicsRenderSnapshot().placements.empty());
    f.feed(apc("a=T,f=24,s=1,v=1,i=2", "AAAA"));
    EXPECT_EQ(f.t().kittyGraphicsRenderSnapshot().placements.size(), 1u);
    f.feed("\x1b[?1049l");
    EXPECT_EQ(f.t().kittyGraphicsRenderSnapshot().placements.at(0).imageId, 1u);
    f.feed("\x1b[?1049h");
    // Image 2 was left behind there, so an empty map shows that entering the alternate screen
    // clears its images.
    EXPECT_TRUE(f.t().kittyGraphicsState().alternate.imagesById.empty());
    f.feed("\x1b[?1049l\x1b[2J");
    // Erasing the display removes the image data too, not just the placement, so a later put of
    // image 1 would need a new transfer.
    EXPECT_TRUE(primary(f).imagesById.empty());
    EXPECT_TRUE(f.t().kittyGraphicsRenderSnapshot().placements.empty());
}

TEST(KittyGraphicsPlacement, AfterAFullResetOnTheAlternateScreenImagesGoToTheNormalOne) {
    ModesFixture f(kittyOptions());
    // The literal is split before the c because \x1bc would be read as one hex escape. ESC c is
    // the full reset, and it also leaves the alternate screen.
    f.feed(
        "\x1b[?1049h\x1b"
        "c");
    f.feed(apc("a=T,f=24,s=1,v=1,i=1", "AAAA"));
    EXPECT_EQ(primary(f).imagesById.size(), 1u);
    // A trip to the alternate screen, which starts empty, leaves it there.
    f.feed("\x1b[?1049h\x1b[?1049l");
    ASSERT_EQ(f.t().kittyGraphicsRenderSnapshot().placements.size(), 1u);
    EXPECT_EQ(f.t().kittyGraphicsRenderSnapshot().placements.at(0).imageId, 1u);
}

// A put without p makes a new placement each time and doesn't replace the earlier one, so 10,001
// puts reach one past the cap. C=1 keeps the cursor still, so nothing scrolls away meanwhile.
TEST(KittyGraphicsPlacement, PlacementsPerScreenAreCapped) {
    ModesFixture f(kittyOptions());
    f.feed(apc("a=t,f=24,s=1,v=1,i=1", "AAAA"));
    std::string many;
    for (int i = 0; i < 10'001; ++i)
        many += apc("a=p,i=1,C=1,q=1");
    // Removes the OK for the image. After this q=1 hides the successful puts, and the one reply
    // left must be the refusal of the last.
    f.takeReplies();
    f.feed(many);
    EXPECT_EQ(primary(f).placementsByKey.size(), 10'000u);
    EXPECT_EQ(f.takeReplies(), reply("i=1", "ENOMEM: out of memory"));
}

// chafa (from Debian) encodes each chunk of a transfer on its own.
TEST(KittyGraphicsChannel, ChafaStreamShowsItsImage) {
    char name[] = "/tmp/kitty-chafa-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(name);
    const Bytes png = solidPng(64, 48, {200, 40, 40, 255});
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before chafa reads it.
    std::ofstream(dir / "red.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
    const std::string command = "chafa -f kitty --size 20x8 " + (dir / "red.png").string();
    std::string stream;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            stream.append(buffer, n);
        ::pclose(pipe);
    }
    // Removed before the assertions, since a failing ASSERT returns from the test at once and
    // would leave the directory behind.
    std::filesystem::remove_all(dir);
    ASSERT_NE(stream.find("\x1b_G"), std::string::npos) << "chafa gave no kitty stream";
    ModesFixture f(kittyOptions());
    f.feed(stream);
    const KittyGraphicsRenderSnapshot s = f.t().kittyGraphicsRenderSnapshot();
    ASSERT_EQ(s.placements.size(), 1u);
    // chafa picks the image id itself, so it is looked up through the placement.
    const KittyGraphicsRenderImage& image = s.imagesById.at(s.placements[0].imageId);
    EXPECT_GT(image.width, 0);
    EXPECT_EQ((*image.rgba)[0], 200);  // red, opaque
    EXPECT_EQ((*image.rgba)[3], 255);
    // No cell size is set here, and without one a put that names no size covers a single cell.
    // More than one column means the size sent by chafa was honoured.
    EXPECT_GT(s.placements[0].geometry.columns, 1);
}

// Gives each test a new directory that is also the trusted temporary directory, and removes it
// afterwards even when an assertion fails.
class KittyLocalMedia : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        char name[] = "/tmp/kitty-media-XXXXXX";
        dir = ::mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Reads dir, so it may be called only once SetUp has created the directory.
    TerminalOptions options() {
        TerminalOptions o = kittyOptions();
        o.kittyGraphics.localMediaPolicy = Media::all;
        o.kittyGraphics.trustedTemporaryDirectory = dir;
        return o;
    }
    // The file is closed before the path is returned, so the terminal finds all of it. The name
    // hides the system call inside the tests, which therefore write ::write for that.
    std::filesystem::path write(const std::string& name, const Bytes& data) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
        return path;
    }
};

TEST_F(KittyLocalMedia, FilesTemporaryFilesAndSharedMemory) {
    ModesFixture f(options());
    const auto plain = write("image.rgb", Bytes(3 * 2 * 2, 9));
    // The name contains tty-graphics-protocol, unlike image.rgb in the same directory, and only
    // this one is accepted as a temporary file. Two bytes are too few for the 2 x 2 RGB image
    // asked for, which needs 12.
    const auto temporary = write("tty-graphics-protocol-1.rgb", Bytes(2, 9));  // too short
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // A link to a regular file is followed and loads like the file itself.
    std::filesystem::create_symlink(plain, dir / "link");
    const struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {apc("t=f,f=24,s=2,v=2,i=1", b64(plain.string())), reply("i=1", "OK")},
        {apc("t=f,f=24,s=2,v=2,i=1", b64((dir / "link").string())), reply("i=1", "OK")},
        {apc("t=f,f=24,s=2,v=2,i=1", b64((dir / "fifo").string())),
         reply("i=1", "EINVAL: bad payload")},
        {apc("t=f,f=24,s=2,v=2,i=1", b64(std::string("/dev/null"))),
         reply("i=1", "EINVAL: bad path")},
        {apc("t=f,f=24,s=2,v=2,i=1", b64(std::string(3000, 'a'))),
         reply("i=1", "EINVAL: bad path")},
        {apc("t=f,f=24,s=2,v=2,i=1", b64(std::string("/proc/self/environ"))),
         reply("i=1", "EINVAL: bad path")},
        {apc("t=t,f=24,s=2,v=2,i=1", b64(plain.string())),
         reply("i=1", "EINVAL: temporary file not in temp dir")},
        {apc("t=t,f=24,s=2,v=2,i=1", b64(temporary.string())), reply("i=1", "EINVAL: bad payload")},
        {apc("t=f,f=24,s=2,v=2,o=x,i=1", b64(plain.string())), reply("i=1", "EINVAL: bad payload")},
    };
    // All cases share one terminal and image id 1, so they run in order and each must take its
    // reply before the next is fed.
    for (const Case& c : cases) {
        f.feed(c.input);
        EXPECT_EQ(f.takeReplies(), c.expected) << c.input;
    }
    // A plain file outlives being read with t=f, and also the refused attempt to pass it off as
    // temporary.
    EXPECT_TRUE(std::filesystem::exists(plain));
    // The temporary file is gone although its content was rejected: deletion doesn't depend on a
    // successful load.
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // The process id keeps test runs going on at the same time from meeting in the system-wide
    // namespace; O_EXCL makes a leftover object fail the test and not be reused.
    const std::string shm = "/tty-graphics-protocol-t" + std::to_string(::getpid());
    const int fd = ::shm_open(shm.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // Writing three bytes also sets the object's size, which then matches one RGB pixel.
    ASSERT_EQ(::write(fd, "\x01\x02\x03", 3), 3);
    ::close(fd);
    f.feed(apc("t=s,f=24,s=1,v=1,i=2", b64(shm)));
    EXPECT_EQ(f.takeReplies(), reply("i=2", "OK"));
    EXPECT_EQ(::shm_open(shm.c_str(), O_RDONLY, 0), -1);  // handed over and removed
    // A shared memory name has a single leading slash; one with a further slash inside is refused.
    f.feed(apc("t=s,f=24,s=1,v=1,i=2", b64(std::string("/a/b"))));
    EXPECT_EQ(f.takeReplies(), reply("i=2", "EINVAL: bad payload"));
}

}  // namespace
}  // namespace tervix
