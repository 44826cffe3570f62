/*
 * Checks the store that hands out numbers for cell attributes and character clusters. Interning an
 * attribute goes through a direct-mapped cache and then a table, and a packed cell carries the
 * resulting index. A snapshot copy takes over the numbering, refuses new entries and catches up
 * with its source through synchronizeSnapshotPrefix; cells packed after the last catch-up may not
 * decode through it. An identity ties a copy to its source, and resetForReuse changes the identity
 * of the arena it empties.
 */
#include "tervix/core/storage/cell_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tervix/core/storage/cell_storage_page.h"

namespace tervix {
namespace {

using CellColor = Attribute::Color;

Attribute foreground(std::uint8_t index) {
    return Attribute(CellColor::ansi256(index), CellColor::defaultColor(), CharacterStyle::none);
}

TEST(CellArenaTest, InterningIsIdempotentAndStoresTheRecord) {
    CellArena arena(CellArena::defaultCapacity, CellArena::defaultCapacity);
    // The default attribute occupies index 0 from the start, so it counts as a record and the
    // first new attribute gets index 1.
    EXPECT_EQ(arena.intern(Attribute()), 0);
    const Attribute underlined(CellColor::trueColor(1, 2, 3), CellColor::ansi256(7),
                               CharacterStyle::dim, UnderlineStyle::dotted,
                               CellColor::defaultInvertedColor());
    const auto index = arena.intern(underlined);
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, 1);
    EXPECT_EQ(arena.intern(underlined), index);
    EXPECT_EQ(arena.attributeCount(), 2);
    EXPECT_EQ(arena.attribute(*index), underlined);
    // An index not in use reads as the default attribute.
    EXPECT_EQ(arena.attribute(500), Attribute());

    // No underline colour and an underline colour of defaultColor differ.
    Attribute withColour = foreground(1);
    withColour.underlineColor = CellColor::defaultColor();
    // Having an underline colour is part of the key: without one word1 is 0, with one a presence
    // bit is set even when the colour itself is defaultColor.
    EXPECT_NE(arena.intern(foreground(1)), arena.intern(withColour));
}

TEST(CellArenaTest, CanonicalKeys) {
    struct Case {
        const char* name;
        Attribute attribute;
        std::uint64_t word0;
        std::uint64_t word1;
    };
    // A colour takes 26 bits, its kind from bit 24 and its value below: palette 5 is 0x2000000 +
    // 5, an RGB colour 0x3000000 + 0x123456. word0 holds the foreground at bit 0, the background
    // at 26, the style at 52 and the underline style at 60, where double is 2. word1 holds the
    // underline colour, with bit 26 telling that there is one.
    const Case cases[] = {
        {"default", Attribute(), 0, 0},
        {"palette fg", foreground(5), 0x2000005, 0},
        {"inverted bg", Attribute::empty, 0x1000000ull << 26, 0},
        {"rgb fg, bold, double underline",
         Attribute(CellColor::trueColor(0x12, 0x34, 0x56), CellColor::defaultColor(),
                   CharacterStyle::bold, UnderlineStyle::double_),
         0x3123456ull | (1ull << 52) | (2ull << 60), 0},
        {"underline colour",
         Attribute(CellColor::defaultColor(), CellColor::defaultColor(), CharacterStyle::none,
                   UnderlineStyle::single, CellColor::ansi256(9)),
         1ull << 60, 0x2000009ull | 0x4000000ull},
    };
    for (const auto& c : cases) {
        const auto key = InternedAttributeKey::of(c.attribute);
        EXPECT_EQ(key.word0, c.word0) << c.name;
        EXPECT_EQ(key.word1, c.word1) << c.name;
    }
}

TEST(CellArenaTest, CacheSlotIsTheTopTenBitsOfTheMixedKey) {
    struct Case {
        InternedAttributeKey key;
        int slot;
    };
    // These slots pin the mixing function. The second and third keys differ only in the underline
    // presence bit and still go to 614 and 685.
    const Case cases[] = {
        {{1, 0}, 765},
        {{0x2000001, 0}, 614},
        {{0x2000001, 0x4000000}, 685},
        {{0, 0x4000000 | 0x3123456}, 245},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CellArena::attributeCacheSlot(c.key), c.slot);
    }
}

