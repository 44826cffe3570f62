// Kitty graphics placements: putting an image on the screen (a=p, a=T),
// parents and relative positions, the one removal primitive and its
// orphans, placements following scrolled regions and the trimmed ring, and
// the clearing on reset, erase and screen switches.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// A hostile program could otherwise make placements without end; each
// screen keeps at most this many.
constexpr std::size_t kMaxPlacementsPerScreen = 10'000;
// Cell counts beyond the largest image side in pixels are clamped, so row
// and column arithmetic stays far from overflow.
constexpr std::int64_t kMaxPlacementCells = 10'000;
// New placements have at most 8 ancestors; replacing a parent can deepen a
// chain later, and deeper ones than this are not drawn.
constexpr std::size_t kMaxResolvedChain = 64;

}  // namespace

// Result of looking up a parent. Without a parent it stays empty; on failure errorMessage is set;
// otherwise isRelative is true and col and row hold values, which displayKittyImage relies on when
// it dereferences them.
struct Terminal::KittyPlacementOrigin {
    std::optional<std::int64_t> col;
    std::optional<std::int64_t> row;
    bool isRelative = false;
    std::optional<std::uint32_t> parentPlacementId;
    // Part of the parent's key: a client's placement 5 and a terminal-numbered placement 5 of the
    // same image are different placements.
    bool parentPlacementIsAnonymous = false;
    std::optional<std::string_view> errorMessage;
};

// Finds the parent placement, checks its chain of ancestors and adds the command's offsets to the
// parent's cell. It changes nothing in the store, so displayKittyImage can still refuse the
// command afterwards.
Terminal::KittyPlacementOrigin Terminal::resolveKittyPlacementOrigin(
    const KittyGraphicsControl& control) {
    KittyPlacementOrigin origin;
    if (!control.parentImageId) return origin;
    KittyGraphicsScreenState& screen = kittyScreen();
    const std::uint32_t parentImage = *control.parentImageId;
    if (!screen.imagesById.contains(parentImage)) {
        origin.errorMessage = "ENOPARENT: parent image not found";
        return origin;
    }
    std::optional<KittyPlacementKey> parentKey;
    // A named parent must exist exactly as named; there is no fallback to another placement of
    // that image.
    if (control.parentPlacementId) {
        const KittyPlacementKey key{parentImage, *control.parentPlacementId, false};
        if (screen.placementsByKey.contains(key)) parentKey = key;
    } else {
        const bool alternate = isCurrentBufferAlternate();
        const KittyPlacementRecord* best = nullptr;
        for (const auto& [key, record] : screen.placementsByKey) {
            if (record.imageId != parentImage || record.isAlternateBuffer != alternate) continue;
            // Prefers placements named by the client, then the lowest ID, then the oldest, since
            // false sorts before true in the tuple. Among client IDs 7 and 3 and an anonymous one,
            // 3 is chosen whatever the map's order.
            const auto rank = [](const KittyPlacementRecord& r) {
                return std::tuple(r.clientPlacementId == 0, r.clientPlacementId, r.insertionOrder);
            };
            if (!best || rank(record) < rank(*best)) best = &record;
        }
        if (best) parentKey = best->key();
    }
    if (!parentKey) {
        origin.errorMessage = "ENOPARENT: parent placement not found";
        return origin;
    }
    // Only a command with both IDs can be matched to an existing placement here. Otherwise self is
    // filled with zeros and must not be compared.
    const bool namesItself = control.imageId && control.placementId;
    const KittyPlacementKey self{control.imageId.value_or(0), control.placementId.value_or(0),
                                 false};
    if (namesItself && *parentKey == self) {
        origin.errorMessage = "EINVAL: placement cannot be its own parent";
        return origin;
    }
    // Each relative ancestor costs one and the eighth is refused, so seven relative ancestors
    // above an absolute root, eight in all, are still accepted.
    int budget = 8;
    KittyPlacementKey current = *parentKey;
    while (true) {
        auto it = screen.placementsByKey.find(current);
        if (it == screen.placementsByKey.end() || !it->second.isRelative()) break;
        if (--budget == 0) {
            origin.errorMessage = "ETOODEEP: parent chain too deep";
            return origin;
        }
        const KittyPlacementRecord& r = it->second;
        current = {*r.parentImageId, *r.parentPlacementId, r.parentPlacementIsAnonymous};
        // Reaching the new placement's own key means it is being put again beneath one of its
        // descendants, which would close a loop.
        if (namesItself && current == self) {
            origin.errorMessage = "ECYCLE: parent chain creates a cycle";
            return origin;
        }
        if (!screen.placementsByKey.contains(current)) {
            origin.errorMessage = "ENOENT: parent chain ancestor not found";
            return origin;
        }
    }
    // A fresh memo, since remembered positions hold only while no placement changes.
    KittyPositionMemo memo;
    const auto parent = resolveKittyPlacementPosition(*parentKey, memo);
    if (!parent) {
        origin.errorMessage = "ENOPARENT: parent placement not found";
        return origin;
    }
    origin.col = parent->col + control.offsetH;
    origin.row = parent->row + control.offsetV;
    origin.isRelative = true;
    origin.parentPlacementId = parentKey->placementId;
    origin.parentPlacementIsAnonymous = parentKey->isAnonymous;
    return origin;
}

