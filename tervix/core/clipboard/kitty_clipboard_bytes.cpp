/*
 * Manages the memory behind the clipboard byte buffer. The constructor from bytes and both copy
 * operations fill it through append, which asks reserveMore for room, copies the bytes in and then
 * advances the size. Each object is the sole owner of its malloc block: copies do not share it,
 * and moves take it and leave the source empty but usable.
 */
#include "tervix/core/clipboard/kitty_clipboard_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tervix {

KittyClipboardBytes::KittyClipboardBytes(std::span<const std::uint8_t> bytes) {
    append(bytes);
}

KittyClipboardBytes::~KittyClipboardBytes() {
    std::free(data_);
}

KittyClipboardBytes::KittyClipboardBytes(const KittyClipboardBytes& other) {
    append(other.span());
}

KittyClipboardBytes& KittyClipboardBytes::operator=(const KittyClipboardBytes& other) {
    if (this != &other) {
        size_ = 0;
        append(other.span());
    }
    return *this;
}

KittyClipboardBytes::KittyClipboardBytes(KittyClipboardBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

KittyClipboardBytes& KittyClipboardBytes::operator=(KittyClipboardBytes&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void KittyClipboardBytes::reserveMore(std::size_t extra) {
    if (capacity_ - size_ >= extra) return;
    const std::size_t wanted = std::max(size_ + extra, capacity_ * 2);
    // A new buffer given 10 bytes gets 64; 60 more need 70, so the capacity doubles to 128. If
    // realloc fails, the old block is still valid and owned, because data_ changes only after the
    // check.
    void* grown = std::realloc(data_, std::max<std::size_t>(wanted, 64));
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = std::max<std::size_t>(wanted, 64);
}

void KittyClipboardBytes::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    reserveMore(bytes.size());
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

bool operator==(const KittyClipboardBytes& a, const KittyClipboardBytes& b) {
    // Empty buffers may hold a null pointer, so memcmp is skipped at size 0.
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

}  // namespace tervix
