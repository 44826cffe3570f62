/*
 * Checks small value types directly, without a terminal: cursor styles and their names, sets of
 * option bits, equality of graphics settings, mouse codes and the bytes a paste may not hold.
 * Positions and raw numbers are checked along with names, so moving an enum case or renumbering a
 * bit fails here. Lookups from text or from a number give an optional that is empty for unknown
 * input. The tests change no shared state and can run in any order.
 */
#include "tervix/core/terminal/option_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace tervix {
namespace {

using Media = KittyGraphicsConfiguration::LocalMediaPolicy;

TEST(CursorStyle, NamesFollowDeclarationOrder) {
    struct Case {
        CursorStyle style;
        const char* tag;
        const char* display;
    };
    const Case cases[] = {
        {CursorStyle::blinkBlock, "blinkBlock", "Blinking Block"},
        {CursorStyle::steadyBlock, "steadyBlock", "Steady Block"},
        {CursorStyle::blinkUnderline, "blinkUnderline", "Blinking Underline"},
        {CursorStyle::steadyUnderline, "steadyUnderline", "Steady Underline"},
        {CursorStyle::blinkBar, "blinkBar", "Blinking Bar"},
        {CursorStyle::steadyBar, "steadyBar", "Steady Bar"},
    };
    // The loop uses one index for both lists, so a difference in length has to stop the test here.
    ASSERT_EQ(allCursorStyles.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.tag);
        // DECSCUSR n selects the (n - 1)th case.
        EXPECT_EQ(allCursorStyles[i], c.style);
        // The enum value must equal its place in the list, because both are used as the same
        // index.
        EXPECT_EQ(static_cast<std::size_t>(c.style), i);
        EXPECT_EQ(tagName(c.style), c.tag);
        EXPECT_EQ(displayName(c.style), c.display);
        // Closes the circle: the tag name made from a style leads back to that style.
        EXPECT_EQ(cursorStyleFromTagName(c.tag), c.style);
    }
}

TEST(CursorStyle, LookupMatchesTagNamesExactly) {
    // Near misses: the display name, wrong letter case, a space at either end, nothing, a mere
    // prefix, and a valid name with a letter too many.
    const char* misses[] = {
        "Steady Underline",
        "steadyunderline",
        "SteadyUnderline",
        "steadyUnderline ",
        " blinkBar",
        "",
        "blink",
        "steadyBarX",
    };
    for (const char* text : misses) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(cursorStyleFromTagName(text).has_value());
    }
    // A text with an embedded NUL must not match its prefix.
    EXPECT_FALSE(cursorStyleFromTagName(std::string_view("blinkBar\0x", 10)).has_value());
}

TEST(OptionSet, SetOperationsWorkOnRawBits) {
    const Media files = Media::regularFiles;
    const Media temp = Media::temporaryFiles;
    const Media shm = Media::sharedMemory;

    EXPECT_EQ(Media::all, (Media{files, temp, shm}));
    EXPECT_EQ(Media::all.rawValue, 7);
    EXPECT_EQ((files | temp).rawValue, 3);
    // 0x80 belongs to no named option. Intersecting with all, which is 7, clears it and leaves
    // temp.
    EXPECT_EQ((Media::all & (temp | Media(std::uint8_t{0x80}))), temp);
    // temp is on both sides and cancels out; files and shm are on one side each and stay.
    EXPECT_EQ(((files | temp) ^ (temp | shm)), (files | shm));
    EXPECT_EQ(Media::all - temp, (files | shm));
    EXPECT_EQ(files.unionWith(shm), (Media{files, shm}));
    EXPECT_EQ(Media::all.intersection(shm), shm);
    EXPECT_EQ(files.symmetricDifference(files), Media());
    // Taking away more than the set holds is no error and leaves the empty set.
    EXPECT_EQ(files.subtracting(Media::all), Media());

    EXPECT_TRUE(Media().isEmpty());
    EXPECT_TRUE(Media{}.isEmpty());
    EXPECT_FALSE(files.isEmpty());
    EXPECT_TRUE(Media::all.contains(temp));
    // The empty set is part of every set, while contains with several bits needs all of them, as
    // the next line shows.
    EXPECT_TRUE(Media::all.contains(Media()));
    EXPECT_FALSE((files | temp).contains(Media::all));
    EXPECT_TRUE(files.isSubset(Media::all));
    EXPECT_TRUE(Media().isSubset(files));
    EXPECT_FALSE(Media::all.isSubset(files));
    EXPECT_TRUE(Media::all.isSuperset(files | shm));
    EXPECT_FALSE(files.isSuperset(temp));
    EXPECT_TRUE(files.isDisjoint(temp | shm));
    EXPECT_FALSE(files.isDisjoint(Media::all));

    Media policy;
    policy.insert(shm);
    policy.insert(files);
    EXPECT_EQ(policy, (files | shm));
    policy.remove(files);
    // temp was never inserted, so removing it changes nothing.
    policy.remove(temp);
    EXPECT_EQ(policy, shm);
}