// Gives a placement's cell in the current buffer. It collects relative records on the way up, then
// adds their offsets on the way down and remembers each result, so siblings share the work. A root
// at row 10, column 5 with offsets of 2 down and 1 right, then 1 down, gives row 13, column 6. A
// missing ancestor, one in the other buffer, a cycle or a chain beyond 64 records gives no
// position.
std::optional<Terminal::KittyCellPosition> Terminal::resolveKittyPlacementPosition(
    const KittyPlacementKey& key, KittyPositionMemo& memo) {
    if (auto hit = memo.find(key); hit != memo.end()) return hit->second;
    // Walked up iteratively, so no chain can exhaust the stack.
    KittyGraphicsScreenState& screen = kittyScreen();
    const bool alternate = isCurrentBufferAlternate();
    std::array<const KittyPlacementRecord*, kMaxResolvedChain> chain{};
    std::size_t depth = 0;
    KittyCellPosition base;
    KittyPlacementKey current = key;
    while (true) {
        if (auto hit = memo.find(current); hit != memo.end()) {
            base = hit->second;
            break;
        }
        auto it = screen.placementsByKey.find(current);
        if (it == screen.placementsByKey.end() || it->second.isAlternateBuffer != alternate)
            return std::nullopt;
        const KittyPlacementRecord& record = it->second;
        // Comparing addresses is enough, because nothing is inserted or erased during the walk and
        // each record keeps its place.
        for (std::size_t i = 0; i < depth; ++i)
            if (chain[i] == &record) return std::nullopt;  // a cycle
        if (depth == chain.size()) return std::nullopt;
        chain[depth++] = &record;
        if (!record.isRelative()) {
            base = {record.row, record.col};
            --depth;  // its own position is the base
            memo[current] = base;
            break;
        }
        current = {*record.parentImageId, *record.parentPlacementId,
                   record.parentPlacementIsAnonymous};
    }
    // Runs from the record nearest the root back to the requested one, so base is always the
    // parent's position when an offset is added.
    while (depth > 0) {
        const KittyPlacementRecord& record = *chain[--depth];
        base = {base.row + record.parentOffsetV, base.col + record.parentOffsetH};
        memo[record.key()] = base;
    }
    return base;
}

