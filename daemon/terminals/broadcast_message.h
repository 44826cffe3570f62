// One message of the terminal broadcast, with the facts that decide who gets
// it (kind, terminal, owner) as fields beside its text, so that connections
// route it without reading the text back.
//
// Most messages are a chunk of a terminal's output, kept as the raw bytes:
// each receiver writes the "output" message's text itself, so the Base64
// encoding runs on the receivers' threads instead of between two reads of
// the pane's reader. Every other message is a JSON object as compact text,
// keys ascending; a "size" message also carries its text with "mine" true,
// for the connection of its owner. Storage goes back to a pool when the last
// receiver lets the message go, so steady output allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/value.h"

namespace pty {

inline constexpr std::size_t kReadSize = 8192;

enum class MessageKind : std::uint8_t { output, size, exited, status, appearance, other };

// Message texts whose messages are gone, ready for reuse. Two sizes: short
// texts (events, echoed keystrokes) and texts with room for the output of a
// whole read, whatever the size of the chunk at hand, so that any released
// output text fits the next chunk and steady output allocates nothing, also
// while a receiver runs a thousand messages behind. Bounded in count (about
// 9 MiB at most), so one burst does not stay in memory.
class TextPool {
  public:
    // An empty text with room for at least `needed` bytes.
    std::string take(std::size_t needed);
    void give(std::string& text);

  private:
    static constexpr std::size_t kShort = 512;
    // A whole read and the terminal id.
    static constexpr std::size_t kChunk = kReadSize + 128;
    static constexpr std::size_t kKeptShort = 1024;
    static constexpr std::size_t kKeptChunks = 1024;

    std::mutex mu_;
    std::vector<std::string> short_;
    std::vector<std::string> chunk_;
};

class Message {
  public:
    // An output chunk; `storage` holds its `bytes` bytes and then the terminal id.
    static Message output(std::string storage, std::size_t bytes, std::uint64_t end,
                          std::shared_ptr<TextPool> pool);
    // Any other message: the value's compact text with sorted keys, its kind
    // from "type", its terminal and owner from the string members of those
    // names.
    static Message from_value(const json::Value& value, std::shared_ptr<TextPool> pool);

    Message(Message&&) noexcept = default;
    Message& operator=(Message&&) noexcept = default;
    ~Message();

    MessageKind kind() const { return kind_; }
    // An output chunk kept as raw bytes (an "output" message given as a
    // value is kept as its text).
    bool is_output() const { return chunk_; }
    // The terminal it concerns; empty when it names none.
    std::string_view terminal() const { return part(terminal_at_, terminal_size_); }
    bool names_terminal() const { return names_terminal_; }
    // Of a size message: the owning client, when it is a string.
    std::optional<std::string_view> owner() const;

    // Of an output message: the chunk and the stream offset just after it.
    std::string_view bytes() const { return part(0, primary_size_); }
    std::uint64_t end() const { return end_; }

    // Appends the message as its receivers send it on; a size message with
    // "mine" set as given:
    //   {"data":"aGk=","end":2,"terminal":"t1","type":"output"}
    //   {"cols":80,"mine":true,"owner":"client-1","rows":24,"terminal":"t1","type":"size"}
    void append_text(std::string& out, bool mine = false) const;
    // The message's text as it was sent.
    std::string text() const;
    // The text of a message that is not a chunk, as it was sent, without a copy.
    std::string_view given_text() const { return part(0, primary_size_); }

  private:
    Message(MessageKind kind, std::string storage, std::shared_ptr<TextPool> pool)
        : storage_(std::move(storage)), pool_(std::move(pool)), kind_(kind) {}
    std::string_view part(std::size_t at, std::size_t size) const {
        return std::string_view(storage_).substr(at, size);
    }

    // The primary part (the chunk, or the text as sent), then for a size
    // message its texts with "mine" false and true, then the terminal id,
    // then the owner.
    std::string storage_;
    std::shared_ptr<TextPool> pool_;
    std::size_t primary_size_ = 0;
    std::size_t not_mine_size_ = 0;
    std::size_t mine_size_ = 0;
    std::size_t terminal_at_ = 0;
    std::size_t terminal_size_ = 0;
    std::size_t owner_size_ = 0;
    std::uint64_t end_ = 0;
    MessageKind kind_ = MessageKind::other;
    bool chunk_ = false;
    bool names_terminal_ = false;
    bool has_owner_ = false;
};

}  // namespace pty
