/*
 * Checks that cells keep their meaning when a page of packed cells is copied, resized or moved to
 * another arena. A packed cell is read through the arena that packed it, so the helpers pack
 * letters into a page and later decode them through the page's own arena. The tests compare
 * decoded content where arenas differ, and raw cells where the encoding must survive.
 */
#include "tervix/core/storage/cell_storage_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tervix {
namespace {

using CellColor = Attribute::Color;

std::shared_ptr<CellArena> newPageArena() {
    return std::make_shared<CellArena>(CellArena::defaultCapacity, CellArena::defaultCapacity);
}

CellStoragePage pageOf(const std::string& letters, const std::shared_ptr<CellArena>& arena) {
    CellStoragePage page(static_cast<int>(letters.size()), PackedCell(), arena);
    for (int i = 0; i < page.count(); ++i) {
        // The result of pack is dereferenced at once, so the arena passed in must have room for
        // the letters.
        page[i] = *arena->pack(CharData(Attribute(), letters[static_cast<std::size_t>(i)], 1));
    }
    return page;
}

std::string lettersOf(const CellStoragePage& page) {
    std::string out;
    for (int i = 0; i < page.count(); ++i)
        out += page.arena()->text(page[i]);
    return out;
}

TEST(CellStoragePageTest, CopyCellsWithinOnePageMovesOverlappingRanges) {
    struct Case {
        int source;
        int destination;
        int count;
        const char* result;
    };
    // In the first row cells 0-4, "abcde", land on 2-6 and give "ab" + "abcde" + "h". Copying
    // front to back would overwrite 'c' before reading it and give "abababah"; the second row
    // needs the opposite order.
    const Case cases[] = {
        {0, 2, 5, "ababcdeh"},  // forwards over itself
        {3, 1, 5, "adefghgh"},  // backwards over itself
        {0, 0, 8, "abcdefgh"},
        {2, 5, 0, "abcdefgh"},
    };
    for (const auto& c : cases) {
        auto arena = newPageArena();
        auto page = pageOf("abcdefgh", arena);
        page.copyCells(page, c.source, c.destination, c.count);
        EXPECT_EQ(lettersOf(page), c.result) << c.source << "->" << c.destination;
    }
}

TEST(CellStoragePageTest, CopyCellsAcrossArenasReencodes) {
    auto from = newPageArena();
    auto to = newPageArena();
    // Taking up an index in the target first keeps green from getting the same index in both
    // arenas, which the last check depends on.
    to->intern(Attribute(CellColor::ansi256(9), CellColor::defaultColor(), CharacterStyle::none));
    const Attribute green(CellColor::ansi256(2), CellColor::defaultColor(), CharacterStyle::none);
    CellStoragePage source(3, PackedCell(), from);
    source[0] = *from->pack(CharData(green, 'g', 1));
    CharData cluster(Attribute(), 'e', 1);
    cluster.graphemeScalarValues = std::vector<std::uint32_t>{'e', 0x301};
    source[1] = *from->pack(cluster);

    // The filler in cell 0 shows that a copy starting at 1 leaves the cell before it alone.
    CellStoragePage destination(4, PackedCell(128), to);
    destination.copyCells(source, 0, 1, 3);
    EXPECT_EQ(destination[0], PackedCell(128));
    EXPECT_EQ(to->unpack(destination[1]), from->unpack(source[0]));
    EXPECT_EQ(to->unpack(destination[2]), from->unpack(source[1]));
    EXPECT_NE(destination[1], source[0]) << "indexes differ between the arenas";
}

TEST(CellStoragePageTest, ResizedAndBoundCopies) {
    auto arena = newPageArena();
    const auto page = pageOf("abcd", arena);
    const PackedCell dash = *arena->pack(CharData(Attribute(), '-', 1));
    EXPECT_EQ(lettersOf(page.resized(6, dash)), "abcd--");
    EXPECT_EQ(lettersOf(page.resized(2, dash)), "ab");

    const Attribute red(CellColor::ansi256(1), CellColor::defaultColor(), CharacterStyle::none);
    CellStoragePage coloured(1, *arena->pack(CharData(red, 'r', 1)), arena);
    auto snapshot = CellArena::snapshotOf(*arena);
    const auto bound = CellStoragePage::copyingPacked(coloured, snapshot);
    EXPECT_EQ(bound.arena(), snapshot);
    EXPECT_EQ(bound[0], coloured[0]) << "a snapshot copy preserves the encoding";

    // An arena that does not preserve the encoding gets re-encoded cells.
    auto unrelated = newPageArena();
    // With another colour interned first, red's index here cannot match the one in coloured, so
    // copying the raw cell would decode to the wrong colour.
    unrelated->intern(
        Attribute(CellColor::ansi256(7), CellColor::defaultColor(), CharacterStyle::none));
    const auto reencoded = CellStoragePage::copyingPacked(coloured, unrelated);
    EXPECT_EQ(unrelated->unpack(reencoded[0]).attribute, red);
}

}  // namespace
}  // namespace tervix