// Turns a command into a placement record on the active screen and then moves the cursor past the
// image. Every failure but image ID 0 sends its own error, so callers must not send another.
bool Terminal::displayKittyImage(const KittyGraphicsPayload& payload,
                                 const KittyGraphicsControl& control, std::uint32_t imageId) {
    if (imageId == 0) return false;
    const auto fail = [&](std::string_view message) {
        sendKittyError(control, message);
        return false;
    };
    if (control.unicodePlaceholder != 0 && (control.parentImageId || control.parentPlacementId))
        return fail("EINVAL: virtual placement cannot refer to a parent");
    // Resolved before the old placement is removed below, so a bad parent leaves that one on the
    // screen.
    const KittyPlacementOrigin origin = resolveKittyPlacementOrigin(control);
    if (origin.errorMessage) return fail(*origin.errorMessage);
    // Compared again with the resolved image ID, since the command may have named the image by
    // number and the earlier check could not recognise it.
    if (control.parentImageId && control.parentPlacementId && control.placementId &&
        *control.parentImageId == imageId && *control.parentPlacementId == *control.placementId)
        return fail("EINVAL: placement cannot be its own parent");
    KittyGraphicsScreenState& screen = kittyScreen();
    // Placing with the same ID replaces the old placement. Its children are not touched: the new
    // record is stored under the same key, so they follow it to its new position.
    if (control.placementId) {
        const std::uint32_t p = *control.placementId;
        removePlacementRecords([imageId, p](const KittyPlacementRecord& r) {
            return r.imageId == imageId && r.clientPlacementId == p;
        });
    }

    const std::int64_t W = payload.width;
    const std::int64_t H = payload.height;
    // The crop is held inside the image. At width 100, cropX 80 and cropWidth 50 do not fit, so
    // the remaining 20 are used, just as for a width of 0. A crop starting at 100 leaves nothing
    // and is refused.
    const std::int64_t sx = std::clamp<std::int64_t>(control.cropX, 0, W);
    const std::int64_t sy = std::clamp<std::int64_t>(control.cropY, 0, H);
    const std::int64_t sw =
        control.cropWidth >= 1 && control.cropWidth <= W - sx ? control.cropWidth : W - sx;
    const std::int64_t sh =
        control.cropHeight >= 1 && control.cropHeight <= H - sy ? control.cropHeight : H - sy;
    if (sw < 1 || sh < 1) return fail("EINVAL: invalid source rectangle");

    std::optional<CellPixelSize> cell;
    if (auto d = delegate()) cell = d->cellSizeInPixels(*this);
    std::int64_t px = 0, py = 0;
    if (cell) {
        // The offset stays within one cell, from 0 to its size minus 1. The outer max comes last
        // so that a cell size of 0 gives 0 and not -1.
        px = std::max<std::int64_t>(std::min<std::int64_t>(control.pixelOffsetX, cell->width - 1),
                                    0);
        py = std::max<std::int64_t>(std::min<std::int64_t>(control.pixelOffsetY, cell->height - 1),
                                    0);
    }
    const std::int64_t c = std::min(control.columns, kMaxPlacementCells);
    const std::int64_t r = std::min(control.rows, kMaxPlacementCells);
    const auto up = [](double v) { return static_cast<std::int64_t>(std::ceil(v)); };
    std::int64_t cols = 1, rows = 1;
    // Without a usable cell size pixels cannot be turned into cells, so a count the command leaves
    // out becomes 1.
    if (!cell || cell->width < 1 || cell->height < 1) {
        cols = std::max<std::int64_t>(c, 1);
        rows = std::max<std::int64_t>(r, 1);
    } else {
        const double cw = cell->width, ch = cell->height;
        if (c >= 1 && r >= 1) {
            cols = c;
            rows = r;
        } else if (r >= 1) {
            // With only rows given, the columns follow from the aspect. For a 100x50 source, 2
            // rows and cells of 10x20, 40 pixels of height give 80 of width and so 8 columns. The
            // offset takes room from the known side and adds to the computed one.
            const double available = std::max<double>(static_cast<double>(r) * ch - py, 1);
            const double drawnWidth = std::max<double>(std::ceil(sw * available / sh), 1);
            cols = std::max<std::int64_t>(up((px + drawnWidth) / cw), 1);
            rows = r;
        } else if (c >= 1) {
            const double available = std::max<double>(static_cast<double>(c) * cw - px, 1);
            const double drawnHeight = std::max<double>(std::ceil(sh * available / sw), 1);
            rows = std::max<std::int64_t>(up((py + drawnHeight) / ch), 1);
            cols = c;
        } else {
            // With neither count the image keeps its pixel size, rounded up to whole cells: 100x50
            // in cells of 10x20 takes 10 columns and 3 rows.
            cols = std::max<std::int64_t>(up((px + sw) / cw), 1);
            rows = std::max<std::int64_t>(up((py + sh) / ch), 1);
        }
        cols = std::min(cols, kMaxPlacementCells);
        rows = std::min(rows, kMaxPlacementCells);
    }

    const bool anonymous = !control.placementId;
    std::uint32_t placementId = control.placementId.value_or(0);
    if (anonymous) {
        // Zero is skipped because a clientPlacementId of 0 marks an anonymous record. The lookup
        // matters once the counter has wrapped and older placements still hold low numbers.
        do {
            placementId = screen.nextPlacementId++;
        } while (placementId == 0 || screen.placementsByKey.contains({imageId, placementId, true}));
    }
    const KittyPlacementKey key{imageId, placementId, anonymous};
    // Tested after the replaced placement is gone, so a program at the limit can still move what
    // it has.
    if (!screen.placementsByKey.contains(key) &&
        screen.placementsByKey.size() >= kMaxPlacementsPerScreen)
        return fail("ENOMEM: out of memory");

    Buffer& b = *buffer_;
    refreshKittyActiveScreen();
    KittyPlacementRecord record;
    record.token = screen.nextToken++;
    record.insertionOrder = screen.nextInsertionOrder++;
    record.imageId = imageId;
    record.clientPlacementId = anonymous ? 0 : placementId;
    record.placementId = placementId;
    if (origin.isRelative) {
        record.parentImageId = control.parentImageId;
        record.parentPlacementId = origin.parentPlacementId;
        record.parentPlacementIsAnonymous = origin.parentPlacementIsAnonymous;
        record.col = *origin.col;
        record.row = *origin.row;
    } else {
        record.col = b.x();
        // Rows count from the start of the buffer, not of the screen, so the image stays with its
        // line as yBase grows. When old lines are trimmed, trimKittyPlacementRows corrects the
        // value.
        record.row = std::int64_t{b.yBase()} + b.y();
    }
    // Kept beside the computed cell, because resolveKittyPlacementPosition starts again from the
    // parent's current position and needs the offsets for that.
    record.parentOffsetH = control.offsetH;
    record.parentOffsetV = control.offsetV;
    record.pixelOffsetX = px;
    record.pixelOffsetY = py;
    record.cols = cols;
    record.rows = rows;
    record.zIndex = control.zIndex;
    record.isVirtual = control.unicodePlaceholder != 0;
    record.isAlternateBuffer = isCurrentBufferAlternate();
    record.sourceX = sx;
    record.sourceY = sy;
    record.sourceWidth = sw;
    record.sourceHeight = sh;
    screen.placementsByKey.insert_or_assign(key, record);
    hasKittyPlacements_ = true;
    nextKittyGeneration();
    // A playing animation steps only while placed: placing it starts it.
    if (const auto placed = screen.imagesById.find(imageId);
        placed != screen.imagesById.end() && placed->second.animation &&
        placed->second.animation->playbackState !=
            KittyGraphicsAnimation::PlaybackState::stopped)
        scheduleKittyAnimationTimer();

    // These leave the cursor alone: a virtual placement is shown through text cells, a relative
    // one sits where its parent puts it, and policy 1 asks for no movement.
    if (record.isVirtual || origin.isRelative || control.cursorPolicy == 1) {
        updateFullScreen();
        return true;
    }
    // The cursor ends just right of the image on its last row, or at column 0 one row lower if the
    // image reaches the right edge. On 80 columns, 3 rows from column 10 to 15 take 2 steps; from
    // 75 to 80 they take 3.
    const std::int64_t end = record.col + cols;
    std::int64_t steps = rows - 1 + (end >= cols_ ? 1 : 0);
    // Enough steps to reach the bottom margin and then scroll a full screen. More would only cost
    // time for a very tall image, which may claim up to 10000 rows.
    steps = std::min<std::int64_t>(steps, rows_ + std::max(0, b.scrollBottom() - b.y()));
    for (std::int64_t i = 0; i < steps; ++i)
        cmdIndex();
    buffer_->setX(end < cols_ ? static_cast<int>(end) : 0);
    restrictCursor(true);
    updateFullScreen();
    return true;
}

