/*
 * Computes SipHash over bytes in memory, with both public functions sharing one routine. The key
 * seeds a four-word state, the message is mixed in eight bytes at a time, and a last word carries
 * the leftover bytes and the length before the final rounds fold the state into 64 bits.
 */
#include "support/siphash.h"

#include <array>

namespace support {
namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

// n is at most 8. Assembling byte by byte makes the result independent of the host's byte order
// and alignment: 01 02 gives 0x0201, and n = 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

// SipHash-c-d of the eight bytes of `lead` (little-endian), if any,
// followed by `bytes`: a prefix of whole words needs no copy of the message.
std::uint64_t siphash_after(int c, int d, SipKey key, const std::uint64_t* lead,
                            std::string_view bytes) {
    State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
            key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::size_t whole = n - n % 8;
    auto absorb = [&](std::uint64_t m) {
        s.v3 ^= m;
        for (int i = 0; i < c; ++i)
            s.round();
        s.v0 ^= m;
    };
    if (lead) absorb(*lead);
    for (std::size_t i = 0; i < whole; i += 8)
        absorb(load_le(p + i, 8));
    // The lead word counts towards the length, so the hash equals that of the joined message. With
    // a lead and 13 bytes, the length is 21 and five bytes are left over; at most seven ever are,
    // which keeps the top byte free for the length.
    const std::size_t length = n + (lead ? 8 : 0);
    absorb(load_le(p + whole, n % 8) | (std::uint64_t{length & 0xff} << 56));
    s.v2 ^= 0xff;
    for (int i = 0; i < d; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t siphash(int c, int d, SipKey key, std::string_view bytes) {
    return siphash_after(c, d, key, nullptr, bytes);
}

std::string length_prefixed_hash_hex(std::string_view bytes) {
    // The bytes may be a whole executable: hashed in place, after their length.
    const std::uint64_t length = bytes.size();
    const std::uint64_t h = siphash_after(1, 3, SipKey{}, &length, bytes);
    static constexpr char digits[] = "0123456789abcdef";
    // The lowest four bits go to the last place, and leading zeros stay, so the text has 16 digits
    // for any hash.
    std::string out(16, '0');
    for (int i = 0; i < 16; ++i)
        out[static_cast<std::size_t>(15 - i)] = digits[(h >> (4 * i)) & 0xf];
    return out;
}

}  // namespace support
