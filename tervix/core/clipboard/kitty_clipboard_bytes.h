// A growable byte buffer for clipboard contents. It grows with realloc, so
// that the kernel can move a large buffer's pages instead of copying them:
// a 64 MiB write then never holds its bytes twice while it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace tervix {

class KittyClipboardBytes {
  public:
    KittyClipboardBytes() = default;
    explicit KittyClipboardBytes(std::span<const std::uint8_t> bytes);
    KittyClipboardBytes(std::initializer_list<std::uint8_t> bytes)
        : KittyClipboardBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}
    explicit KittyClipboardBytes(std::string_view text)
        : KittyClipboardBytes(std::span<const std::uint8_t>(
              reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {}
    ~KittyClipboardBytes();
    KittyClipboardBytes(const KittyClipboardBytes& other);
    KittyClipboardBytes& operator=(const KittyClipboardBytes& other);
    KittyClipboardBytes(KittyClipboardBytes&& other) noexcept;
    KittyClipboardBytes& operator=(KittyClipboardBytes&& other) noexcept;

    const std::uint8_t* data() const { return data_; }
    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }
    operator std::span<const std::uint8_t>() const { return span(); }
    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }

    // Room for `extra` more bytes past the end; growth at least doubles.
    void reserveMore(std::size_t extra);
    // Sets the size within the capacity (bytes written through data()).
    void setSize(std::size_t size) { size_ = size; }
    void append(std::span<const std::uint8_t> bytes);
    void clear() { size_ = 0; }

    friend bool operator==(const KittyClipboardBytes& a, const KittyClipboardBytes& b);

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tervix