// Bits without a name are stored and compared like the others: 255 contains all but is not equal
// to it, and 255 less 7 leaves 248, which is 0xF8.
TEST(OptionSet, RawValuesKeepUnnamedBits) {
    const Media every(std::uint8_t{255});
    EXPECT_EQ(every.rawValue, 255);
    EXPECT_TRUE(every.contains(Media::all));
    EXPECT_NE(every, Media::all);
    EXPECT_EQ((every - Media::all).rawValue, 0xF8);

    EXPECT_EQ(KittyClipboardPolicy::read.rawValue, 1);
    EXPECT_EQ(KittyClipboardPolicy::write.rawValue, 2);
    EXPECT_EQ(KittyClipboardPolicy::all,
              (KittyClipboardPolicy{KittyClipboardPolicy::read, KittyClipboardPolicy::write}));
    EXPECT_TRUE(KittyClipboardPolicy().isEmpty());
    // read is 1 and all is 3, so one shared bit does not count as containing.
    EXPECT_FALSE(KittyClipboardPolicy::read.contains(KittyClipboardPolicy::all));
}

TEST(KittyGraphicsConfiguration, EqualityComparesLimitPolicyAndDirectory) {
    using Config = KittyGraphicsConfiguration;
    const Config base(100, Media::regularFiles, std::nullopt);
    const Config withDir(100, Media::regularFiles, std::filesystem::path("/tmp/a"));
    struct Case {
        Config left;
        Config right;
        bool equal;
    };
    // Each unequal pair differs in one field only, so a comparison that forgets a field fails in
    // its own row. An absent directory is tried on both sides against a present one.
    const Case cases[] = {
        {base, Config(100, Media::regularFiles, std::nullopt), true},
        {base, Config(101, Media::regularFiles, std::nullopt), false},
        {base, Config(100, Media::temporaryFiles, std::nullopt), false},
        {base, withDir, false},
        {withDir, base, false},
        {withDir, Config(100, Media::regularFiles, std::filesystem::path("/tmp/a")), true},
        {withDir, Config(100, Media::regularFiles, std::filesystem::path("/tmp/b")), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].left == cases[i].right, cases[i].equal);
    }
    const Config empty;
    EXPECT_EQ(empty.storageLimitBytesPerScreen, 0u);
    EXPECT_TRUE(empty.localMediaPolicy.isEmpty());
    EXPECT_FALSE(empty.trustedTemporaryDirectory.has_value());
}

TEST(TerminalMouseInput, RawValuesMapToCasesAndRejectTheRest) {
    // The result is dereferenced unchecked, so each number in the range must have a case.
    for (std::uint32_t raw = 0; raw < 4; ++raw)
        EXPECT_EQ(static_cast<std::uint32_t>(*terminalMouseActionFromRawValue(raw)), raw);
    for (std::uint32_t raw = 0; raw < 8; ++raw)
        EXPECT_EQ(static_cast<std::uint32_t>(*terminalMouseButtonFromRawValue(raw)), raw);
    EXPECT_EQ(terminalMouseActionFromRawValue(3), TerminalMouseAction::wheel);
    EXPECT_EQ(terminalMouseButtonFromRawValue(3), TerminalMouseButton::none);
    EXPECT_EQ(terminalMouseButtonFromRawValue(7), TerminalMouseButton::wheelRight);
    for (std::uint32_t raw : {4u, 5u, 0xFFFFFFFFu})
        EXPECT_FALSE(terminalMouseActionFromRawValue(raw).has_value()) << raw;
    // 8 is the first number past the end. The large ones catch a conversion before the range
    // check: the low byte of 0x80000000 is 0, a valid button, and 0xFFFFFFFF read as signed is -1,
    // which is below 8.
    for (std::uint32_t raw : {8u, 9u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_FALSE(terminalMouseButtonFromRawValue(raw).has_value()) << raw;
}

TEST(TerminalPasteControls, SetsHoldExactlyTheirBytes) {
    const std::unordered_set<int> fixed = {0x00, 0x04, 0x05, 0x08, 0x1B, 0x7F};
    const std::unordered_set<int> approximate = {0x03, 0x0F, 0x11, 0x12, 0x13,
                                                 0x15, 0x16, 0x17, 0x1A, 0x1C};
    const ByteSet& fixedSet = TerminalPasteControls::fixedDisallowedBytes();
    const ByteSet& approximateSet = TerminalPasteControls::approximateTerminalControlBytes();
    // Going through all 256 bytes also catches a byte that is in a set but should not be.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(fixedSet.test(byte), fixed.contains(byte));
        EXPECT_EQ(approximateSet.test(byte), approximate.contains(byte));
    }
    // Tab, line feed and carriage return must survive any paste.
    for (int byte : {0x09, 0x0A, 0x0D}) {
        EXPECT_FALSE(fixedSet.test(byte));
        EXPECT_FALSE(approximateSet.test(byte));
    }
    // Both calls must give the same object, not a new set each time.
    EXPECT_EQ(&fixedSet, &TerminalPasteControls::fixedDisallowedBytes());
}

}  // namespace
}  // namespace tervix
