// Hostile kitty graphics output, each case in a child process whose peak
// resident size is read back: bombs and floods are refused within the
// configured limits, and nothing blocks the feeding thread.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tervix/core/tests/kitty_test_images.h"
#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using namespace testing_support;

struct ChildOutcome {
    int exitCode = -1;
    long peakKilobytes = 0;
};

// Runs body in a child (exit status 0 when it returned true) with a time
// limit, so a blocked read fails the test instead of hanging it. The limit
// is no measure of speed: a million placements take over a minute under the
// address sanitizer on two busy processors, so it only stops a child that
// would otherwise outlive the test's own time.
ChildOutcome inChild(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(200);
        ::_exit(body() ? 0 : 1);
    }
    ChildOutcome outcome;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    outcome.peakKilobytes = usage.ru_maxrss;
    return outcome;
}

// A zlib stream of `size` zero bytes, made in pieces so the test itself
// never holds the inflated data.
Bytes compressedZeros(std::size_t size) {
    z_stream s{};
    deflateInit(&s, 9);
    Bytes zeros(1 << 20, 0), out;
    Bytes piece(1 << 16);
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t n = std::min(left, zeros.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        s.next_in = zeros.data();
        s.avail_in = static_cast<uInt>(n);
        do {
            s.next_out = piece.data();
            s.avail_out = static_cast<uInt>(piece.size());
            deflate(&s, flush);
            out.insert(out.end(), piece.begin(), piece.end() - s.avail_out);
        } while (s.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&s);
    return out;
}

// A 10,000 x 10,000 RGBA PNG whose pixels really are there (all zero).
Bytes pngBomb() {
    const std::uint32_t side = 10'000;
    Bytes idat = compressedZeros(std::size_t{side} * (side * 4 + 1));
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32(ihdr, side);
    put32(ihdr, side);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    pngChunk(out, "IHDR", ihdr);
    pngChunk(out, "IDAT", idat);
    pngChunk(out, "IEND", {});
    return out;
}

TerminalOptions hostileOptions() {
    TerminalOptions options = sized(80, 24);
    options.kittyGraphics.storageLimitBytesPerScreen = 10'000'000;
    options.kittyGraphics.localMediaPolicy = KittyGraphicsConfiguration::LocalMediaPolicy::all;
    return options;
}

constexpr long kPeakLimitKilobytes = 200 * 1024;

TEST(KittyGraphicsHostile, BombsAreRefusedWithinTheQuota) {
    const std::string png = b64(pngBomb());
    const std::string zlibBomb = b64(compressedZeros(400'000'000));
    const struct Case {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"10,000 square PNG", apc("f=100,i=1", png), reply("i=1", "ENOMEM: out of memory")},
        {"zlib bomb", apc("f=32,s=1000,v=1000,o=z,i=2", zlibBomb),
         reply("i=2", "EINVAL: decompression failed")},
        {"zlib bomb as PNG", apc("f=100,o=z,i=3", zlibBomb),
         reply("i=3", "EINVAL: decompression failed")},
    };
    for (const Case& c : cases) {
        const ChildOutcome outcome = inChild([&] {
            ModesFixture f(hostileOptions());
            f.feed(c.input);
            return f.takeReplies() == c.expected;
        });
        EXPECT_EQ(outcome.exitCode, 0) << c.name;
        EXPECT_LT(outcome.peakKilobytes, kPeakLimitKilobytes) << c.name;
        std::printf("%s: peak resident %ld KiB\n", c.name, outcome.peakKilobytes);
    }
}

TEST(KittyGraphicsHostile, FifoDoesNotBlockTheFeed) {
    char name[] = "/tmp/kitty-fifo-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(name);
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ChildOutcome outcome = inChild([&] {
        ModesFixture f(hostileOptions());
        f.feed(apc("t=f,f=24,s=1,v=1,i=1", b64(fifo.string())));
        return f.takeReplies() == reply("i=1", "EINVAL: bad payload");
    });
    std::filesystem::remove_all(dir);
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST(KittyGraphicsHostile, PlacementFloodsAndChainsStayBounded) {
    const ChildOutcome flood = inChild([] {
        ModesFixture f(hostileOptions());
        f.feed(apc("a=t,f=24,s=1,v=1,i=1,q=2", "AAAA"));
        const std::string put = apc("a=p,i=1,C=1,q=2");
        std::string batch;
        for (int i = 0; i < 10'000; ++i)
            batch += put;
        for (int round = 0; round < 100; ++round)
            f.feed(batch);  // a million puts
        return f.t().kittyGraphicsState().primary.placementsByKey.size() == 10'000 &&
               f.t().kittyGraphicsRenderSnapshot().placements.size() == 10'000;
    });
    EXPECT_EQ(flood.exitCode, 0);
    EXPECT_LT(flood.peakKilobytes, kPeakLimitKilobytes);
    std::printf("a million placements: peak resident %ld KiB\n", flood.peakKilobytes);

    const ChildOutcome chain = inChild([] {
        ModesFixture f(hostileOptions());
        f.feed(apc("a=t,f=24,s=1,v=1,i=1,q=2", "AAAA"));
        f.feed(apc("a=p,i=1,p=1,C=1,q=2"));
        std::string batch;
        for (int level = 2; level <= 100'000; ++level)
            batch += apc("a=p,i=1,p=" + std::to_string(level) +
                         ",P=1,Q=" + std::to_string(level - 1) + ",H=1,q=2");
        f.feed(batch);
        // Only the first eight levels may hang below the root.
        return f.t().kittyGraphicsState().primary.placementsByKey.size() == 9 &&
               f.t().kittyGraphicsRenderSnapshot().placements.size() == 9;
    });
    EXPECT_EQ(chain.exitCode, 0);
    EXPECT_LT(chain.peakKilobytes, kPeakLimitKilobytes);
}

}  // namespace
}  // namespace tervix
