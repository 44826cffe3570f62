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
        return;
    }
    std::size_t tail = (head_ + size_) % capacity_;
    std::size_t first = std::min(bytes.size(), capacity_ - tail);
    std::memcpy(ring_.data() + tail, bytes.data(), first);
    std::memcpy(ring_.data(), bytes.data() + first, bytes.size() - first);
    const std::size_t total = size_ + bytes.size();
    if (total > capacity_) {
        head_ = (head_ + (total - capacity_)) % capacity_;
        size_ = capacity_;
    } else {
        size_ = total;
    }
}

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
    copy_out(result.gap ? start() : since, result.data);
    return result;
}

}  // namespace pty
