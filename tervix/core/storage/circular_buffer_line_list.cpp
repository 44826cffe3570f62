#include "tervix/core/storage/circular_buffer_line_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tervix {
namespace {

// The slot array grows by doubling from this size, so a ring that is filled
// line by line reallocates only a logarithmic number of times.
constexpr int minimumSlotGrowth = 32;

bool dumpShiftState(int start, int count, int offset, const char* message) {
    std::printf("Assertion at start=%d count=%d offset=%d: %s\n", start, count, offset, message);
    return false;
}

bool dumpRecycleState(int top, int bottom, const char* message) {
    std::printf("Assertion at top=%d bottom=%d: %s\n", top, bottom, message);
    return false;
}

#ifndef NDEBUG
[[noreturn]] void failCheck(const char* message) {
    std::fprintf(stderr, "Assertion CircularBufferLineList: %s\n", message);
    std::abort();
}
#endif

}  // namespace

CircularBufferLineList::CircularBufferLineList(int maxLength)
    : maxLength_(std::max(maxLength, 1)) {}

void CircularBufferLineList::ensureSlots(int needed) {
    needed = std::min(needed, maxLength_);
    if (needed <= slotCount()) return;
    const int grown = std::min(maxLength_, std::max({needed, slotCount() * 2, minimumSlotGrowth}));
    std::vector<LinePtr> slots(static_cast<std::size_t>(grown));
    for (int i = 0; i < slotCount(); ++i)
        slots[i] = std::move(slot(i));
    slots_ = std::move(slots);
    startIndex_ = 0;
}

void CircularBufferLineList::setCount(int value) {
    value = std::clamp(value, 0, maxLength_);
    ensureSlots(value);
    count_ = value;
    checkInvariants();
}

void CircularBufferLineList::setMaxLength(int value) {
    value = std::max(value, 1);
    if (value == maxLength_) return;
    const int kept = std::min(slotCount(), value);
    std::vector<LinePtr> slots(static_cast<std::size_t>(kept));
    for (int i = 0; i < kept; ++i)
        slots[i] = std::move(slot(i));
    slots_ = std::move(slots);
    startIndex_ = 0;
    maxLength_ = value;
    // The owner trims before it shrinks the ring; this only keeps the count
    // inside the capacity should it not.
    count_ = std::min(count_, value);
    checkInvariants();
}

CircularBufferLineList::LinePtr CircularBufferLineList::makeBlankLine() const {
    if (!owner) {
        return std::make_shared<BufferLine>(0, PackedCell(), PackedCell(), false,
                                            BidiPresentationState(),
                                            std::make_shared<CellArena>(0, 0));
    }
    auto line =
        std::make_shared<BufferLine>(owner->ownerCols(), PackedCell(), PackedCell(), false,
                                     owner->ownerDefaultBidiState(), owner->ownerCellArena());
    line->setOwningBufferRef(owner->ownerSelfRef());
    return line;
}

void CircularBufferLineList::adopt(BufferLine& line) const {
    if (!isLive || !owner) return;
    line.adoptArena(owner->ownerCellArena());
    if (line.owningBufferRef() != owner->ownerSelfRef())
        line.setOwningBufferRef(owner->ownerSelfRef());
}

const CircularBufferLineList::LinePtr& CircularBufferLineList::lineSlow(int index) {
#ifndef NDEBUG
    if (index < 0 || index >= maxLength_) failCheck("read outside 0 ..< maxLength");
#endif
    index = std::clamp(index, 0, maxLength_ - 1);
    ensureSlots(index + 1);
    auto& stored = slot(index);
    if (!stored) stored = makeBlankLine();
    return stored;
}

void CircularBufferLineList::set(int index, LinePtr line) {
#ifndef NDEBUG
    if (index < 0 || index >= maxLength_) failCheck("write outside 0 ..< maxLength");
#endif
    index = std::clamp(index, 0, maxLength_ - 1);
    if (line) adopt(*line);
    ensureSlots(index + 1);
    slot(index) = std::move(line);
}

