#include "support/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

// Two symbols per 12 bits of input: half the lookups of one per symbol.
constexpr std::array<std::array<char, 2>, 4096> make_pairs() {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < 4096; ++i)
        pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 0x3F]};
    return pairs;
}
constexpr auto kPairs = make_pairs();

// A symbol's six bits already shifted to their place in a group of four;
// anything outside the alphabet sets a bit above the group's 24, so one test
// checks all four symbols of a group.
constexpr std::uint32_t kBad = 0x1000000;
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t b = 0; b < 256; ++b)
        table[b] = kTable[b] == kInvalid ? kBad : std::uint32_t{kTable[b]} << shift;
    return table;
}
constexpr auto kShift18 = make_shifted(18);
constexpr auto kShift12 = make_shifted(12);
constexpr auto kShift6 = make_shifted(6);
constexpr auto kShift0 = make_shifted(0);

std::uint8_t byte_at(std::string_view text, std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
}

Error invalid_symbol(std::uint8_t byte, std::size_t offset) {
    return fail("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) +
                ".");
}

Error invalid_last_symbol(std::uint8_t byte, std::size_t offset) {
    return fail("Invalid last symbol " + std::to_string(byte) + ", offset " +
                std::to_string(offset) + ".");
}

// A group of four symbols as its 24 bits, or kBad or more when one of them
// is outside the alphabet.
std::uint32_t group(std::string_view text, std::size_t i) {
    return kShift18[byte_at(text, i)] | kShift12[byte_at(text, i + 1)] |
           kShift6[byte_at(text, i + 2)] | kShift0[byte_at(text, i + 3)];
}

}  // namespace

namespace {

// The portable encoder: everything the vector one leaves, or all of it.
void encode_scalar(const char* src, std::size_t size, char* dst) {
    const std::string_view bytes(src, size);
    std::size_t i = 0;
    // Six bytes at a time out of one big-endian load of eight.
    for (; i + 8 <= bytes.size(); i += 6) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        std::memcpy(dst, kPairs[w >> 52].data(), 2);
        std::memcpy(dst + 2, kPairs[(w >> 40) & 0xFFF].data(), 2);
        std::memcpy(dst + 4, kPairs[(w >> 28) & 0xFFF].data(), 2);
        std::memcpy(dst + 6, kPairs[(w >> 16) & 0xFFF].data(), 2);
        dst += 8;
    }
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t{byte_at(bytes, i)} << 16 |
                                std::uint32_t{byte_at(bytes, i + 1)} << 8 | byte_at(bytes, i + 2);
        std::memcpy(dst, kPairs[n >> 12].data(), 2);
        std::memcpy(dst + 2, kPairs[n & 0xFFF].data(), 2);
        dst += 4;
    }
    const std::size_t left = bytes.size() - i;
    if (left == 0) return;
    std::uint32_t n = std::uint32_t{byte_at(bytes, i)} << 16;
    if (left == 2) n |= std::uint32_t{byte_at(bytes, i + 1)} << 8;
    *dst++ = kAlphabet[n >> 18];
    *dst++ = kAlphabet[(n >> 12) & 0x3F];
    *dst++ = left == 2 ? kAlphabet[(n >> 6) & 0x3F] : kPad;
    *dst++ = kPad;
}

#if defined(__x86_64__)
// Output chunks are encoded on the connections' threads, once per client:
// with AVX2 that costs about as much as copying the text would. Each 128-bit
// lane takes 12 bytes and yields 16 symbols; the bytes are spread so that
// every 32-bit word holds one group of three, the four 6-bit fields are moved
// to a byte each by two multiplies, and each field becomes its symbol by
// adding the offset of its alphabet range (A-Z, a-z, 0-9, "+", "/").
__attribute__((target("avx2"))) std::size_t encode_avx2(const char* src, std::size_t size,
                                                        char* dst) {
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                         65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    std::size_t done = 0;
    // Each lane loads 16 bytes for its 12, so the last 4 loaded must exist.
    for (; done + 28 <= size; done += 24) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 12));
        const __m256i in = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
        const __m256i a = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                             _mm256_set1_epi32(0x04000040));
        const __m256i b = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                             _mm256_set1_epi32(0x01000010));
        const __m256i fields = _mm256_or_si256(a, b);
        // 0 for A-Z, 1 for a-z, 2..11 for the digits, 12 for "+", 13 for "/".
        __m256i range = _mm256_subs_epu8(fields, _mm256_set1_epi8(51));
        range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(fields, _mm256_set1_epi8(25)));
        const __m256i symbols = _mm256_add_epi8(fields, _mm256_shuffle_epi8(offsets, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + done / 3 * 4), symbols);
    }
    return done;
}

// Clients decode every output message, so the decoder gets a vector path
// too: 32 symbols a step, checked by two nibble lookups that flag any byte
// outside the alphabet ("=" included), turned into their values by one
// offset per alphabet range, and packed from four 6-bit values to three
// bytes by two multiplies. A step that finds a bad byte stops the loop, and
// the plain decoder goes on from that group, so errors name the same
// symbol and offset as without the vector path. Each step stores 32 bytes
// for its 24, so it runs only while three more groups follow.
__attribute__((target("avx2"))) std::size_t decode_avx2(const char* src, std::size_t size,
                                                        char* dst) {
    const __m256i lut_lo =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // Added to a symbol by its high nibble ("/" on its own): the value.
    const __m256i lut_roll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::size_t done = 0;
    for (; done + 44 <= size; done += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + done));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
        const __m256i lo = _mm256_and_si256(in, nibble);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lut_lo, lo), _mm256_shuffle_epi8(lut_hi, hi)))
            break;
        const __m256i slash = _mm256_cmpeq_epi8(in, _mm256_set1_epi8('/'));
        const __m256i values =
            _mm256_add_epi8(in, _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(slash, hi)));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + done / 4 * 3), bytes);
    }
    return done;
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

