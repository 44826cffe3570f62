/*
 * Keeps the tail of an output stream in a ring and copies any still kept part of it back out in
 * order. Stream offsets only grow; `start()` is derived from the end and the kept size, so both
 * must be up to date before size marks are folded or a range is copied.
 */
#include "daemon/terminals/replay_buffer.h"

#include <algorithm>
#include <cstring>

namespace pty {

void ReplayBuffer::append(std::string_view bytes) {
    end_ += bytes.size();
    if (capacity_ == 0 || bytes.empty()) return;
    if (ring_.empty()) ring_.resize(capacity_);
    if (bytes.size() >= capacity_) {
        // Only the chunk's own tail survives.
        std::memcpy(ring_.data(), bytes.data() + bytes.size() - capacity_, capacity_);
        head_ = 0;
        size_ = capacity_;
        fold_marks();
        return;
    }
    // With capacity 8, head 2 and size 4, five bytes start at index 6: two fill the end and three
    // go to the front. The total of 9 is one too many, so the head moves to 3.
    std::size_t tail = (head_ + size_) % capacity_;
    std::size_t first = std::min(bytes.size(), capacity_ - tail);
    std::memcpy(ring_.data() + tail, bytes.data(), first);
    std::memcpy(ring_.data(), bytes.data() + first, bytes.size() - first);
    const std::size_t total = size_ + bytes.size();
    if (total > capacity_) {
        head_ = (head_ + (total - capacity_)) % capacity_;
        size_ = capacity_;
        fold_marks();
    } else {
        size_ = total;
    }
}

void ReplayBuffer::resized(std::uint16_t cols, std::uint16_t rows) {
    if (!marks_.empty() && marks_.back().cols == cols && marks_.back().rows == rows) return;
    // The second mark goes, not the first, which still gives the size at the oldest kept byte.
    if (marks_.size() >= kSizeMarkLimit) marks_.erase(marks_.begin() + 1);
    marks_.push_back(SizeMark{end_, cols, rows});
}

void ReplayBuffer::fold_marks() {
    // On the output path: erasing never allocates, and usually nothing is due.
    std::size_t folded = 0;
    // With marks at 0, 10 and 20 and the oldest byte at 15, only the mark at 0 goes: the one at 10
    // still applies there.
    while (folded + 1 < marks_.size() && marks_[folded + 1].at <= start())
        ++folded;
    if (folded != 0)
        marks_.erase(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(folded));
}

// `from` must lie between `start()` and the end, or the subtraction wraps; `attach` sees to that.
// The return on an empty range also keeps a zero capacity away from the modulo.
void ReplayBuffer::copy_out(std::uint64_t from, std::string& out) const {
    const std::size_t skip = static_cast<std::size_t>(from - start());
    const std::size_t count = size_ - skip;
    out.resize(count);
    if (count == 0) return;
    const std::size_t begin = (head_ + skip) % capacity_;
    const std::size_t first = std::min(count, capacity_ - begin);
    std::memcpy(out.data(), ring_.data() + begin, first);
    std::memcpy(out.data() + first, ring_.data(), count - first);
}

Attached ReplayBuffer::attach(std::uint64_t since) const {
    Attached result;
    result.end = end_;
    result.gap = since < start() || since > end_;
    const std::uint64_t from = result.gap ? start() : since;
    copy_out(from, result.data);
    if (marks_.empty()) return result;
    std::size_t first = 0;
    while (first + 1 < marks_.size() && marks_[first + 1].at <= from)
        ++first;
    result.sizes.reserve(marks_.size() - first);
    // The size in force is restated at `from`: marks at 0 and 50 with `from` 60 give the second
    // size, at 60.
    result.sizes.push_back(SizeMark{from, marks_[first].cols, marks_[first].rows});
    result.sizes.insert(result.sizes.end(), marks_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                        marks_.end());
    return result;
}

}  // namespace pty
