/*
 * Pins down the default values of TerminalOptions, how its two long argument lists land in the
 * fields, and where out-of-range numbers are corrected. The limits follow three different rules:
 * the bidi paragraph row count is raised to at least 1 on construction, the image cache limit is
 * clamped to unsigned 32 bits when written, and the clipboard limits are stored as given and
 * clamped when read. Table-driven tests build a fresh object for each case, so no case sees
 * another's writes. The last test treats options as plain values: copies are independent, and the
 * shared defaults survive edits to a copy.
 */
#include "tervix/core/terminal/terminal_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tervix {
namespace {

using Media = KittyGraphicsConfiguration::LocalMediaPolicy;

// Differs from the default bidi state at least in support mode and direction, so a constructor
// that ignored this argument and kept the default would fail the comparisons below.
const BidiPresentationState kRtlExplicit(BidiSupportMode::explicit_, false,
                                         BidiDirection::rightToLeft, true);

// The braced list copies both objects, so the same checks cover a default-constructed value and
// the contents of the shared instance.
TEST(TerminalOptions, DefaultsHoldEveryFieldsDocumentedValue) {
    for (const TerminalOptions& options : {TerminalOptions(), TerminalOptions::defaultOptions()}) {
        EXPECT_EQ(options.cols, 80);
        EXPECT_EQ(options.rows, 25);
        EXPECT_FALSE(options.convertEol);
        EXPECT_EQ(options.termName, "xterm-256color");
        EXPECT_EQ(options.cursorStyle, CursorStyle::blinkBlock);
        EXPECT_FALSE(options.screenReaderMode);
        EXPECT_EQ(options.scrollback, 500);
        EXPECT_EQ(options.tabStopWidth, 8);
        EXPECT_TRUE(options.enableSixelReported);
        EXPECT_EQ(options.kittyGraphics.storageLimitBytesPerScreen, 10'000'000u);
        EXPECT_TRUE(options.kittyGraphics.localMediaPolicy.isEmpty());
        EXPECT_FALSE(options.kittyGraphics.trustedTemporaryDirectory.has_value());
        EXPECT_EQ(options.ansi256PaletteStrategy, Ansi256PaletteStrategy::base16Lab);
        EXPECT_EQ(options.regionalIndicatorWidth, RegionalIndicatorWidth::wide);
        EXPECT_EQ(options.initialBidiState.supportMode, BidiSupportMode::implicit);
        EXPECT_TRUE(options.initialBidiState.autodetectDirection);
        EXPECT_EQ(options.initialBidiState.fallbackDirection, BidiDirection::leftToRight);
        EXPECT_FALSE(options.initialBidiState.boxMirroring);
        EXPECT_EQ(options.maximumBidiParagraphRows, 500);
        EXPECT_FALSE(options.initialBidiArrowKeySwap);
        EXPECT_FALSE(options.featureReport.has_value());
        // This is 65 * 1024 * 1024, one MiB more than the clipboard write limit checked below.
        EXPECT_EQ(options.maximumOscBytes, 68'157'440);
        EXPECT_TRUE(options.kittyClipboardPolicy.isEmpty());
        // The default equals the minimum. Because the getter clamps upwards, this read would give
        // the same number for any smaller stored value.
        EXPECT_EQ(options.kittyClipboardWriteLimitBytes(), 67'108'864);
        EXPECT_EQ(options.kittyClipboardMaximumRepresentations(), 256);
        EXPECT_EQ(options.kittyClipboardMaximumAliases(), 256);
        // Reads the same stored number as kittyGraphics.storageLimitBytesPerScreen above, widened
        // to a signed 64-bit value.
        EXPECT_EQ(options.kittyImageCacheLimitBytes(), 10'000'000);
    }
    // The factors multiply to 67'108'864, the floor that the write limit getter applies.
    EXPECT_EQ(TerminalOptions::minimumKittyClipboardWriteLimitBytes, 64 * 1024 * 1024);
    // Equal addresses show that both calls refer to one shared object rather than building a new
    // one each time.
    EXPECT_EQ(&TerminalOptions::defaultOptions(), &TerminalOptions::defaultOptions());
}

// Each argument differs from its default, so one that is dropped shows up as a leftover default,
// except where clamping on read brings the default number back.
TEST(TerminalOptions, LongInitialiserStoresArgumentsUnclampedExceptBidiRows) {
    // The long constructor takes the whole graphics configuration, while the short one further
    // down takes only a byte count. The two media flags are combined into one set.
    const KittyGraphicsConfiguration graphics(1234, Media::regularFiles | Media::sharedMemory,
                                              std::filesystem::path("/tmp/kitty"));
    // After the bidi state come the paragraph rows (0), the arrow key swap, the feature report,
    // the OSC byte limit (99) and the clipboard policy. The last three numbers are the write
    // limit, the representations and the aliases, chosen below their floors to show the clamping
    // on read.
    const TerminalOptions options(
        -3, 0, true, "vt100", CursorStyle::steadyBar, true, -7, 3, false, graphics,
        Ansi256PaletteStrategy::base16LabHarmonious, RegionalIndicatorWidth::narrow, kRtlExplicit,
        0, true, std::string("abc123"), 99, KittyClipboardPolicy::all, 1000, 0, -5);

    // Sizes are clamped where the terminal uses them, not here.
    EXPECT_EQ(options.cols, -3);
    EXPECT_EQ(options.rows, 0);
    EXPECT_TRUE(options.convertEol);
    EXPECT_EQ(options.termName, "vt100");
    EXPECT_EQ(options.cursorStyle, CursorStyle::steadyBar);
    EXPECT_TRUE(options.screenReaderMode);
    EXPECT_EQ(options.scrollback, -7);
    EXPECT_EQ(options.tabStopWidth, 3);
    EXPECT_FALSE(options.enableSixelReported);
    EXPECT_EQ(options.kittyGraphics, graphics);
    EXPECT_EQ(options.ansi256PaletteStrategy, Ansi256PaletteStrategy::base16LabHarmonious);
    EXPECT_EQ(options.regionalIndicatorWidth, RegionalIndicatorWidth::narrow);
    EXPECT_EQ(options.initialBidiState, kRtlExplicit);
    // The 0 passed in was raised to 1 while storing. This is a plain field without a clamping
    // getter, so the correction has to happen in the constructor.
    EXPECT_EQ(options.maximumBidiParagraphRows, 1);
    EXPECT_TRUE(options.initialBidiArrowKeySwap);
    EXPECT_EQ(options.featureReport, std::optional<std::string>("abc123"));
    EXPECT_EQ(options.maximumOscBytes, 99);
    EXPECT_EQ(options.kittyClipboardPolicy, KittyClipboardPolicy::all);
    // Stored as given, read back clamped.
    EXPECT_EQ(options.kittyClipboardWriteLimitBytes(), 67'108'864);
    // The floors differ: at least one representation, but zero aliases is a valid limit. So 0
    // reads back as 1 here, and -5 reads back as 0 below.
    EXPECT_EQ(options.kittyClipboardMaximumRepresentations(), 1);
    EXPECT_EQ(options.kittyClipboardMaximumAliases(), 0);

    // The counterpart with values above each floor: 7 rows, 100'000'000 bytes, 3 representations
    // and 4 aliases all come back unchanged, so the clamps are lower bounds and not fixed values.
    const TerminalOptions large(80, 25, false, "xterm", CursorStyle::blinkBlock, false, 500, 8,
                                true, graphics, Ansi256PaletteStrategy::xterm,
                                RegionalIndicatorWidth::wide, {}, 7, false, std::nullopt, 1, {},
                                100'000'000, 3, 4);
    EXPECT_EQ(large.maximumBidiParagraphRows, 7);
    EXPECT_EQ(large.kittyClipboardWriteLimitBytes(), 100'000'000);
    EXPECT_EQ(large.kittyClipboardMaximumRepresentations(), 3);
    EXPECT_EQ(large.kittyClipboardMaximumAliases(), 4);
}

// The short constructor takes a signed 64-bit cache limit in place of the graphics configuration
// and has no parameters for the OSC limit or the clipboard settings.
TEST(TerminalOptions, ShortInitialiserClampsCacheLimitAndTakesTheRestFromDefaults) {
    struct Case {
        // Signed and wider than the stored field, so a case can lie below 0 or above the 32-bit
        // range.
        std::int64_t cacheLimit;
        std::uint32_t stored;
    };
    // The cases tell clamping from a plain cast to 32 bits. A cast would turn -1 into
    // 4'294'967'295, and both 4'294'967'296 and 1 << 40 into 0. The two 64-bit extremes alone
    // would not reveal it: their low 32 bits are all zeros and all ones, which happen to match the
    // clamped results.
    const Case cases[] = {
        {std::numeric_limits<std::int64_t>::min(), 0},
        {-1, 0},
        {0, 0},
        {5'000, 5'000},
        {4'294'967'295, 4'294'967'295u},
        {4'294'967'296, 4'294'967'295u},
        {std::int64_t{1} << 40, 4'294'967'295u},
        {std::numeric_limits<std::int64_t>::max(), 4'294'967'295u},
    };
    for (const Case& c : cases) {
        // All cases share the same assertion lines, so the trace names the cache limit that
        // failed.
        SCOPED_TRACE(c.cacheLimit);
        const TerminalOptions options(132, 50, true, "screen", CursorStyle::blinkBar, true, 10'000,
                                      4, false, c.cacheLimit, Ansi256PaletteStrategy::xterm,
                                      RegionalIndicatorWidth::narrow, kRtlExplicit, -20, true,
                                      std::string());
        EXPECT_EQ(options.kittyGraphics.storageLimitBytesPerScreen, c.stored);
        // A byte count says nothing about local media, so the policy stays empty and no directory
        // is set.
        EXPECT_TRUE(options.kittyGraphics.localMediaPolicy.isEmpty());
        EXPECT_FALSE(options.kittyGraphics.trustedTemporaryDirectory.has_value());
        // -20 was passed, and it is raised to the same floor of 1 that the long constructor
        // applies to 0.
        EXPECT_EQ(options.maximumBidiParagraphRows, 1);
        // This and the four clipboard checks below cover settings the caller cannot pass here;
        // they must equal the defaults.
        EXPECT_EQ(options.maximumOscBytes, 68'157'440);
        EXPECT_TRUE(options.kittyClipboardPolicy.isEmpty());
        EXPECT_EQ(options.kittyClipboardWriteLimitBytes(), 67'108'864);
        EXPECT_EQ(options.kittyClipboardMaximumRepresentations(), 256);
        EXPECT_EQ(options.kittyClipboardMaximumAliases(), 256);

        // The remaining arguments are the same in each case and must arrive unchanged whatever the
        // cache limit was.
        EXPECT_EQ(options.cols, 132);
        EXPECT_EQ(options.rows, 50);
        EXPECT_TRUE(options.convertEol);
        EXPECT_EQ(options.termName, "screen");
        EXPECT_EQ(options.cursorStyle, CursorStyle::blinkBar);
        EXPECT_TRUE(options.screenReaderMode);
        EXPECT_EQ(options.scrollback, 10'000);
        EXPECT_EQ(options.tabStopWidth, 4);
        EXPECT_FALSE(options.enableSixelReported);
        EXPECT_EQ(options.ansi256PaletteStrategy, Ansi256PaletteStrategy::xterm);
        EXPECT_EQ(options.regionalIndicatorWidth, RegionalIndicatorWidth::narrow);
        EXPECT_EQ(options.initialBidiState, kRtlExplicit);
        EXPECT_TRUE(options.initialBidiArrowKeySwap);
        EXPECT_EQ(options.featureReport, std::optional<std::string>(""));
    }
}

// The setter follows the same clamping rule as the short constructor, so a limit can be changed
// later without leaving the 32-bit range.
TEST(TerminalOptions, ImageCacheLimitSetterClampsIntoUnsigned32Bits) {
    struct Case {
        std::int64_t set;
        std::int64_t read;
    };
    const Case cases[] = {
        {-1, 0},
        {0, 0},
        {1, 1},
        {4'294'967'295, 4'294'967'295},
        {std::int64_t{1} << 40, 4'294'967'295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        TerminalOptions options;
        // Set before the limit, so that a setter which replaced the whole graphics configuration
        // would lose it and fail the last check.
        options.kittyGraphics.localMediaPolicy = Media::all;
        options.setKittyImageCacheLimitBytes(c.set);
        EXPECT_EQ(options.kittyImageCacheLimitBytes(), c.read);
        // The getter and the field are two views of one number. The cast loses nothing, because
        // the expected reads stay within 0 to 4'294'967'295.
        EXPECT_EQ(options.kittyGraphics.storageLimitBytesPerScreen,
                  static_cast<std::uint32_t>(c.read));
        EXPECT_EQ(options.kittyGraphics.localMediaPolicy, Media::all);
    }
}

// The three limits have getters and setters of the same shape, so one loop can drive them through
// member pointers.
TEST(TerminalOptions, ClipboardLimitsStoreUnclampedAndReadClamped) {
    using Getter = std::int64_t (TerminalOptions::*)() const;
    using Setter = void (TerminalOptions::*)(std::int64_t);
    // get and set must belong to the same limit in a row, or the read would say nothing about the
    // write. name only labels failures.
    struct Case {
        const char* name;
        Getter get;
        Setter set;
        std::int64_t written;
        std::int64_t read;
    };
    // Each limit is tried below its floor and above it. For the write limit, 67'108'865 is one
    // byte over the floor and comes back exactly.
    const Case cases[] = {
        {"write limit", &TerminalOptions::kittyClipboardWriteLimitBytes,
         &TerminalOptions::setKittyClipboardWriteLimitBytes, 1'000, 67'108'864},
        {"write limit", &TerminalOptions::kittyClipboardWriteLimitBytes,
         &TerminalOptions::setKittyClipboardWriteLimitBytes, -1, 67'108'864},
        {"write limit", &TerminalOptions::kittyClipboardWriteLimitBytes,
         &TerminalOptions::setKittyClipboardWriteLimitBytes, 67'108'865, 67'108'865},
        {"representations", &TerminalOptions::kittyClipboardMaximumRepresentations,
         &TerminalOptions::setKittyClipboardMaximumRepresentations, 0, 1},
        {"representations", &TerminalOptions::kittyClipboardMaximumRepresentations,
         &TerminalOptions::setKittyClipboardMaximumRepresentations, -9, 1},
        {"representations", &TerminalOptions::kittyClipboardMaximumRepresentations,
         &TerminalOptions::setKittyClipboardMaximumRepresentations, 2, 2},
        {"aliases", &TerminalOptions::kittyClipboardMaximumAliases,
         &TerminalOptions::setKittyClipboardMaximumAliases, -5, 0},
        {"aliases", &TerminalOptions::kittyClipboardMaximumAliases,
         &TerminalOptions::setKittyClipboardMaximumAliases, 0, 0},
        {"aliases", &TerminalOptions::kittyClipboardMaximumAliases,
         &TerminalOptions::setKittyClipboardMaximumAliases, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.written));
        TerminalOptions options;
        (options.*c.set)(c.written);
        // The parentheses are required: a call binds tighter than .*, while c.get is still
        // resolved first.
        EXPECT_EQ((options.*c.get)(), c.read);
    }

    // An in-place update starts from the clamped value and stores the result
    // as computed: 1 - 2 is stored as -1 and reads back as 0 aliases, and a
    // later +3 starts from that 0.
    TerminalOptions options;
    options.setKittyClipboardMaximumAliases(1);
    options.setKittyClipboardMaximumAliases(options.kittyClipboardMaximumAliases() - 2);
    EXPECT_EQ(options.kittyClipboardMaximumAliases(), 0);
    // Had the sum started from the stored -1, the result would be 2 rather than 3.
    options.setKittyClipboardMaximumAliases(options.kittyClipboardMaximumAliases() + 3);
    EXPECT_EQ(options.kittyClipboardMaximumAliases(), 3);

    // A copy keeps the stored, not the clamped, value.
    options.setKittyClipboardMaximumRepresentations(-4);
    TerminalOptions copy = options;
    // The stored -4 reads as 1, so 2 is written. Adding 1 to -4 itself would give -3, which reads
    // as 1.
    copy.setKittyClipboardMaximumRepresentations(copy.kittyClipboardMaximumRepresentations() + 1);
    EXPECT_EQ(copy.kittyClipboardMaximumRepresentations(), 2);
}

TEST(TerminalOptions, CopiesAreIndependentAndTheDefaultsStayUntouched) {
    // Declared as a value, not a reference, so the edits below go to a copy of the shared
    // defaults.
    TerminalOptions options = TerminalOptions::defaultOptions();
    options.cols = 132;
    options.termName = "linux";
    options.featureReport = "abc";
    options.kittyGraphics.trustedTemporaryDirectory = std::filesystem::path("/tmp");
    options.kittyClipboardPolicy.insert(KittyClipboardPolicy::read);
    options.setKittyClipboardWriteLimitBytes(1LL << 30);

    // Taken between two rounds of edits: it must keep the first round and see nothing of the
    // second.
    const TerminalOptions copy = options;
    options.cols = 10;
    options.termName = "screen";
    options.kittyGraphics.trustedTemporaryDirectory.reset();
    EXPECT_EQ(copy.cols, 132);
    EXPECT_EQ(copy.termName, "linux");
    EXPECT_EQ(copy.featureReport, std::optional<std::string>("abc"));
    EXPECT_EQ(copy.kittyGraphics.trustedTemporaryDirectory, std::filesystem::path("/tmp"));
    EXPECT_EQ(copy.kittyClipboardPolicy, KittyClipboardPolicy::read);
    // 1 << 30 lies above the 64 MiB floor, so the getter returns the stored value and the check
    // really sees what was copied.
    EXPECT_EQ(copy.kittyClipboardWriteLimitBytes(), 1LL << 30);

    // Looks at the shared object itself after the edits, so any write that leaked through the copy
    // would show here.
    const TerminalOptions& defaults = TerminalOptions::defaultOptions();
    EXPECT_EQ(defaults.cols, 80);
    EXPECT_EQ(defaults.termName, "xterm-256color");
    EXPECT_FALSE(defaults.featureReport.has_value());
    EXPECT_TRUE(defaults.kittyClipboardPolicy.isEmpty());
    EXPECT_EQ(defaults.kittyClipboardWriteLimitBytes(), 67'108'864);
}

}  // namespace
}  // namespace tervix