// Erases every matching record of the active screen and does the follow-up once for the whole
// batch: flag, repaint and generation. If nothing matches, none of these change. Children of
// removed placements stay until removeOrphanedKittyPlacements is called.
std::vector<KittyPlacementKey> Terminal::removePlacementRecords(
    const std::function<bool(const KittyPlacementRecord&)>& predicate) {
    KittyGraphicsScreenState& screen = kittyScreen();
    std::vector<KittyPlacementKey> removed;
    bool shown = false;
    const bool alternate = isCurrentBufferAlternate();
    for (auto it = screen.placementsByKey.begin(); it != screen.placementsByKey.end();) {
        if (predicate(it->second)) {
            removed.push_back(it->first);
            // Repainting is needed only if a removed record belonged to the buffer now on show.
            shown = shown || it->second.isAlternateBuffer == alternate;
            it = screen.placementsByKey.erase(it);
        } else {
            ++it;
        }
    }
    if (removed.empty()) return removed;
    updateHasKittyPlacements();
    if (shown) updateFullScreen();
    nextKittyGeneration();
    return removed;
}

// Finds placements whose parent no longer exists and removes them with all their descendants. If A
// is gone, its child B is queued at once and B's child C is reached through the children map, so
// one call clears the whole branch.
void Terminal::removeOrphanedKittyPlacements() {
    KittyGraphicsScreenState& screen = kittyScreen();
    // Children by parent, so a whole subtree goes in one sweep.
    std::unordered_map<KittyPlacementKey, std::vector<KittyPlacementKey>, KittyPlacementKeyHash>
        children;
    std::vector<KittyPlacementKey> queue;
    for (const auto& [key, record] : screen.placementsByKey) {
        if (!record.isRelative()) continue;
        const KittyPlacementKey parent{*record.parentImageId, *record.parentPlacementId,
                                       record.parentPlacementIsAnonymous};
        if (screen.placementsByKey.contains(parent)) {
            children[parent].push_back(key);
        } else {
            queue.push_back(key);
        }
    }
    if (queue.empty()) return;
    std::unordered_map<KittyPlacementKey, bool, KittyPlacementKeyHash> doomed;
    while (!queue.empty()) {
        const KittyPlacementKey key = queue.back();
        queue.pop_back();
        // A key already marked is skipped, so each subtree is expanded only once.
        if (!doomed.emplace(key, true).second) continue;
        if (auto it = children.find(key); it != children.end())
            queue.insert(queue.end(), it->second.begin(), it->second.end());
    }
    removePlacementRecords(
        [&doomed](const KittyPlacementRecord& r) { return doomed.contains(r.key()); });
}