// The direct-mapped cache answers repeated interning; a colliding key evicts
// the slot, and the evicted key is then found through the table without a
// new record and written back to the slot.
TEST(CellArenaTest, CacheHitAndMissPaths) {
    CellArena arena(CellArena::defaultCapacity, CellArena::defaultCapacity);
    const Attribute a = foreground(1);
    const auto keyA = InternedAttributeKey::of(a);
    const int slot = CellArena::attributeCacheSlot(keyA);
    // The entry stores index + 1 because index 0 is valid; 0 marks an empty slot.
    EXPECT_EQ(arena.attributeCacheEntry(slot).identifierPlusOne, 0u);

    const auto indexA = arena.intern(a);
    ASSERT_TRUE(indexA);
    auto entry = arena.attributeCacheEntry(slot);
    EXPECT_EQ(entry.word0, keyA.word0);
    EXPECT_EQ(entry.word1, keyA.word1);
    EXPECT_EQ(entry.identifierPlusOne, *indexA + 1u);

    // Hit: same index, no new record.
    EXPECT_EQ(arena.intern(a), indexA);
    EXPECT_EQ(arena.attributeCount(), 2);

    // Find another attribute whose key maps to the same slot.
    std::optional<Attribute> colliding;
    // Tries up to 65536 colours against 1024 slots and stops at the first hit. Searching avoids a
    // fixed colour that would stop colliding if the mixing changed.
    for (int r = 0; r < 256 && !colliding; ++r) {
        for (int g = 0; g < 256 && !colliding; ++g) {
            const Attribute candidate(
                CellColor::trueColor(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), 0),
                CellColor::defaultColor(), CharacterStyle::none);
            if (CellArena::attributeCacheSlot(InternedAttributeKey::of(candidate)) == slot) {
                colliding = candidate;
            }
        }
    }
    ASSERT_TRUE(colliding);
    const auto indexB = arena.intern(*colliding);
    ASSERT_TRUE(indexB);
    EXPECT_NE(indexB, indexA);
    EXPECT_EQ(arena.attributeCacheEntry(slot).identifierPlusOne, *indexB + 1u);

    // Miss: A comes from the table and takes the slot back.
    EXPECT_EQ(arena.intern(a), indexA);
    // The three records are the default, A and the colliding one; finding A again through the
    // table added none.
    EXPECT_EQ(arena.attributeCount(), 3);
    entry = arena.attributeCacheEntry(slot);
    EXPECT_EQ(entry.word0, keyA.word0);
    EXPECT_EQ(entry.identifierPlusOne, *indexA + 1u);
    EXPECT_EQ(arena.intern(*colliding), indexB);
}

TEST(CellArenaTest, AttributeTableLimit) {
    // The first limit is the highest index, not a count: 2 leaves room for the default and two
    // more. A full table still answers for known attributes, and packing goes on with index 0
    // instead of failing.
    CellArena small(2, 0);
    EXPECT_EQ(small.intern(foreground(1)), 1);
    EXPECT_EQ(small.intern(foreground(2)), 2);
    EXPECT_FALSE(small.intern(foreground(3)));
    EXPECT_EQ(small.intern(foreground(2)), 2);
    // A cell of an attribute that does not fit shows with the default one.
    EXPECT_EQ(small.pack(CharData(foreground(3), 'x', 1))->attributeIndex(), 0);
    EXPECT_EQ(small.blankCell(foreground(3)), PackedCell(0));

    // A terminal's arena holds indexes 0 to 0xFFFF.
    CellArena full(CellArena::defaultCapacity, CellArena::defaultCapacity);
    // Red and green carry the high and low byte of i, so the 65535 attributes are distinct and
    // their indexes come in order. The count is then 0x10000, which no longer fits the 16 bits of
    // an index. oneMore has a palette background, so it cannot match a stored one.
    for (std::uint32_t i = 1; i <= 0xFFFF; ++i) {
        const Attribute distinct(CellColor::trueColor(static_cast<std::uint8_t>(i >> 8),
                                                      static_cast<std::uint8_t>(i), 0),
                                 CellColor::defaultColor(), CharacterStyle::none);
        ASSERT_EQ(full.intern(distinct), static_cast<std::uint16_t>(i));
    }
    EXPECT_EQ(full.attributeCount(), 0x10000);
    const Attribute oneMore(CellColor::trueColor(1, 1, 1), CellColor::ansi256(1),
                            CharacterStyle::none);
    EXPECT_FALSE(full.intern(oneMore));
    EXPECT_EQ(full.pack(CharData(oneMore, 'x', 1))->attributeIndex(), 0);
}

