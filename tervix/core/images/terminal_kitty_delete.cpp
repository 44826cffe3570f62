// Kitty graphics deletion (a=d): the d= selector picks placements by
// screen, image, number, cell, column, row, z-index, id range or animation
// frame; the upper-case selectors also free the images no placement shows
// any more. Never replies.
#include <algorithm>
#include <unordered_set>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// Inclusive, and a count below 1 is taken as 1: column 4 with 3 columns ends at 6, with 0 columns
// at 4.
std::int64_t lastCol(const KittyPlacementRecord& r) {
    return r.col + std::max<std::int64_t>(r.cols, 1) - 1;
}

std::int64_t lastRow(const KittyPlacementRecord& r) {
    return r.row + std::max<std::int64_t>(r.rows, 1) - 1;
}

// Column and row are 0-based, and the row counts from the start of the buffer, not of the
// viewport.
bool covers(const KittyPlacementRecord& r, std::int64_t col, std::int64_t row) {
    return r.col <= col && col <= lastCol(r) && r.row <= row && row <= lastRow(r);
}

char lower(std::int64_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
}

}  // namespace

std::vector<std::uint32_t> Terminal::imageIdsAtCell(std::int64_t col, std::int64_t row,
                                                    std::optional<std::int64_t> zIndex) {
    // The cell is 1-based within the screen, so row 1 with a base of 200 is buffer row 200. An id
    // appears once for each matching placement and can repeat; virtual placements are left out.
    const std::int64_t absRow = std::int64_t{buffer_->yBase()} + row - 1;
    std::vector<std::uint32_t> ids;
    for (const auto& [key, r] : kittyScreen().placementsByKey)
        if (!r.isVirtual && covers(r, col - 1, absRow) && (!zIndex || r.zIndex == *zIndex))
            ids.push_back(r.imageId);
    return ids;
}

void Terminal::deletePlacementsByImageId(std::uint32_t imageId,
                                         std::optional<std::uint32_t> placementId) {
    // Virtual placements match here too, unlike in the selectors that go by position. Without a
    // placement id, every placement of the image goes.
    removePlacementRecords([&](const KittyPlacementRecord& r) {
        return r.imageId == imageId && (!placementId || r.clientPlacementId == *placementId);
    });
}

void Terminal::deletePlacementsByImageNumber(std::uint32_t imageNumber,
                                             std::optional<std::uint32_t> placementId) {
    const auto& numbers = kittyScreen().imageNumbers;
    if (auto it = numbers.find(imageNumber); it != numbers.end())
        deletePlacementsByImageId(it->second, placementId);
}

// Removes those of the given images that no placement, virtual ones included, still shows. Ids may
// repeat or be unknown: the lookup before each removal skips them.
void Terminal::cleanupUnusedKittyImages(const std::vector<std::uint32_t>& imageIds) {
    std::unordered_set<std::uint32_t> shown;
    for (const auto& [key, record] : kittyScreen().placementsByKey)
        shown.insert(record.imageId);
    for (std::uint32_t id : imageIds)
        if (!shown.contains(id) && kittyScreen().imagesById.contains(id)) removeKittyImage(id);
}

