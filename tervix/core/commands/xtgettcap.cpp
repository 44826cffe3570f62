/*
 * Gathers the bytes of one capability request and answers it name by name. hook clears the state,
 * put appends chunks as they arrive, and unhook cuts the result at semicolons and passes each
 * piece to replyTo. Replies come from a prepared table, except for the terminal name, which is
 * built from the options at that moment. The buffer and the discard flag are the only state
 * carried between calls, and unhook resets both.
 */
#include "tervix/core/commands/xtgettcap.h"

#include <string_view>

#include "tervix/core/commands/capability_table.h"

namespace tervix {

void Terminal::XTGETTCAP::hook(SequenceId /*id*/, const CsiParameters& /*parameters*/) {
    data_.clear();
    isDiscarded_ = false;
}

void Terminal::XTGETTCAP::put(std::span<const std::uint8_t> data) {
    if (isDiscarded_) return;
    // The sum is checked before appending, so the buffer never grows past the limit, however the
    // request is split into chunks.
    if (data_.size() + data.size() > maximumRequestBytes) {
        isDiscarded_ = true;
        // Swapping with a temporary gives the memory back at once; clear() would keep the
        // capacity.
        std::vector<std::uint8_t>().swap(data_);
        return;
    }
    data_.insert(data_.end(), data.begin(), data.end());
}

void Terminal::XTGETTCAP::unhook() {
    std::vector<std::uint8_t> data;
    // The request is moved out first, so the handler is already empty when replies go out.
    data.swap(data_);
    const bool discarded = isDiscarded_;
    isDiscarded_ = false;
    if (discarded) return;

    // Empty pieces are kept (and answered with nothing), so "a;;b" is three.
    const std::span<const std::uint8_t> all(data);
    std::size_t start = 0;
    // i runs one past the last byte so that the final name, which has no semicolon after it, is
    // also answered.
    for (std::size_t i = 0; i <= all.size(); ++i) {
        if (i == all.size() || all[i] == ';') {
            replyTo(all.subspan(start, i - start));
            start = i + 1;
        }
    }
}

std::optional<std::string> Terminal::XTGETTCAP::normalizedKey(std::span<const std::uint8_t> name) {
    if (name.empty() || name.size() % 2 != 0) return std::nullopt;
    std::string key;
    key.reserve(name.size());
    for (const std::uint8_t b : name) {
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'F')) {
            key += static_cast<char>(b);
        } else if (b >= 'a' && b <= 'f') {
            // Table keys are upper case, so "544e" and "544E" must give the same key.
            key += static_cast<char>(b - 'a' + 'A');
        } else {
            return std::nullopt;
        }
    }
    return key;
}

void Terminal::XTGETTCAP::replyTo(std::span<const std::uint8_t> name) {
    const auto key = normalizedKey(name);
    if (!key) return;
    if (*key == "544E") return replyWithTerminalName();  // TN
    const auto& replies = TervixTerminfo::xtgettcapReplies();
    const auto found = replies.find(*key);
    if (found == replies.end()) return;
    // The stored replies are always 7-bit, whatever S8C1T says.
    const std::string& reply = found->second;
    send({reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()});
}

void Terminal::XTGETTCAP::replyWithTerminalName() {
    const std::string& name = terminal_.options().termName;
    if (name.empty() || name.size() > maximumTerminalNameBytes) return;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string reply = "\x1bP1+r544E=";
    for (const char c : name) {
        // The cast keeps bytes of 0x80 and above from becoming negative indexes. 'x' (0x78) adds
        // "78".
        const auto b = static_cast<std::uint8_t>(c);
        reply += digits[b >> 4];
        reply += digits[b & 0xF];
    }
    reply += "\x1b\\";
    send({reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()});
}

void Terminal::XTGETTCAP::send(std::span<const std::uint8_t> bytes) {
    // With no delegate the reply is dropped.
    if (auto delegate = terminal_.delegate()) delegate->send(terminal_, bytes);
}

}  // namespace tervix