void CircularBufferLineList::push(LinePtr line) {
    if (line) adopt(*line);
    const bool holdsImages = line && line->hasImages();
    if (count_ < maxLength_) {
        ensureSlots(count_ + 1);
        slot(count_) = std::move(line);
        ++count_;
    } else {
        // Full: the slot after the last line holds the oldest, which is dropped.
        slots_[startIndex_] = std::move(line);
        startIndex_ = (startIndex_ + 1) % slotCount();
    }
    // A dropped line's images are not subtracted: the scroll path recycles
    // rather than pushing onto a full ring, and resize recounts.
    if (isLive && owner && holdsImages) owner->adjustLinesWithImagesCount(1);
    checkInvariants();
}

void CircularBufferLineList::trimStart(int count) {
    const int dropped = std::clamp(count, 0, count_);
    if (dropped == 0) return;
    startIndex_ = (startIndex_ + dropped) % slotCount();
    count_ -= dropped;
    checkInvariants();
}

void CircularBufferLineList::reset(int maxLength) {
    if (isLive && owner) {
        for (const auto& stored : slots_) {
            if (stored && stored->hasImages()) owner->adjustLinesWithImagesCount(-1);
        }
    }
    startIndex_ = 0;
    count_ = 0;
    maxLength_ = std::max(maxLength, 1);
    // The slot array keeps its size (within the new capacity) so that a
    // buffer cleared and refilled does not grow it again.
    slots_.resize(static_cast<std::size_t>(std::min(slotCount(), maxLength_)));
    for (auto& stored : slots_)
        stored.reset();
    checkInvariants();
}

void CircularBufferLineList::recycleSlow(PackedCell clearCell, bool isWrapped,
                                         BidiPresentationState bidiState) {
#ifndef NDEBUG
    if (count_ != maxLength_) failCheck("recycle on a ring that is not full");
#endif
    if (count_ == 0) return;
    const int oldest = startIndex_;
    if (++startIndex_ == slotCount()) startIndex_ = 0;
    auto& stored = slots_[oldest];
    // A slot never read since the count was raised becomes a line first.
    if (!stored) stored = makeBlankLine();
    if (stored->recycle(clearCell, isWrapped, bidiState) && isLive && owner) {
        owner->adjustLinesWithImagesCount(-1);
    }
    checkInvariants();
}

void CircularBufferLineList::spliceImpl(int start, int deleteCount, std::span<const LinePtr> items,
                                        void* target, void (*change)(void*, int)) {
    auto notify = [&](int index) {
        if (change) change(target, index);
    };
    start = std::clamp(start, 0, count_);
    deleteCount = std::clamp(deleteCount, 0, count_ - start);
    const int n = static_cast<int>(items.size());

    if (deleteCount > 0) {
        for (int i = start; i < count_ - deleteCount; ++i) {
            slot(i) = std::move(slot(i + deleteCount));
            notify(i);
        }
        count_ -= deleteCount;
    }

    // Lines beyond the capacity are dropped from the front of the result
    // before anything moves: moving first would wrap around the ring onto
    // lines not yet moved. The prefix before start goes first, then the
    // leading items; callbacks keep the numbering of the undropped sequence.
    const int over = std::max(0, count_ + n - maxLength_);
    const int droppedLines = std::min(over, start);
    const int droppedItems = over - droppedLines;
    ensureSlots(std::min(maxLength_, count_ + n));
    if (droppedLines > 0) {
        startIndex_ = (startIndex_ + droppedLines) % slotCount();
        count_ -= droppedLines;
    }
    const int first = start - droppedLines;
    const int kept = n - droppedItems;

    for (int i = count_ - 1; i >= first; --i) {
        if (kept != 0) slot(i + kept) = std::move(slot(i));
        notify(i + kept + over);
    }
    for (int j = 0; j < n; ++j) {
        const auto& item = items[j];
        if (item) adopt(*item);
        notify(start + j);
        if (j >= droppedItems) slot(first + j - droppedItems) = item;
    }
    count_ += kept;
    checkInvariants();
}

