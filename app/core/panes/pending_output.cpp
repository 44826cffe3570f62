/*
 * Holds output bytes for each terminal as a queue of chunks until take joins them into one string
 * and removes the entry. append adds a chunk, trims that buffer from the front, then evicts whole
 * buffers of other terminals to meet the shared limits. total_ is the sum of the buffers' sizes,
 * so whatever changes a buffer's size must change total_ with it.
 */
#include "app/core/panes/pending_output.h"

namespace app {

void PendingOutput::append(const std::string& terminal, std::string_view bytes,
                           const std::set<std::string>& known) {
    Buffer& buffer = buffers_[terminal];
    // An empty append still creates the entry and makes it the newest, so a later take gives an
    // empty string, not none.
    buffer.written = ++clock_;
    if (!bytes.empty()) {
        // An oversized piece is cut before it is copied: of 1,048,586 bytes the first 10 are left
        // out.
        buffer.chunks.emplace_back(bytes.size() > kPerTerminal ? bytes.substr(bytes.size() - kPerTerminal)
                                                               : bytes);
        buffer.size += buffer.chunks.back().size();
        total_ += buffer.chunks.back().size();
    }
    trim(buffer, kPerTerminal);

    if (buffers_.size() > kEntriesBeforeEviction) {
        auto victim = oldest(terminal, [&](const std::string& id) { return known.count(id) == 0; });
        if (victim != buffers_.end()) drop(victim);
    }
    while (total_ > kTotal) {
        auto victim = oldest(terminal, [](const std::string&) { return true; });
        if (victim == buffers_.end()) break;
        drop(victim);
    }
}

std::optional<std::string> PendingOutput::take(const std::string& terminal) {
    auto it = buffers_.find(terminal);
    if (it == buffers_.end()) return std::nullopt;
    std::string out;
    out.reserve(it->second.size);
    bool first = true;
    for (const std::string& chunk : it->second.chunks) {
        out.append(chunk, first ? it->second.skip : 0);
        first = false;
    }
    drop(it);
    return out;
}

void PendingOutput::erase(const std::string& terminal) {
    auto it = buffers_.find(terminal);
    if (it != buffers_.end()) drop(it);
}

void PendingOutput::clear() {
    buffers_.clear();
    total_ = 0;
}

void PendingOutput::trim(Buffer& buffer, std::size_t keep) {
    while (buffer.size > keep) {
        const std::size_t excess = buffer.size - keep;
        // With two chunks of 600,000 bytes the excess is 151,424, less than the first chunk holds,
        // so skip grows by that much and no bytes move.
        const std::size_t firstLeft = buffer.chunks.front().size() - buffer.skip;
        if (firstLeft <= excess) {
            buffer.chunks.pop_front();
            buffer.skip = 0;
            buffer.size -= firstLeft;
            total_ -= firstLeft;
        } else {
            buffer.skip += excess;
            buffer.size -= excess;
            total_ -= excess;
        }
    }
}

template <typename Eligible>
std::map<std::string, PendingOutput::Buffer>::iterator PendingOutput::oldest(
    const std::string& except, Eligible eligible) {
    auto best = buffers_.end();
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
        if (it->first == except || !eligible(it->first)) continue;
        if (best == buffers_.end() || it->second.written < best->second.written) best = it;
    }
    return best;
}

void PendingOutput::drop(std::map<std::string, Buffer>::iterator it) {
    // The size is read first because erasing destroys the buffer.
    total_ -= it->second.size;
    buffers_.erase(it);
}

}  // namespace app
