// A terminal's replay buffer: the newest bytes of its output stream, kept so
// that a client attaching late can redraw the screen, and the stream offset
// of their end.
//
// No lock of its own: each terminal holds its buffer behind its replay lock
// (daemon/terminals/pty.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pty {

// The newest output kept per terminal.
inline constexpr std::size_t kReplayCapacity = 0x40000;

struct Attached {
    std::string data;
    std::uint64_t end = 0;
    // The caller's `since` lay outside the kept bytes: `data` is all of them.
    bool gap = false;

    friend bool operator==(const Attached&, const Attached&) = default;
};

class ReplayBuffer {
  public:
    explicit ReplayBuffer(std::size_t capacity = kReplayCapacity) : capacity_(capacity) {}

    // Adds the bytes to the stream; only the newest `capacity` stay.
    void append(std::string_view bytes);

    // Offset just after the newest byte: all output ever appended.
    std::uint64_t end() const { return end_; }
    // Offset of the oldest byte kept.
    std::uint64_t start() const { return end_ - size_; }
    std::size_t size() const { return size_; }

    // The bytes from `since` to the end, or every kept byte with `gap` when
    // `since` is older than the oldest kept byte or beyond the end.
    Attached attach(std::uint64_t since) const;

  private:
    void copy_out(std::uint64_t from, std::string& out) const;

    std::size_t capacity_;
    // A ring, allocated on the first append: appending costs the bytes
    // copied, never a shift of what is kept.
    std::vector<char> ring_;
    std::size_t head_ = 0;  // index of the oldest kept byte
    std::size_t size_ = 0;
    std::uint64_t end_ = 0;
};

}  // namespace pty