// Image ids are gathered before the placements go, because the removed records are the only link
// to them. The images themselves are freed last, once it is clear what is still shown.
void Terminal::handleKittyDelete(const KittyGraphicsControl& control) {
    refreshKittyActiveScreen();
    const std::int64_t selector = control.deleteMode.value_or('a');
    const bool freesData = selector >= 'A' && selector <= 'Z';
    const std::int64_t x = control.cropX;  // x= and y= are 1-based cells here
    const std::int64_t y = control.cropY;
    const std::int64_t yBase = buffer_->yBase();
    KittyGraphicsScreenState& screen = kittyScreen();
    std::vector<std::uint32_t> candidates;
    const auto gather = [&](auto&& matches) {
        for (const auto& [key, r] : screen.placementsByKey)
            if (!r.isVirtual && matches(r)) candidates.push_back(r.imageId);
    };
    const auto removeWhere = [&](auto&& matches) {
        removePlacementRecords(
            [&](const KittyPlacementRecord& r) { return !r.isVirtual && matches(r); });
    };
    switch (lower(selector)) {
        case 'a': {
            // Overlap with the screen is enough: with base 100 and 24 rows, an image of 6 rows at
            // row 95 ends at row 100 and is removed.
            const auto onScreen = [&](const KittyPlacementRecord& r) {
                return lastCol(r) >= 0 && r.col <= cols_ - 1 && lastRow(r) >= yBase &&
                       r.row <= yBase + rows_ - 1;
            };
            gather(onScreen);
            removeWhere(onScreen);
            break;
        }
        case 'i':
            if (!control.imageId) return;
            // Added without looking for a placement, so the upper-case form also frees an image
            // that was never placed. If a placement id spares other placements, the cleanup keeps
            // the image.
            candidates.push_back(*control.imageId);
            deletePlacementsByImageId(*control.imageId, control.placementId);
            break;
        case 'n': {
            if (!control.imageNumber) return;
            if (auto it = screen.imageNumbers.find(*control.imageNumber);
                it != screen.imageNumbers.end())
                candidates.push_back(it->second);
            deletePlacementsByImageNumber(*control.imageNumber, control.placementId);
            break;
        }
        case 'c':
        case 'p':
        case 'q': {
            const char rule = lower(selector);
            if (rule != 'c' && (x < 1 || y < 1)) return;
            // The cursor position is already 0-based, while x and y are not: x = 1, y = 1 with
            // base 50 is column 0, buffer row 50.
            const std::int64_t col = rule == 'c' ? buffer_->x() : x - 1;
            const std::int64_t row = yBase + (rule == 'c' ? buffer_->y() : y - 1);
            const std::optional<std::int64_t> z =
                rule == 'q' ? std::optional<std::int64_t>(control.zIndex) : std::nullopt;
            const auto atCell = [&](const KittyPlacementRecord& r) {
                return covers(r, col, row) && (!z || r.zIndex == *z);
            };
            gather(atCell);
            removeWhere(atCell);
            break;
        }
        case 'x': {
            if (x < 1) return;
            // Rows are not tested, so placements scrolled off the screen are removed as well.
            const auto inColumn = [&](const KittyPlacementRecord& r) {
                return r.col <= x - 1 && x - 1 <= lastCol(r);
            };
            gather(inColumn);
            removeWhere(inColumn);
            break;
        }
        case 'y': {
            if (y < 1) return;
            const std::int64_t row = yBase + y - 1;
            const auto inRow = [&](const KittyPlacementRecord& r) {
                return r.row <= row && row <= lastRow(r);
            };
            gather(inRow);
            removeWhere(inRow);
            break;
        }
        case 'z': {
            const auto withZ = [&](const KittyPlacementRecord& r) {
                return r.zIndex == control.zIndex;
            };
            gather(withZ);
            removeWhere(withZ);
            break;
        }
        case 'r': {
            // For this selector x and y are the first and last image id, both included. Unplaced
            // images in the range become candidates, and virtual placements go too.
            if (y < 1 || x > y) return;
            for (const auto& [id, image] : screen.imagesById)
                if (id >= x && id <= y) candidates.push_back(id);
            removePlacementRecords(
                [&](const KittyPlacementRecord& r) { return r.imageId >= x && r.imageId <= y; });
            break;
        }
        case 'f':
            // Returns at once, since frame deletion does its own freeing and gathers no
            // candidates.
            deleteKittyAnimationFrame(control, freesData);
            return;
        default:
            return;
    }
    // Children of what went are gone too; their images are candidates.
    std::unordered_set<std::uint32_t> before;
    for (const auto& [key, r] : kittyScreen().placementsByKey)
        before.insert(r.imageId);
    // The count shows whether orphans were removed, so the second set is built only when it is
    // needed.
    const std::size_t count = kittyScreen().placementsByKey.size();
    removeOrphanedKittyPlacements();
    if (kittyScreen().placementsByKey.size() != count) {
        std::unordered_set<std::uint32_t> after;
        for (const auto& [key, r] : kittyScreen().placementsByKey)
            after.insert(r.imageId);
        for (std::uint32_t id : before)
            if (!after.contains(id)) candidates.push_back(id);
    }
    if (freesData) cleanupUnusedKittyImages(candidates);
}

}  // namespace tervix
