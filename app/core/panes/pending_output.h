// Output held for terminals that have no view yet: the newest 1 MiB of each,
// and a cap on all of them together so that hundreds of background panes
// cannot exhaust memory. Chunks are kept as they arrived, so appending copies
// each byte once and trimming never moves the bytes that stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace app {

class PendingOutput {
  public:
    static constexpr std::size_t kPerTerminal = 1u << 20;
    static constexpr std::size_t kEntriesBeforeEviction = 128;
    static constexpr std::size_t kTotal = 32u << 20;

    // Appends to the terminal's buffer, keeping its newest kPerTerminal bytes.
    // Beyond kEntriesBeforeEviction buffers, one buffer of a terminal that is
    // not in `known` goes (the least recently written); beyond kTotal bytes,
    // the least recently written buffers of other terminals go, known or not.
    void append(const std::string& terminal, std::string_view bytes,
                const std::set<std::string>& known);
    // The terminal's bytes, removed from the table; none when it had none.
    std::optional<std::string> take(const std::string& terminal);
    void erase(const std::string& terminal);
    void clear();

    std::size_t entries() const { return buffers_.size(); }
    std::size_t totalBytes() const { return total_; }
    bool contains(const std::string& terminal) const { return buffers_.count(terminal) != 0; }

  private:
    struct Buffer {
        std::deque<std::string> chunks;
        std::size_t skip = 0;  // bytes already dropped from the first chunk
        std::size_t size = 0;
        std::uint64_t written = 0;  // when it was last appended to
    };

    void trim(Buffer& buffer, std::size_t keep);
    // The least recently written buffer other than `except` that `eligible`
    // accepts.
    template <typename Eligible>
    std::map<std::string, Buffer>::iterator oldest(const std::string& except, Eligible eligible);
    void drop(std::map<std::string, Buffer>::iterator it);

    std::map<std::string, Buffer> buffers_;
    std::size_t total_ = 0;
    std::uint64_t clock_ = 0;
};

}  // namespace app
