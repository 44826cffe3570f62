/*
 * Builds broadcast messages in one string each and turns them into the text receivers send. A
 * message's parts lie one after another in that string and are found by offset and size, so moving
 * the message does not invalidate them, as stored views could be. The string is taken from a
 * TextPool and handed back by the destructor; the pool is used from several threads and locks
 * itself.
 */
#include "daemon/terminals/broadcast_message.h"

#include <algorithm>
#include <charconv>

#include "support/base64.h"
#include "support/json/writer.h"

namespace pty {

// A need of 512 bytes or less looks among the short texts and then the chunks, 600 looks among the
// chunks, and 9000 is more than a chunk's room and gets a new text of that size.
std::string TextPool::take(std::size_t needed) {
    const std::size_t room = needed <= kShort ? kShort : kChunk;
    if (needed <= room) {
        std::lock_guard lock(mu_);
        // A short text may take a chunk's room when no short one is left:
        // small reads come in bursts too.
        for (auto* kept : {room == kShort ? &short_ : &chunk_, &chunk_}) {
            if (!kept->empty()) {
                std::string text = std::move(kept->back());
                kept->pop_back();
                return text;
            }
        }
    }
    // The lock is already released here, so allocating does not hold up other threads.
    std::string text;
    text.reserve(std::max(room, needed));
    return text;
}

void TextPool::give(std::string& text) {
    const std::size_t room = text.capacity();
    // Texts outside 512 bytes to twice a chunk are not kept: smaller ones would break the promise
    // of take(), larger ones would tie up memory.
    if (room < kShort || room > 2 * kChunk) return;
    text.clear();
    std::lock_guard lock(mu_);
    // Sorted by the room a text really has, not by what was asked for, so anything in chunk_ fits
    // a whole read.
    auto& kept = room >= kChunk ? chunk_ : short_;
    const std::size_t limit = room >= kChunk ? kKeptChunks : kKeptShort;
    if (kept.size() >= limit) return;
    if (kept.capacity() == 0) kept.reserve(limit);
    kept.push_back(std::move(text));
}

namespace {

MessageKind kind_of(const json::Value* type) {
    if (!type || !type->is_string()) return MessageKind::other;
    const std::string& name = type->as_string();
    if (name == "output") return MessageKind::output;
    if (name == "size") return MessageKind::size;
    if (name == "exited") return MessageKind::exited;
    if (name == "status") return MessageKind::status;
    if (name == "appearance") return MessageKind::appearance;
    return MessageKind::other;
}

const std::string* string_member(const json::Value& value, std::string_view name) {
    const json::Value* member = value.find(name);
    return member && member->is_string() ? &member->as_string() : nullptr;
}

}  // namespace

// Needs bytes to be no more than the storage's size, as the rest is taken for the terminal id:
// "hit1" with 2 bytes is the chunk "hi" of terminal "t1".
Message Message::output(std::string storage, std::size_t bytes, std::uint64_t end,
                        std::shared_ptr<TextPool> pool) {
    Message message(MessageKind::output, std::move(storage), std::move(pool));
    message.primary_size_ = bytes;
    message.terminal_at_ = bytes;
    message.terminal_size_ = message.storage_.size() - bytes;
    message.names_terminal_ = true;
    message.chunk_ = true;
    message.end_ = end;
    return message;
}

Message Message::from_value(const json::Value& value, std::shared_ptr<TextPool> pool) {
    const json::Value sorted = value.sorted();
    const MessageKind kind = kind_of(sorted.find("type"));
    // Taken before the pool pointer is moved into the message on the next line.
    std::string storage_text = pool->take(0);
    Message message(kind, std::move(storage_text), std::move(pool));
    std::string& storage = message.storage_;
    json::write(sorted, storage);
    message.primary_size_ = storage.size();
    if (kind == MessageKind::size && sorted.is_object()) {
        // The two forms its receivers send: "mine" false, then true.
        for (bool mine : {false, true}) {
            json::Value with_mine = sorted;
            with_mine.as_object().set("mine", mine);
            // The forms are measured one by one because their lengths differ: "false" is a byte
            // longer than "true".
            const std::size_t at = storage.size();
            json::write(std::move(with_mine).sorted(), storage);
            (mine ? message.mine_size_ : message.not_mine_size_) = storage.size() - at;
        }
    }
    message.terminal_at_ = storage.size();
    // An empty id still counts as naming a terminal, which is why a flag is kept beside the size.
    if (const std::string* terminal = string_member(sorted, "terminal")) {
        storage += *terminal;
        message.terminal_size_ = terminal->size();
        message.names_terminal_ = true;
    }
    if (const std::string* owner = string_member(sorted, "owner")) {
        storage += *owner;
        message.owner_size_ = owner->size();
        message.has_owner_ = true;
    }
    return message;
}

Message::~Message() {
    // A message that was moved from has no pool left, so its storage is given back once, by the
    // message that took it over.
    if (pool_) pool_->give(storage_);
}

std::optional<std::string_view> Message::owner() const {
    if (!has_owner_) return std::nullopt;
    return part(terminal_at_ + terminal_size_, owner_size_);
}

void Message::append_text(std::string& out, bool mine) const {
    if (kind_ == MessageKind::size) {
        const std::size_t not_mine_at = primary_size_;
        out.append(mine ? part(not_mine_at + not_mine_size_, mine_size_)
                        : part(not_mine_at, not_mine_size_));
        return;
    }
    if (!chunk_) {
        out.append(given_text());
        return;
    }
    // Written by hand in sorted key order, straight into the caller's buffer.
    const std::string_view chunk = bytes();
    out.append("{\"data\":\"");
    base64::encode_append(chunk, out);
    out.append("\",\"end\":");
    // A 64-bit number has at most 20 digits, so the conversion cannot run out of room and its
    // error code is not looked at.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, end_);
    out.append(digits, written.ptr);
    out.append(",\"terminal\":");
    json::write_string(terminal(), out);
    out.append(",\"type\":\"output\"}");
}

// A size message comes back as it was given, without the "mine" that append_text() would choose.
std::string Message::text() const {
    if (!chunk_) return std::string(given_text());
    std::string out;
    append_text(out);
    return out;
}

}  // namespace pty
