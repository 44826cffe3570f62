/*
 * Gathers the bytes of one OSC string across chunks and works out whether a 0x9C ends it or
 * belongs to a character. consumeRun splits a chunk into runs and passes them to append, which
 * picks the limit and either stores the bytes or marks the string as over it. text_ is both the
 * result and the context for the UTF-8 test, so bytes must be stored before a 0x9C behind them is
 * judged.
 */
#include "tervix/core/parser/osc_string_collector.h"

#include <algorithm>
#include <array>

#include "tervix/core/parser/byte_run_scanner.h"

namespace tervix {

// Walks back over at most three continuation bytes to the lead, then compares its length with what
// has arrived. After E2 9C, k is 1 and length 3, so 1 < 2 and a further 0x9C is data; after E2 9C
// 9C, k is 2 and the character is complete.
bool oscExpectsUTF8Continuation(std::span<const std::uint8_t> osc) {
    const std::size_t n = osc.size();
    std::size_t k = 0;
    while (k < 3 && k < n && (osc[n - 1 - k] & 0xC0) == 0x80)
        ++k;
    if (k == n || k == 3) return false;
    const std::uint8_t lead = osc[n - 1 - k];
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return false;
    }
    return k < length - 1;
}

void OscStringCollector::start() {
    release();
}

void OscStringCollector::release() {
    // clear() keeps the capacity, so only the swap with an empty vector gives the storage back.
    if (limitExceeded_ || text_.capacity() > kStorageThreshold) {
        std::vector<std::uint8_t>().swap(text_);
    } else {
        text_.clear();
    }
    limitExceeded_ = false;
    ignoredPrefixBytes_ = false;
}

// The prefix may arrive split over several calls, so it is compared across the stored and the new
// bytes. append needs the answer before storing anything, because it decides the limit.
bool OscStringCollector::beginsStrict(const std::uint8_t* tail, std::size_t n) const {
    const std::string_view prefix = rule_.prefix;
    if (prefix.empty() || text_.size() + n < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        const std::uint8_t b = k < text_.size() ? text_[k] : tail[k - text_.size()];
        if (b != static_cast<std::uint8_t>(prefix[k])) return false;
    }
    return true;
}

std::size_t OscStringCollector::limitFor(bool isStrict) const {
    return isStrict ? std::min(maximumBytes_, rule_.limit) : maximumBytes_;
}

void OscStringCollector::keepDroppedTail(std::span<const std::uint8_t> kept,
                                         const std::uint8_t* bytes, std::size_t n) {
    constexpr std::size_t tail = StrictOscStringRule::kKeptTail;
    std::array<std::uint8_t, tail> out{};
    const std::size_t fromNew = std::min(n, tail);
    // New bytes come first: with n = 3 and a tail of 4, one byte is taken from kept and three from
    // the new run.
    const std::size_t fromKept = std::min(kept.size(), tail - fromNew);
    std::copy(kept.end() - static_cast<std::ptrdiff_t>(fromKept), kept.end(), out.begin());
    std::copy(bytes + (n - fromNew), bytes + n,
              out.begin() + static_cast<std::ptrdiff_t>(fromKept));
    text_.assign(rule_.prefix.begin(), rule_.prefix.end());
    text_.insert(text_.end(), out.begin(),
                 out.begin() + static_cast<std::ptrdiff_t>(fromKept + fromNew));
}

void OscStringCollector::append(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    if (limitExceeded_) {
        // Only an over-limit strict string still tracks anything: its tail.
        if (strict()) {
            const std::size_t prefix = rule_.prefix.size();
            std::array<std::uint8_t, StrictOscStringRule::kKeptTail> copy{};
            // At most kKeptTail, since keepDroppedTail left no more than that behind the prefix.
            const std::size_t kept = text_.size() - prefix;
            std::copy(text_.begin() + static_cast<std::ptrdiff_t>(prefix), text_.end(),
                      copy.begin());
            keepDroppedTail({copy.data(), kept}, bytes, n);
        }
        return;
    }
    const bool isStrict = beginsStrict(bytes, n);
    const std::size_t limit = limitFor(isStrict);
    if (text_.size() + n <= limit) {
        text_.insert(text_.end(), bytes, bytes + n);
        return;
    }
    limitExceeded_ = true;
    if (isStrict) {
        const std::vector<std::uint8_t> whole = std::move(text_);
        keepDroppedTail(whole, bytes, n);
    } else if (limit > text_.size()) {
        text_.insert(text_.end(), bytes, bytes + (limit - text_.size()));
    }
}

void OscStringCollector::appendIgnored(std::uint8_t b) {
    // Strict strings keep their newlines; other strings lose C0 bytes, and
    // remember it so a prefix made up by the loss is not honoured.
    if (!strict()) {
        ignoredPrefixBytes_ = true;
        return;
    }
    append(&b, 1);
}

OscStringCollector::RunEnd OscStringCollector::consumeRun(std::span<const std::uint8_t> bytes,
                                                          std::size_t start) {
    const std::uint8_t* data = bytes.data();
    const std::size_t n = bytes.size();
    // An over-limit string other than a strict one only waits for its end.
    if (limitExceeded_ && !strict()) return {ByteRunScanner::firstC0(bytes, start), false};
    std::size_t a = start;
    for (;;) {
        const std::size_t p = ByteRunScanner::firstC0OrStringTerminator(bytes, a);
        // Done before data[p] is judged, so the UTF-8 test also works for a character split
        // between chunks.
        append(data + a, p - a);
        if (p == n || data[p] < 0x20) return {p, false};
        if (!limitExceeded_) {
            if (!oscExpectsUTF8Continuation(text_)) return {p, true};
            append(&data[p], 1);
            if (limitExceeded_ && !strict()) {
                return {ByteRunScanner::firstC0(bytes, p + 1), false};
            }
        } else if (strict()) {
            if (!oscExpectsUTF8Continuation(text_)) return {p, true};
            append(&data[p], 1);
        } else {
            // The append above went over the limit on a string that is not strict, so a 0x9C no
            // longer ends it and only a C0 byte stops the scan.
            return {ByteRunScanner::firstC0(bytes, p + 1), false};
        }
        a = p + 1;
    }
}

}  // namespace tervix
