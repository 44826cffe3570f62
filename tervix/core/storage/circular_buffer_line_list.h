// The ring of rows a buffer keeps: scrollback above, the screen below, in one
// sequence addressed by logical index (0 = the oldest line kept).
//
// A full ring scrolls by recycling its oldest line object in place as the new
// last line, so steady scrolling allocates nothing. Slots are created only as
// lines arrive (up to maxLength), and a line object only when a slot is first
// read, so a large scrollback costs nothing until it is used.
//
// Touched only under the terminal lock.
#pragma once

#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/storage/buffer_line_owner.h"
#include "tervix/core/storage/packed_cell.h"

namespace tervix {

class CircularBufferLineList {
  public:
    using LinePtr = std::shared_ptr<BufferLine>;

    // A ring always has room for at least one line.
    explicit CircularBufferLineList(int maxLength);

    // The buffer whose width, default bidi state, arena and reference new
    // lines take; not retained.
    BufferLineOwner* owner = nullptr;
    // False for a temporary ring, which skips arena adoption and image counting.
    bool isLive = false;

    int count() const { return count_; }
    // Raising the count exposes whatever the slots hold: lines left there
    // earlier, or empty slots, which read as blank lines.
    void setCount(int value);
    int maxLength() const { return maxLength_; }
    // Keeps the lines at logical 0 ..< min(count, value) in order.
    void setMaxLength(int value);
    int startIndex() const { return startIndex_; }
    // The storage array as it is, for debugging aids: its length (slots are
    // made as lines arrive, so it may be below maxLength) and the line in a
    // physical slot, null when the slot is empty or past the array.
    int storageLength() const { return slotCount(); }
    const BufferLine* storedLine(int slot) const {
        return slot >= 0 && slot < slotCount() ? slots_[slot].get() : nullptr;
    }
    bool isFull() const { return count_ == maxLength_; }

    // The line at a logical index (0 ..< maxLength); an empty slot is first
    // filled with a blank line of the owner's width.
    BufferLine& operator[](int index) { return *line(index); }
    const LinePtr& line(int index) {
        // Every print and every scroll reads a line here, nearly always one
        // that already exists: only an index past the slots or an empty
        // slot takes the out-of-line path that grows or fills.
        if (index >= 0 && index < slotCount()) {
            const LinePtr& stored = slots_[physicalInside(index)];
            if (stored) return stored;
        }
        return lineSlow(index);
    }
    // The line when it exists already, else null; never grows or fills, so
    // a caller that can give up stays free of calls.
    BufferLine* existingLine(int index) {
        if (index >= 0 && index < slotCount()) return slots_[physicalInside(index)].get();
        return nullptr;
    }
    // Every line object the slots hold, also those past the count that
    // raising it would expose; a line standing in two slots comes twice.
    template <typename Visit>
    void forEachStoredLine(Visit&& visit) {
        for (const LinePtr& stored : slots_)
            if (stored) visit(*stored);
    }
    // Stores a line; in a live ring it first joins the owner's arena.
    void set(int index, LinePtr line);

    // Appends; on a full ring the oldest line is dropped.
    void push(LinePtr line);
    void trimStart(int count);
    // Empties the ring and sets its capacity.
    void reset(int maxLength);
    // Scrolls a full ring by one: the oldest line object becomes the last
    // line, blank. Inline: every line of steadily scrolling output comes
    // through here.
    void recycle(PackedCell clearCell, bool isWrapped, BidiPresentationState bidiState) {
        if (count_ == 0 || count_ != maxLength_ || !slots_[startIndex_]) {
            recycleSlow(clearCell, isWrapped, bidiState);
            return;
        }
        BufferLine& oldest = *slots_[startIndex_];
        if (++startIndex_ == slotCount()) startIndex_ = 0;
        if (oldest.recycle(clearCell, isWrapped, bidiState) && isLive && owner) {
            owner->adjustLinesWithImagesCount(-1);
        }
    }

    // Removes deleteCount lines at start and inserts the items there; when the
    // result exceeds the capacity its oldest lines are dropped. `change` is
    // called with each logical index that receives a line (numbered before
    // the drop), in the order the rows are written.
    template <typename Change>
    void splice(int start, int deleteCount, std::span<const LinePtr> items, Change&& change) {
        using Target = std::remove_reference_t<Change>;
        spliceImpl(start, deleteCount, items,
                   const_cast<void*>(static_cast<const void*>(std::addressof(change))),
                   [](void* target, int index) { (*static_cast<Target*>(target))(index); });
    }
    void splice(int start, int deleteCount, std::span<const LinePtr> items) {
        spliceImpl(start, deleteCount, items, nullptr, nullptr);
    }

    // Moves the slots start ..< start + count by offset. A line copied this
    // way stands at both places until one is overwritten. Refused (false,
    // with a line on standard output) for a negative count or start, a start
    // at or past the count, and a move onto or before index 0.
    bool shiftElements(int start, int count, int offset);

    // Scrolls rows top ... bottom up by one, recycling the top line as the
    // new bottom line. Refused (false, with a line on standard output) for a
    // negative top, bottom < top, or bottom at or past the count.
    bool shiftUpAndRecycle(int top, int bottom, PackedCell clearCell, bool isWrapped,
                           BidiPresentationState bidiState);

  private:
    int slotCount() const { return static_cast<int>(slots_.size()); }
    int physical(int index) const {
        // An index inside the slots wraps at most once; the division is only
        // for the rare index past them, and stays off the per-line path.
        const int p = startIndex_ + index;
        if (p < slotCount()) return p;
        if (p < 2 * slotCount()) return p - slotCount();
        return p % slotCount();
    }
    // For 0 <= index < slotCount(): startIndex_ is inside the slots too
    // (checkInvariants), so the index wraps at most once.
    int physicalInside(int index) const {
        const int p = startIndex_ + index;
        return p < slotCount() ? p : p - slotCount();
    }
    LinePtr& slot(int index) { return slots_[physical(index)]; }
    // Grows the slot array (in logical order) so that index needed - 1 exists.
    void ensureSlots(int needed);
    const LinePtr& lineSlow(int index);
    void recycleSlow(PackedCell clearCell, bool isWrapped, BidiPresentationState bidiState);
    LinePtr makeBlankLine() const;
    void adopt(BufferLine& line) const;
    void spliceImpl(int start, int deleteCount, std::span<const LinePtr> items, void* target,
                    void (*change)(void*, int));
    void checkInvariants() const;

    std::vector<LinePtr> slots_;
    int startIndex_ = 0;
    int count_ = 0;
    int maxLength_ = 1;
};

}  // namespace tervix