bool CircularBufferLineList::shiftElements(int start, int count, int offset) {
    if (count < 0) return dumpShiftState(start, count, offset, "count < 0");
    if (start < 0) return dumpShiftState(start, count, offset, "start < 0");
    if (start >= count_) return dumpShiftState(start, count, offset, "start >= self.count");
    if (start + offset <= 0) return dumpShiftState(start, count, offset, "start+offset <= 0");

    // Slots past the capacity hold nothing to move.
    count = std::min(count, maxLength_ - start);
    if (offset <= 0) {
        ensureSlots(start + count);
        for (int i = 0; i < count; ++i)
            slot(start + i + offset) = slot(start + i);
        checkInvariants();
        return true;
    }

    const int grownCount = std::max(count_, start + count + offset);
    const int over = std::max(0, grownCount - maxLength_);
    if (over == 0) {
        ensureSlots(grownCount);
        for (int i = count - 1; i >= 0; --i)
            slot(start + i + offset) = slot(start + i);
        count_ = grownCount;
    } else if (over <= start) {
        // Dropping the oldest lines first keeps every write inside the ring,
        // where none can land on a line that is still to be moved.
        ensureSlots(maxLength_);
        startIndex_ = (startIndex_ + over) % slotCount();
        count_ -= over;
        const int shiftedStart = start - over;
        for (int i = count - 1; i >= 0; --i) {
            slot(shiftedStart + i + offset) = slot(shiftedStart + i);
        }
        count_ = maxLength_;
    } else {
        // The moved run itself overflows the ring: build the kept tail of the
        // shifted sequence aside.
        ensureSlots(maxLength_);
        std::vector<LinePtr> result(static_cast<std::size_t>(maxLength_));
        for (int k = over; k < grownCount; ++k) {
            const bool inRun = k >= start + offset && k < start + offset + count;
            result[k - over] = slot(inRun ? k - offset : k);
        }
        slots_ = std::move(result);
        startIndex_ = 0;
        count_ = maxLength_;
    }
    checkInvariants();
    return true;
}

bool CircularBufferLineList::shiftUpAndRecycle(int top, int bottom, PackedCell clearCell,
                                               bool isWrapped, BidiPresentationState bidiState) {
    if (top < 0) return dumpRecycleState(top, bottom, "top < 0");
    if (bottom < top) return dumpRecycleState(top, bottom, "bottom < top");
    if (bottom >= count_) return dumpRecycleState(top, bottom, "bottom >= count");

    line(top);  // an empty slot becomes a line first
    LinePtr recycled = std::move(slot(top));
    const int from = physical(top);
    const int to = physical(bottom);
    if (from <= to) {
        std::move(slots_.begin() + from + 1, slots_.begin() + to + 1, slots_.begin() + from);
    } else {
        for (int i = top; i < bottom; ++i)
            slot(i) = std::move(slot(i + 1));
    }
    slot(bottom) = std::move(recycled);
    if (slot(bottom)->recycle(clearCell, isWrapped, bidiState) && isLive && owner) {
        owner->adjustLinesWithImagesCount(-1);
    }
    checkInvariants();
    return true;
}

void CircularBufferLineList::checkInvariants() const {
#ifndef NDEBUG
    if (maxLength_ < 1) failCheck("maxLength below 1");
    if (slotCount() > maxLength_) failCheck("more slots than maxLength");
    if (count_ < 0 || count_ > slotCount()) failCheck("count outside 0 ... slot count");
    if (startIndex_ < 0 || startIndex_ >= std::max(slotCount(), 1)) {
        failCheck("startIndex outside the slots");
    }
#endif
}

}  // namespace tervix
