// Numeric parameters of CSI and DCS sequences: a fixed inline store the parser
// collects into, and the read-only view that command handlers read.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tervix {

inline constexpr int kMaxCsiParameters = 24;
inline constexpr int kMaxCsiParameterValue = 65535;

// A view of collected parameters, valid only during the dispatch call that
// received it. An omitted parameter reads as 0, like an explicit 0; handlers
// treat 0 as "the command's default" where it has one.
class CsiParameters {
  public:
    constexpr CsiParameters(const int* base, int count, std::uint64_t colonMask = 0)
        : base_(base), count_(count), colonMask_(colonMask) {}

    // No parameters at all; for commands reached without a CSI (DECSC, DECRC).
    static CsiParameters empty();

    int count() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    // Traps outside 0..<count: reading past the count is a handler bug.
    int operator[](int index) const {
        if (index < 0 || index >= count_) trap();
        return base_[index];
    }
    const int* begin() const { return base_; }
    const int* end() const { return base_ + count_; }

    // The parameter at `index` as a count: 1 where it is 0 or omitted.
    int atLeastOne(int index = 0) const {
        return index < count_ ? std::max(base_[index], 1) : 1;
    }

    // Parameters [from, to); traps unless 0 <= from <= to <= count.
    CsiParameters slice(int from, int to) const;

    // Bit i set: parameter i was followed by a colon, so parameter i + 1 is a
    // sub-parameter of it (SGR 38:2::r:g:b, 4:3).
    std::uint64_t colonMask() const { return colonMask_; }
    bool isFollowedByColon(int index) const {
        return index >= 0 && index < 64 && ((colonMask_ >> index) & 1) != 0;
    }

  private:
    [[noreturn]] static void trap();

    const int* base_;
    int count_;
    std::uint64_t colonMask_;
};

// The collector. Its resting state is one parameter of value 0. Values
// saturate at kMaxCsiParameterValue; a separator that would start a 25th
// parameter sets the limit flag instead, and the whole sequence is dropped.
struct CsiParameterStorage {
    std::array<int, kMaxCsiParameters> storage{};
    int count = 1;
    std::uint64_t colonMask = 0;
    bool limitExceeded = false;

    void reset() {
        count = 1;
        storage[0] = 0;
        colonMask = 0;
        limitExceeded = false;
    }

    // ';' or, inside CSI parameters, ':'.
    void separator(bool colon) {
        if (count >= kMaxCsiParameters || limitExceeded) {
            limitExceeded = true;
            return;
        }
        if (colon) colonMask |= std::uint64_t{1} << (count - 1);
        storage[count] = 0;
        ++count;
    }

    void digit(int d) {
        if (limitExceeded) return;
        int& v = storage[count - 1];
        v = v > kDigitBound[d] ? kMaxCsiParameterValue : v * 10 + d;
    }

    // Applies the run of ASCII digits starting at `from`; returns the index
    // of the first byte that is not a digit (or `end`). Inline: the parser
    // calls it for every number of every CSI sequence.
    std::size_t digits(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
        std::size_t i = from;
        if (limitExceeded) {
            while (i < end && static_cast<unsigned>(bytes[i]) - unsigned{'0'} < 10u)
                ++i;
            return i;
        }
        int v = storage[count - 1];
        for (; i < end; ++i) {
            const unsigned d = bytes[i] - unsigned{'0'};
            if (d >= 10) break;
            v = v > kDigitBound[d] ? kMaxCsiParameterValue : v * 10 + static_cast<int>(d);
        }
        storage[count - 1] = v;
        return i;
    }

    // The parameter bytes (digits, ';', ':') of a whole sequence at once,
    // starting over from the resting state; returns the index of the first
    // other byte. Returns `end` when the bytes run out or a 25th parameter
    // would start: the caller then leaves the sequence to the byte-at-a-time
    // path, which resets the store first.
    std::size_t collectRun(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
        int n = 0;  // parameters stored so far
        std::uint64_t colons = 0;
        std::size_t i = from;
        for (;;) {
            // One parameter. Most are one to three digits: with five bytes
            // left its first four digits and the byte after them read
            // without a bound check each, and cannot reach the maximum.
            int v = 0;
            unsigned d = 0;
            bool longer = true;
            if (end - i > 4) {
                longer = false;
                d = bytes[i] - unsigned{'0'};
                if (d < 10) {
                    v = static_cast<int>(d);
                    d = bytes[i + 1] - unsigned{'0'};
                    if (d < 10) {
                        v = v * 10 + static_cast<int>(d);
                        d = bytes[i + 2] - unsigned{'0'};
                        if (d < 10) {
                            v = v * 10 + static_cast<int>(d);
                            d = bytes[i + 3] - unsigned{'0'};
                            if (d < 10) {
                                v = v * 10 + static_cast<int>(d);
                                i += 4;
                                longer = true;
                            } else {
                                i += 3;
                            }
                        } else {
                            i += 2;
                        }
                    } else {
                        i += 1;
                    }
                }
            }
            if (longer) {
                for (;; ++i) {
                    if (i >= end) return end;
                    d = bytes[i] - unsigned{'0'};
                    if (d >= 10) break;
                    // v <= the maximum, so v * 10 + d cannot overflow an int.
                    v = std::min(v * 10 + static_cast<int>(d), kMaxCsiParameterValue);
                }
            }
            // d is the byte at i less '0': ':' is 10 and ';' is 11.
            if (d - 10u >= 2u) {
                storage[static_cast<std::size_t>(n)] = v;
                count = n + 1;
                colonMask = colons;
                limitExceeded = false;
                return i;
            }
            if (n + 1 >= kMaxCsiParameters) return end;
            // Colons are rare (4:3, 38:2::r:g:b): a branch costs less than
            // building the bit from the compare.
            if (d == 10) [[unlikely]]
                colons |= std::uint64_t{1} << n;
            storage[static_cast<std::size_t>(n)] = v;
            ++n;
            ++i;
        }
    }

    CsiParameters view() const { return {storage.data(), count, colonMask}; }

  private:
    // Above kDigitBound[d], v * 10 + d would pass the maximum.
    static constexpr std::array<int, 10> kDigitBound{
        (kMaxCsiParameterValue - 0) / 10, (kMaxCsiParameterValue - 1) / 10,
        (kMaxCsiParameterValue - 2) / 10, (kMaxCsiParameterValue - 3) / 10,
        (kMaxCsiParameterValue - 4) / 10, (kMaxCsiParameterValue - 5) / 10,
        (kMaxCsiParameterValue - 6) / 10, (kMaxCsiParameterValue - 7) / 10,
        (kMaxCsiParameterValue - 8) / 10, (kMaxCsiParameterValue - 9) / 10};
};

}  // namespace tervix