// Moves the placements lying wholly inside a scrolled region by delta rows and crops what passes
// its top or bottom. Those reaching outside stay put. Virtual ones are skipped because their text
// cells carry them, relative ones because they follow their parent.
void Terminal::scrollKittyPlacementsInMargins(int top, int bottom, int left, int right, int delta) {
    refreshKittyActiveScreen();
    KittyGraphicsScreenState& screen = kittyScreen();
    std::vector<KittyPlacementKey> leaving;
    bool moved = false;
    for (auto& [key, record] : screen.placementsByKey) {
        if (record.isVirtual || record.isRelative()) continue;
        const std::int64_t rows = std::max<std::int64_t>(record.rows, 1);
        // Cut at the screen's last column, so an image running past the right edge still counts as
        // inside a region of full width.
        const std::int64_t lastCol = std::min<std::int64_t>(
            cols_ - 1, record.col + std::max<std::int64_t>(record.cols, 1) - 1);
        if (!(top <= record.row && record.row + rows - 1 <= bottom && left <= record.col &&
              lastCol <= right))
            continue;
        std::int64_t newRow = record.row + delta;
        // Rows pushed out above and below. With top 5, a placement at row 6 with 4 rows and delta
        // -3 lands on row 3, so cut is 2; of 80 source pixels the first 40 go, and 2 rows remain
        // at row 5.
        const std::int64_t cut = std::max<std::int64_t>(top - newRow, 0);
        const std::int64_t over = newRow + record.rows - 1 - bottom;
        // No row is left inside, so the placement goes. Its key is only noted, as erasing during
        // the loop would invalidate the iterator.
        if (cut >= record.rows || over >= record.rows) {
            leaving.push_back(key);
            continue;
        }
        if (cut > 0) {
            const std::int64_t removedPixels = record.sourceHeight * cut / record.rows;
            record.sourceY += removedPixels;
            record.sourceHeight -= removedPixels;
            record.rows -= cut;
            newRow = top;
        }
        if (over > 0) {
            // Uses the rows and height left after a cut at the top, so the share is taken from
            // what is still shown.
            const std::int64_t removedPixels =
                record.sourceHeight * over / std::max<std::int64_t>(record.rows, 1);
            record.sourceHeight -= removedPixels;
            record.rows -= over;
        }
        if (newRow != record.row || cut > 0 || over > 0) moved = true;
        record.row = newRow;
    }
    if (!leaving.empty()) {
        std::unordered_map<KittyPlacementKey, bool, KittyPlacementKeyHash> set;
        for (const KittyPlacementKey& k : leaving)
            set.emplace(k, true);
        removePlacementRecords(
            [&set](const KittyPlacementRecord& r) { return set.contains(r.key()); });
        // Relative placements were passed over in the loop, so children of those that left are
        // swept here. The removal has already advanced the generation, which is why moved matters
        // only in the other branch.
        removeOrphanedKittyPlacements();
    } else if (moved) {
        nextKittyGeneration();
    }
}

