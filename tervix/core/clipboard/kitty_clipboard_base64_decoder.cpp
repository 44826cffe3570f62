/*
 * Turns base64 text that arrives in chunks into bytes under a size cap, and bytes back into base64
 * text. Input takes one of three routes: a bulk decoder for whole quartets, a table loop for four
 * plain symbols at a time, and a byte-wise path for padding, bad bytes and quartets split between
 * chunks. The accumulator, quartet count and padding count carry an open quartet from one append
 * to the next. The one-shot decode is a single append that must leave no quartet open.
 */
#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"

#include <array>

#include "support/base64.h"

namespace tervix {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time, so first use from two threads needs no guard.
constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    // Zero is the value of 'A', so bytes outside the alphabet need a negative mark.
    for (auto& entry : table)
        entry = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kTable = makeTable();

}  // namespace

// The limit covers everything in decoded, earlier chunks included, not just this chunk's output.
std::optional<KittyClipboardBase64Decoder::Failure> KittyClipboardBase64Decoder::append(
    std::span<const std::uint8_t> chunk, std::size_t remainingLimit) {
    if (chunk.empty()) return std::nullopt;
    // Must precede the subtraction, which is unsigned and would wrap to a huge budget.
    if (remainingLimit < decoded.size()) return Failure::overLimit;
    const std::size_t budget = remainingLimit - decoded.size();
    // Reserved once per chunk: three bytes per four symbols, plus a quartet
    // left open by the previous chunk; never more than the budget allows.
    decoded.reserveMore(std::min(chunk.size() / 4 * 3 + 3, budget));
    // Taken after the reserve, since growing may move the storage. Bytes written here lie past the
    // current size until setSize counts them.
    std::uint8_t* const base = decoded.data() + decoded.size();
    std::size_t written = 0;
    std::optional<Failure> failure;

    const std::uint8_t* in = chunk.data();
    const std::uint8_t* const end = in + chunk.size();
    // Whole quartets at a quartet boundary go through the project's own
    // decoder, which is vectorised; anything it refuses (a pad character
    // inside the chunk, a bad byte) is decoded below, byte by byte, for the
    // exact failure and the exact bytes kept.
    if (quartetCount == 0 && padding == 0) {
        const std::size_t whole = chunk.size() / 4 * 4;
        // For a 10-byte chunk, 8 bytes go to the bulk decoder if 6 output bytes fit, and the loop
        // takes the last 2. If they don't fit, the loop fills the budget to the exact byte.
        if (whole > 0 && whole / 4 * 3 <= budget) {
            const auto bulk =
                base64::decode_into(std::string_view(reinterpret_cast<const char*>(in), whole),
                                    std::span<char>(reinterpret_cast<char*>(base), whole / 4 * 3));
            if (bulk) {
                // Both positions advance only on success, so after a refusal the loop starts again
                // at the chunk's first byte.
                written = *bulk;
                in += whole;
            }
        }
    }
    while (in < end) {
        // Whole quartets of plain symbols, the common case.
        if (quartetCount == 0 && padding == 0) {
            while (end - in >= 4 && written + 3 <= budget) {
                const std::int32_t a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]],
                                   d = kTable[in[3]];
                // One negative entry makes the OR negative, so a single test covers all four
                // symbols. Nothing is consumed yet; the byte-wise path rereads them.
                if ((a | b | c | d) < 0) break;
                const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                                        (std::uint32_t(c) << 6) | std::uint32_t(d);
                base[written] = static_cast<std::uint8_t>(v >> 16);
                base[written + 1] = static_cast<std::uint8_t>(v >> 8);
                base[written + 2] = static_cast<std::uint8_t>(v);
                written += 3;
                in += 4;
            }
            if (in == end) break;
        }
        const std::uint8_t byte = *in++;
        if (byte == '=') {
            // A pad can only be the third or fourth character of a quartet, as one output byte
            // needs two symbols.
            if (quartetCount < 2) {
                failure = Failure::invalidEncoding;
                break;
            }
            ++padding;
            ++quartetCount;
            accumulator <<= 6;
            if (quartetCount < 4) continue;
            std::size_t produced = 0;
            std::uint8_t out[2];
            // Bits that padding leaves unused must be zero. "QQ==" gives 0x410000 and yields 0x41,
            // while "QR==" gives 0x411000 and is refused.
            if (padding == 2 && (accumulator & 0xF000) == 0) {
                out[0] = static_cast<std::uint8_t>(accumulator >> 16);
                produced = 1;
            } else if (padding == 1 && (accumulator & 0x00C0) == 0) {
                out[0] = static_cast<std::uint8_t>(accumulator >> 16);
                out[1] = static_cast<std::uint8_t>(accumulator >> 8);
                produced = 2;
            } else {
                failure = Failure::invalidEncoding;
                break;
            }
            accumulator = 0;
            quartetCount = 0;
            padding = 0;
            if (written + produced > budget) {
                // As much as the budget holds is kept, as a byte-wise
                // decoder would have kept it.
                for (std::size_t i = 0; written < budget; ++i)
                    base[written++] = out[i];
                failure = Failure::overLimit;
                break;
            }
            for (std::size_t i = 0; i < produced; ++i)
                base[written++] = out[i];
            continue;
        }
        const std::int8_t value = kTable[byte];
        // After a pad only another pad may complete the quartet, so "QQ=Q" fails here.
        if (padding != 0 || value < 0) {
            failure = Failure::invalidEncoding;
            break;
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        if (++quartetCount < 4) continue;
        const std::uint8_t out[3] = {static_cast<std::uint8_t>(accumulator >> 16),
                                     static_cast<std::uint8_t>(accumulator >> 8),
                                     static_cast<std::uint8_t>(accumulator)};
        accumulator = 0;
        quartetCount = 0;
        if (written + 3 > budget) {
            for (std::size_t i = 0; written < budget; ++i)
                base[written++] = out[i];
            failure = Failure::overLimit;
            break;
        }
        base[written] = out[0];
        base[written + 1] = out[1];
        base[written + 2] = out[2];
        written += 3;
    }
    // Runs on failure too, so the bytes decoded before the error are kept.
    decoded.setSize(decoded.size() + written);
    return failure;
}

std::optional<KittyClipboardBytes> KittyClipboardBase64Decoder::decode(
    std::span<const std::uint8_t> text, std::size_t maximumDecodedBytes) {
    KittyClipboardBase64Decoder decoder;
    // An open quartet means missing padding: "QQ" is refused, "QQ==" is accepted.
    if (decoder.append(text, maximumDecodedBytes) || decoder.quartetCount != 0) return std::nullopt;
    return std::move(decoder.decoded);
}

std::string KittyClipboardBase64Decoder::encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        // One leftover byte gives two symbols and "==", two give three and "=". The missing bytes
        // count as zero, which satisfies the unused-bit check in append.
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint32_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace tervix
