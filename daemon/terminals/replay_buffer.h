// A terminal's replay buffer: the newest bytes of its output stream, kept so
// that a client attaching late can redraw the screen, the stream offset of
// their end, and the window sizes they were written at. A program that moves
// the cursor to absolute rows draws for the size it was given: its bytes
// only rebuild its screen when fed at that size, with each resize in its
// place in the stream.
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
// Resizes kept per terminal: a window dragged for a minute while output
// flows gives hundreds. Past it the oldest change within the kept bytes is
// forgotten (they replay at the size before it), so memory stays bounded.
inline constexpr std::size_t kSizeMarkLimit = 1024;

// From stream offset `at` on, output was written at cols x rows.
struct SizeMark {
    std::uint64_t at = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    friend bool operator==(const SizeMark&, const SizeMark&) = default;
};

struct Attached {
    std::string data;
    std::uint64_t end = 0;
    // The caller's `since` lay outside the kept bytes: `data` is all of them.
    bool gap = false;
    // The size the first byte of `data` was written at (its `at` is where
    // `data` starts), then every resize up to `end` in stream order; several
    // may share an offset. Empty when no size was ever recorded.
    std::vector<SizeMark> sizes;

    friend bool operator==(const Attached&, const Attached&) = default;
};

class ReplayBuffer {
  public:
    explicit ReplayBuffer(std::size_t capacity = kReplayCapacity) : capacity_(capacity) {}

    // Adds the bytes to the stream; only the newest `capacity` stay.
    void append(std::string_view bytes);
    // The program's window is cols x rows from the current end on. The same
    // size as the last one recorded is no change.
    void resized(std::uint16_t cols, std::uint16_t rows);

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
    // Marks before the oldest kept byte fold into the last of them.
    void fold_marks();

    std::size_t capacity_;
    // A ring, allocated on the first append: appending costs the bytes
    // copied, never a shift of what is kept.
    std::vector<char> ring_;
    std::size_t head_ = 0;  // index of the oldest kept byte
    std::size_t size_ = 0;
    std::uint64_t end_ = 0;
    // In stream order; the first one holds at or before the oldest kept byte.
    std::vector<SizeMark> marks_;
};

}  // namespace pty