TEST(CellArenaTest, GraphemesAreInternedInBlocks) {
    CellArena arena(CellArena::defaultCapacity, CellArena::defaultCapacity);
    EXPECT_EQ(arena.allocatedGraphemeBlockCount(), 0);
    // An empty cluster gets no id. Ids start at 1, so 0 is not in use.
    EXPECT_FALSE(arena.intern(std::vector<std::uint32_t>{}));
    for (std::uint32_t i = 1; i <= 257; ++i) {
        ASSERT_EQ(arena.intern(std::vector<std::uint32_t>{'a', 0x300 + i}), i);
    }
    // 257 clusters need a second block, so reading id 257 below goes past the first one. An id
    // beyond the last gives an empty span.
    EXPECT_EQ(arena.allocatedGraphemeBlockCount(), 2);
    EXPECT_EQ(arena.intern(std::vector<std::uint32_t>{'a', 0x301}), 1u);
    const std::vector<std::uint32_t> last{'a', 0x300 + 257};
    const auto stored = arena.graphemeScalars(257);
    EXPECT_EQ(std::vector<std::uint32_t>(stored.begin(), stored.end()), last);
    EXPECT_TRUE(arena.graphemeScalars(258).empty());

    // Here the limit is the number of clusters, and known ones are still found when it is reached.
    CellArena limited(CellArena::defaultCapacity, 2);
    EXPECT_TRUE(limited.intern(std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(limited.intern(std::vector<std::uint32_t>{1, 3}));
    EXPECT_FALSE(limited.intern(std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(limited.intern(std::vector<std::uint32_t>{1, 3}), 2u);
}

TEST(CellArenaTest, ManyEntriesKeepTheirAnswersAndAResetArenaStartsAfresh) {
    CellArena arena(CellArena::defaultCapacity, CellArena::defaultCapacity);
    // Clusters that are prefixes of one another, or differ only in their
    // last scalar, must stay apart.
    const auto cluster = [](std::uint32_t n) {
        std::vector<std::uint32_t> scalars{0x61 + n % 26};
        for (std::uint32_t i = 0; i <= n % 7; ++i)
            scalars.push_back(0x300 + (n / 7 + i) % 112);
        return scalars;
    };
    const auto colour = [](std::uint32_t n) {
        return Attribute(
            CellColor::trueColor(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                 7),
            n % 3 ? CellColor::defaultColor() : CellColor::ansi256(static_cast<std::uint8_t>(n)),
            CharacterStyle::none);
    };
    constexpr std::uint32_t count = 20000;
    // Cluster ids are recorded and not predicted, because the pattern repeats after 10192 steps:
    // cluster(0) and cluster(10192) are equal and must share an id. The colours are distinct over
    // this range, so theirs is simply n + 1.
    std::vector<std::uint32_t> ids;
    for (std::uint32_t n = 0; n < count; ++n) {
        ASSERT_EQ(arena.intern(colour(n)), n + 1);
        const auto id = arena.intern(cluster(n));
        ASSERT_TRUE(id);
        ids.push_back(*id);
    }
    auto copy = CellArena::snapshotOf(arena);
    // Interning each value a second time must give the old number although the table has grown
    // since, and the copy must decode that number to the same value.
    for (std::uint32_t n = 0; n < count; ++n) {
        ASSERT_EQ(arena.intern(colour(n)), n + 1);
        ASSERT_EQ(arena.intern(cluster(n)), ids[n]);
        const auto stored = copy->graphemeScalars(ids[n]);
        ASSERT_EQ(std::vector<std::uint32_t>(stored.begin(), stored.end()), cluster(n));
        ASSERT_EQ(copy->attribute(static_cast<std::uint16_t>(n + 1)), colour(n));
    }

    // The snapshot still refers to the arena: after the reset it must not
    // take the arena for its source.
    const auto identity = arena.identity();
    // The new identity is what makes the old copy refuse this arena, whose numbers now stand for
    // other values. colour(5) had index 6 and gets 1 below, so the reset has to empty cache and
    // table too; a leftover entry would answer 6.
    arena.resetForReuse();
    EXPECT_NE(arena.identity(), identity);
    EXPECT_FALSE(copy->synchronizeSnapshotPrefix(arena));
    EXPECT_EQ(arena.attributeCount(), 1);
    EXPECT_EQ(arena.graphemeCount(), 0u);
    EXPECT_EQ(arena.allocatedGraphemeBlockCount(), 0);
    EXPECT_TRUE(arena.graphemeScalars(1).empty());
    EXPECT_EQ(arena.attribute(1), Attribute());
    EXPECT_EQ(arena.intern(colour(5)), 1);
    EXPECT_EQ(arena.intern(cluster(5)), 1u);
    EXPECT_EQ(arena.intern(colour(9)), 2);
    EXPECT_EQ(arena.intern(cluster(5)), 1u);
}

TEST(CellArenaTest, SnapshotCopyIsReadOnlyAndSynchronisesItsTail) {
    CellArena source(CellArena::defaultCapacity, CellArena::defaultCapacity);
    source.intern(foreground(1));
    source.intern(std::vector<std::uint32_t>{'e', 0x301});
    auto copy = CellArena::snapshotOf(source);
    EXPECT_TRUE(copy->isSnapshotCopy());
    EXPECT_EQ(copy->snapshotSourceIdentity(), source.identity());
    EXPECT_NE(copy->identity(), source.identity());
    EXPECT_EQ(copy->attributeCount(), 2);
    EXPECT_EQ(copy->graphemeCount(), 1u);
    EXPECT_TRUE(copy->preservesEncoding(source));

    // Nothing but the default attribute interns in a copy, even a known one.
    EXPECT_EQ(copy->intern(Attribute()), 0);
    EXPECT_FALSE(copy->intern(foreground(1)));
    EXPECT_FALSE(copy->intern(foreground(2)));
    EXPECT_FALSE(copy->intern(std::vector<std::uint32_t>{'e', 0x301}));
    EXPECT_EQ(copy->attributeCount(), 2);
    for (int slot = 0; slot < CellArena::attributeCacheSize; ++slot) {
        ASSERT_EQ(copy->attributeCacheEntry(slot).identifierPlusOne, 0u);
    }

    source.intern(foreground(2));
    source.intern(foreground(3));
    source.intern(std::vector<std::uint32_t>{'o', 0x308});
    // The source has grown past the copy, so a cell packed now might hold a number the copy cannot
    // decode. Synchronising adds the missing tail, taking the attributes from 2 to 4, and the
    // encodings match again.
    EXPECT_FALSE(copy->preservesEncoding(source));
    ASSERT_TRUE(copy->synchronizeSnapshotPrefix(source));
    EXPECT_EQ(copy->attributeCount(), 4);
    EXPECT_EQ(copy->attribute(3), foreground(3));
    EXPECT_EQ(copy->graphemeCount(), 2u);
    EXPECT_TRUE(copy->preservesEncoding(source));

    CellArena unrelated(CellArena::defaultCapacity, CellArena::defaultCapacity);
    EXPECT_FALSE(copy->synchronizeSnapshotPrefix(unrelated));
    EXPECT_FALSE(copy->preservesEncoding(unrelated));
    // A live arena is no snapshot of anything.
    EXPECT_FALSE(unrelated.synchronizeSnapshotPrefix(source));
    // A copy of a copy follows that copy, not the arena behind it.
    auto second = CellArena::snapshotOf(*copy);
    EXPECT_FALSE(second->synchronizeSnapshotPrefix(source));
    EXPECT_TRUE(second->synchronizeSnapshotPrefix(*copy));
}

// Random interning with the snapshot brought up to date now and then: after
// each synchronisation every cell packed so far decodes the same through the
// copy, and copies of whole pages bound to the copy read the same.
TEST(CellArenaTest, SnapshotDecodesEveryLiveCellAfterRandomInterning) {
    // A fixed seed makes runs repeatable.
    std::mt19937 random(20240611);
    auto source =
        std::make_shared<CellArena>(CellArena::defaultCapacity, CellArena::defaultCapacity);
    auto snapshot = CellArena::snapshotOf(*source);
    std::vector<PackedCell> cells;

    auto randomColor = [&]() {
        // The values come from small ranges so that interning meets known attributes as well as
        // new ones.
        switch (random() % 4) {
            case 0:
                return CellColor::ansi256(static_cast<std::uint8_t>(random() % 16));
            case 1:
                return CellColor::trueColor(static_cast<std::uint8_t>(random() % 4),
                                            static_cast<std::uint8_t>(random() % 4), 9);
            case 2:
                return CellColor::defaultInvertedColor();
            default:
                return CellColor::defaultColor();
        }
    };
    for (int step = 0; step < 6000; ++step) {
        // About one step in a hundred synchronises and compares instead of adding a cell.
        // Comparing at other times could fail, since cells packed after the last synchronisation
        // may use numbers the copy lacks.
        if (random() % 100 == 0) {
            ASSERT_TRUE(snapshot->synchronizeSnapshotPrefix(*source));
            ASSERT_TRUE(snapshot->preservesEncoding(*source));
            for (const auto cell : cells) {
                ASSERT_EQ(snapshot->unpack(cell), source->unpack(cell))
                    << std::hex << cell.rawValue;
                ASSERT_EQ(snapshot->text(cell), source->text(cell));
            }
            CellStoragePage live(static_cast<int>(cells.size()), PackedCell(), source);
            std::copy(cells.begin(), cells.end(), live.data());
            // The words are taken over unchanged while the new page is bound to the snapshot,
            // which works because both arenas number their entries alike at this point.
            const auto copied = CellStoragePage::copyingPacked(live, snapshot);
            for (int i = 0; i < live.count(); ++i)
                ASSERT_EQ(copied[i], live[i]);
            continue;
        }
        Attribute attribute(randomColor(), randomColor(),
                            CharacterStyle(static_cast<std::uint8_t>(random() % 4)),
                            static_cast<UnderlineStyle>(random() % 3));
        if (random() % 5 == 0) attribute.underlineColor = randomColor();
        // About a third of the values start without a character, which covers blanks. If a cluster
        // follows, such a value takes 'z' as its base, and code is then set to the first scalar so
        // that both fields agree.
        CharData value(attribute,
                       static_cast<std::int32_t>(random() % 3 == 0 ? 0 : 'a' + random() % 26), 1);
        if (random() % 3 == 0) {
            value.graphemeScalarValues = std::vector<std::uint32_t>{
                static_cast<std::uint32_t>(value.code ? value.code : 'z'),
                0x300 + static_cast<std::uint32_t>(random() % 40)};
            value.code = static_cast<std::int32_t>(value.graphemeScalarValues->front());
        }
        const auto packed = source->pack(value);
        ASSERT_TRUE(packed);
        cells.push_back(*packed);
    }
    // Brings in what was added since the last random synchronisation; without it the final
    // comparison could meet unknown numbers.
    ASSERT_TRUE(snapshot->synchronizeSnapshotPrefix(*source));
    for (const auto cell : cells)
        ASSERT_EQ(snapshot->unpack(cell), source->unpack(cell));
    // Guards against a run that passes because hardly anything was interned.
    EXPECT_GT(source->attributeCount(), 100);
    EXPECT_GT(source->graphemeCount(), 100u);
}

// Content given as a cluster id: the same cell as replacing the content with
// the cluster's scalars, without interning them again.
TEST(CellArenaTest, ReplacingContentWithAnInternedCluster) {
    CellArena arena(CellArena::defaultCapacity, CellArena::defaultCapacity);
    const std::vector<std::uint32_t> cluster = {0x65, 0x301};
    const auto id = arena.intern(cluster);
    ASSERT_TRUE(id);
    const std::uint16_t style = *arena.intern(foreground(3));
    // The cells cover three tags. The palette blank keeps its colour in the content, which the
    // cluster id needs, so its background has to move into an attribute record.
    const PackedCell cells[] = {
        PackedCell::make(PackedCell::tagScalar, 0x65, style, 0, true, 7, 6),
        PackedCell::make(PackedCell::tagGrapheme, *id, 0, 1, false, 0, 2),
        // A blank of a palette background gets an interned attribute.
        PackedCell::make(PackedCell::tagPaletteBlank, 4, 0, 0, false, 9, 5),
    };
    for (const PackedCell cell : cells) {
        for (const auto state :
             {PackedCell::WidthState::narrow, PackedCell::WidthState::wideLeading}) {
            const auto byId = arena.replacingContentWithGrapheme(cell, *id, state);
            ASSERT_TRUE(byId);
            EXPECT_EQ(byId,
                      arena.replacingContent(cell, std::span<const std::uint32_t>(cluster), state));
            EXPECT_EQ(byId->tag(), PackedCell::tagGrapheme);
        }
    }
    // Neither way added a cluster: replacing by id stores no scalars, and replacing by scalars
    // found the existing entry.
    EXPECT_EQ(arena.graphemeCount(), 1u);
    // An id not in use and the invalid semantic code give nothing.
    EXPECT_FALSE(arena.replacingContentWithGrapheme(cells[0], 0, PackedCell::WidthState::narrow));
    EXPECT_FALSE(
        arena.replacingContentWithGrapheme(cells[0], *id + 1, PackedCell::WidthState::narrow));
    EXPECT_FALSE(
        arena.replacingContentWithGrapheme(PackedCell(cells[0].rawValue | PackedCell::semanticMask),
                                           *id, PackedCell::WidthState::narrow));
}

}  // namespace
}  // namespace tervix
