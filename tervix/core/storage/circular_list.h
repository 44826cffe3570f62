// A bounded ring of plain values with the same layout as the line ring: a
// logical index counts from the oldest value, and a full ring drops its
// oldest value when another is pushed. The buffer's reflow keeps integers in
// one as a temporary.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tervix {

template <typename T>
class CircularList {
  public:
    // makeEmpty produces the value of a slot read before it was written;
    // without it such a slot reads as T().
    explicit CircularList(int maxLength, std::function<T()> makeEmpty = nullptr)
        : maxLength_(std::max(maxLength, 1)), makeEmpty_(std::move(makeEmpty)) {}

    int count() const { return count_; }
    void setCount(int value) {
        value = std::clamp(value, 0, maxLength_);
        ensureSlots(value);
        count_ = value;
    }
    int maxLength() const { return maxLength_; }
    void setMaxLength(int value) {
        value = std::max(value, 1);
        if (value == maxLength_) return;
        relayout(std::min(slotCount(), value));
        maxLength_ = value;
        count_ = std::min(count_, value);
    }
    int startIndex() const { return startIndex_; }
    bool isFull() const { return count_ == maxLength_; }

    // The value at a logical index (0 ..< maxLength).
    T& operator[](int index) {
        index = std::clamp(index, 0, maxLength_ - 1);
        ensureSlots(index + 1);
        auto& stored = slot(index);
        if (!stored) stored.emplace(makeEmpty_ ? makeEmpty_() : T());
        return *stored;
    }
    void set(int index, T value) {
        index = std::clamp(index, 0, maxLength_ - 1);
        ensureSlots(index + 1);
        slot(index) = std::move(value);
    }

    void push(T value) {
        if (count_ < maxLength_) {
            ensureSlots(count_ + 1);
            slot(count_) = std::move(value);
            ++count_;
        } else {
            array_[startIndex_] = std::move(value);
            startIndex_ = (startIndex_ + 1) % slotCount();
        }
    }

    // Removes and returns the last value; nothing when the list is empty.
    std::optional<T> pop() {
        if (count_ == 0) return std::nullopt;
        --count_;
        auto value = std::move(slot(count_));
        slot(count_).reset();
        return value;
    }

    void trimStart(int n) {
        const int dropped = std::clamp(n, 0, count_);
        if (dropped == 0) return;
        startIndex_ = (startIndex_ + dropped) % slotCount();
        count_ -= dropped;
    }

  private:
    int slotCount() const { return static_cast<int>(array_.size()); }
    std::optional<T>& slot(int index) { return array_[(startIndex_ + index) % slotCount()]; }

    void relayout(int size) {
        std::vector<std::optional<T>> array(static_cast<std::size_t>(size));
        for (int i = 0; i < std::min(size, slotCount()); ++i)
            array[i] = std::move(slot(i));
        array_ = std::move(array);
        startIndex_ = 0;
    }
    void ensureSlots(int needed) {
        needed = std::min(needed, maxLength_);
        if (needed <= slotCount()) return;
        relayout(std::min(maxLength_, std::max({needed, slotCount() * 2, 32})));
    }

    std::vector<std::optional<T>> array_;
    int startIndex_ = 0;
    int count_ = 0;
    int maxLength_ = 1;
    std::function<T()> makeEmpty_;
};

}  // namespace tervix