// Shifts placements after the oldest lines were dropped, since their rows count from the buffer's
// start. A placement goes only when none of it is left: at row 2 with 5 rows, trimming 4 lines
// keeps it at row -2 with 3 rows remaining. Nothing is cropped, so negative rows are valid.
void Terminal::trimKittyPlacementRows(int lines) {
    refreshKittyActiveScreen();
    KittyGraphicsScreenState& screen = kittyScreen();
    std::unordered_map<KittyPlacementKey, bool, KittyPlacementKeyHash> leaving;
    bool moved = false;
    for (auto& [key, record] : screen.placementsByKey) {
        if (record.isVirtual || record.isRelative()) continue;
        if (record.row - lines + std::max<std::int64_t>(record.rows, 1) <= 0) {
            leaving.emplace(key, true);
        } else {
            record.row -= lines;
            moved = true;
        }
    }
    if (!leaving.empty()) {
        removePlacementRecords(
            [&leaving](const KittyPlacementRecord& r) { return leaving.contains(r.key()); });
        removeOrphanedKittyPlacements();
    } else if (moved) {
        nextKittyGeneration();
    }
}

// Empties one screen's store. The generation is advanced by hand because nextKittyGeneration would
// stamp the active screen, which need not be this one. The token, insertion and placement counters
// run on, so values given out before the reset are not handed out again right after it.
void Terminal::resetKittyGraphicsStore(KittyGraphicsScreenState& screen) {
    screen.imagesById.clear();
    screen.imageNumbers.clear();
    screen.placementsByKey.clear();
    screen.totalImageBytes = 0;
    screen.nextImageAccessTick = 1;
    screen.nextImplicitImageId = 2'147'483'648u;
    const std::uint64_t g = kittyGraphics_.nextGeneration;
    kittyGraphics_.nextGeneration = (g == 0 || g == UINT64_MAX) ? 1 : g + 1;
    screen.generation = g;
}

// Drops an unfinished transfer too, or its remaining chunks would store an image after the
// clearing. With both stores empty, the flag can be set to false directly.
void Terminal::clearAllKittyImages() {
    kittyGraphics_.pending.reset();
    resetKittyGraphicsStore(kittyGraphics_.primary);
    resetKittyGraphicsStore(kittyGraphics_.alternate);
    hasKittyPlacements_ = false;
    updateRange(buffer_->scrollTop());
    updateRange(buffer_->scrollBottom());
}

void Terminal::clearAlternateKittyGraphics() {
    // The removal works on the active screen's store, so the alternate one is selected first. The
    // refresh at the end settles the selection again, also when there was nothing to clear.
    kittyGraphics_.activeIsAlternate = true;
    if (!kittyGraphics_.alternate.placementsByKey.empty() ||
        !kittyGraphics_.alternate.imagesById.empty()) {
        removePlacementRecords([](const KittyPlacementRecord& r) { return r.isAlternateBuffer; });
        cleanupUnusedKittyImages();
    }
    refreshKittyActiveScreen();
}

}  // namespace tervix
