// SipHash with a caller's 128-bit key and a choice of rounds.
//
// The hosts hash and the build id are SipHash-1-3 with an all-zero key over
// the 8-byte little-endian length of the bytes followed by the bytes, written
// as 16 lowercase hexadecimal digits: other hosts' daemons compare these texts,
// so the form is fixed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-c-d of `bytes`.
std::uint64_t siphash(int compression_rounds, int finalization_rounds, SipKey key,
                      std::string_view bytes);

// The 16-digit text of SipHash-1-3 (zero key) over the length-prefixed bytes.
std::string length_prefixed_hash_hex(std::string_view bytes);

}  // namespace support
