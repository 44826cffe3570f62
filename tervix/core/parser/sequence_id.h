// One integer per escape, CSI or DCS sequence: the final byte with the
// intermediates and private markers that preceded it, so a dispatcher can
// `switch` over whole sequences (`case sequenceId("?", 'h'):`).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tervix {

// Bits 0-7 hold the final byte, bits 8-15, 16-23 and 24-30 the collected
// bytes in the order received, bit 31 marks that more were collected than
// fit. Collected bytes are always 0x20-0x3F, so seven bits hold the third.
using SequenceId = std::uint32_t;

// No sequence in use has more than two; a third leaves room for new ones.
inline constexpr int kMaxCollectedBytes = 3;
inline constexpr SequenceId kCollectOverflowBit = SequenceId{1} << 31;

constexpr SequenceId sequenceId(std::string_view collected, std::uint8_t finalByte) {
    SequenceId id = finalByte;
    int shift = 8;
    for (char c : collected) {
        if (shift > 24) return id | kCollectOverflowBit;
        id |= (static_cast<SequenceId>(static_cast<std::uint8_t>(c)) & 0x7F) << shift;
        shift += 8;
    }
    return id;
}

constexpr SequenceId sequenceId(std::uint8_t finalByte) {
    return finalByte;
}

constexpr std::uint8_t finalByte(SequenceId id) {
    return static_cast<std::uint8_t>(id & 0xFF);
}

constexpr bool collectOverflowed(SequenceId id) {
    return (id & kCollectOverflowBit) != 0;
}

// The collected bytes of an id (only the first kMaxCollectedBytes when it overflowed).
struct CollectedBytes {
    std::array<std::uint8_t, kMaxCollectedBytes> bytes{};
    std::uint8_t count = 0;

    std::span<const std::uint8_t> view() const& { return {bytes.data(), count}; }
    // A view of a temporary would dangle.
    std::span<const std::uint8_t> view() const&& = delete;
};

constexpr CollectedBytes collectedBytes(SequenceId id) {
    CollectedBytes out;
    for (int shift = 8; shift <= 24; shift += 8) {
        const auto b = static_cast<std::uint8_t>((id >> shift) & 0x7F);
        if (b == 0) break;
        out.bytes[out.count++] = b;
    }
    return out;
}

// The parser's bounded collector of intermediates and private markers.
class SequenceCollector {
  public:
    void add(std::uint8_t b) {
        if (count_ < kMaxCollectedBytes) {
            bits_ |= (static_cast<SequenceId>(b) & 0x7F) << (8 * (count_ + 1));
            ++count_;
        } else {
            bits_ |= kCollectOverflowBit;
        }
    }
    void reset() {
        bits_ = 0;
        count_ = 0;
    }
    SequenceId id(std::uint8_t finalByte) const { return bits_ | finalByte; }
    bool isEmpty() const { return count_ == 0; }

  private:
    SequenceId bits_ = 0;
    int count_ = 0;
};

}  // namespace tervix