void encode_append(std::string_view bytes, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + encoded_size(bytes.size()));
    char* dst = out.data() + start;
    std::size_t done = 0;
#if defined(__x86_64__)
    if (bytes.size() >= 28 && has_avx2()) done = encode_avx2(bytes.data(), bytes.size(), dst);
#endif
    encode_scalar(bytes.data() + done, bytes.size() - done, dst + done / 3 * 4);
}

std::string encode(std::string_view bytes) {
    std::string out;
    encode_append(bytes, out);
    return out;
}

Result<std::size_t> decode_into(std::string_view text, std::span<char> out, Padding padding) {
    if (out.size() < decoded_capacity(text.size())) return fail("Output buffer too small");
    const std::size_t length = text.size();
    const std::size_t rem = length % 4;

    // A stray byte at the very end (typically a newline) is a likelier fault
    // than the short last group it produces, so it is named first.
    if (rem == 1) {
        const std::uint8_t last = byte_at(text, length - 1);
        if (last != kPad && kTable[last] == kInvalid) return invalid_symbol(last, length - 1);
    }

    // Every complete group except the last holds four symbols and no padding;
    // the last group (complete or not) is checked on its own below.
    std::size_t body = length - rem;
    if (rem == 0 && body >= 4) body -= 4;

    char* dst = out.data();
    std::size_t i = 0;
#if defined(__x86_64__)
    if (body >= 44 && has_avx2()) {
        i = decode_avx2(text.data(), body, dst);
        dst += i / 4 * 3;
    }
#endif
    // Two groups at a time, written as one store of eight bytes: while a
    // further group follows, its three bytes take the two surplus ones.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 < body; i += 8) {
            const std::uint64_t a = group(text, i), b = group(text, i + 4);
            if ((a | b) >= kBad) break;
            const std::uint64_t both = __builtin_bswap64((a << 24 | b) << 16);
            std::memcpy(dst, &both, 8);
            dst += 6;
        }
    }
    for (; i < body; i += 4) {
        const std::uint32_t quick = group(text, i);
        if (quick < kBad) {
            dst[0] = static_cast<char>(quick >> 16);
            dst[1] = static_cast<char>(quick >> 8);
            dst[2] = static_cast<char>(quick);
            dst += 3;
            continue;
        }
        // A bad symbol in this group: found one by one, for its offset.
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t b = byte_at(text, i + k);
            const std::uint8_t v = kTable[b];
            if (v == kInvalid) return invalid_symbol(b, i + k);
            n = n << 6 | v;
        }
        *dst++ = static_cast<char>(n >> 16);
        *dst++ = static_cast<char>(n >> 8);
        *dst++ = static_cast<char>(n);
    }

    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    std::uint8_t last_symbol = 0;
    std::array<std::uint8_t, 4> values{};
    for (std::size_t i = body; i < length; ++i) {
        const std::uint8_t b = byte_at(text, i);
        if (b == kPad) {
            // Padding may only follow at least two symbols of the group.
            if (i - body < 2) return invalid_symbol(b, i);
            if (pads == 0) first_pad = i;
            ++pads;
            continue;
        }
        if (pads > 0) return invalid_symbol(kPad, first_pad);
        const std::uint8_t v = kTable[b];
        if (v == kInvalid) return invalid_symbol(b, i);
        last_symbol = b;
        values[symbols++] = v;
    }

    if (length > 0 && symbols < 2) return fail("Invalid input length: " + std::to_string(length));

    const bool canonical = (symbols + pads) % 4 == 0;
    switch (padding) {
        case Padding::Canonical:
            if (!canonical) return fail("Invalid padding");
            break;
        case Padding::None:
            if (pads > 0) return fail("Invalid padding");
            break;
        case Padding::Either:
            if (pads > 0 && !canonical) return fail("Invalid padding");
            break;
    }

    const std::uint32_t n = std::uint32_t{values[0]} << 18 | std::uint32_t{values[1]} << 12 |
                            std::uint32_t{values[2]} << 6 | values[3];
    const std::size_t bytes = symbols * 6 / 8;
    // Bits of the last symbol that no output byte takes must be zero, so that
    // every byte string has exactly one accepted encoding.
    const std::uint32_t unused = bytes == 3 ? 0 : (0xFFFFFFu >> (bytes * 8));
    if ((n & unused) != 0) return invalid_last_symbol(last_symbol, body + symbols - 1);
    for (std::size_t k = 0; k < bytes; ++k)
        *dst++ = static_cast<char>(n >> (16 - 8 * k));
    return static_cast<std::size_t>(dst - out.data());
}

Result<void> decode_append(std::string_view text, std::string& out, Padding padding) {
    const std::size_t start = out.size();
    out.resize(start + decoded_capacity(text.size()));
    auto written =
        decode_into(text, std::span<char>(out.data() + start, out.size() - start), padding);
    if (!written) {
        out.resize(start);
        return written.error();
    }
    out.resize(start + *written);
    return {};
}

Result<std::string> decode(std::string_view text, Padding padding) {
    std::string out;
    auto done = decode_append(text, out, padding);
    if (!done) return done.error();
    return out;
}

}  // namespace base64
