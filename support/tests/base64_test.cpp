#include "support/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace {

using base64::Padding;

std::string without_padding(std::string text) {
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

TEST(Base64, KnownEncodings) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64::encode(c.bytes), c.text);
        auto decoded = base64::decode(c.text);
        ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.message();
        EXPECT_EQ(*decoded, c.bytes);
    }
}

// Every length 0..64, every padding mode: the padded form reads back in the modes
// that allow padding, the unpadded form in those that allow none, and the other
// mode refuses whichever form differs.
TEST(Base64, RoundTripsAtEveryLength) {
    std::mt19937 random(7501);
    for (std::size_t size = 0; size <= 64; ++size) {
        std::string bytes(size, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random() & 0xFF);
        const std::string padded = base64::encode(bytes);
        const std::string bare = without_padding(padded);
        ASSERT_EQ(padded.size(), base64::encoded_size(size));
        const bool has_padding = padded != bare;

        for (auto mode : {Padding::Canonical, Padding::Either}) {
            auto back = base64::decode(padded, mode);
            ASSERT_TRUE(back.ok()) << size << ": " << back.message();
            EXPECT_EQ(*back, bytes);
        }
        for (auto mode : {Padding::None, Padding::Either}) {
            auto back = base64::decode(bare, mode);
            ASSERT_TRUE(back.ok()) << size << ": " << back.message();
            EXPECT_EQ(*back, bytes);
        }
        if (has_padding) {
            EXPECT_EQ(base64::decode(bare, Padding::Canonical).message(), "Invalid padding");
            EXPECT_EQ(base64::decode(padded, Padding::None).message(), "Invalid padding");
        }

        // Appending onto existing content keeps it and adds exactly the bytes.
        std::string out = "head";
        ASSERT_TRUE(base64::decode_append(padded, out).ok());
        EXPECT_EQ(out, "head" + bytes);
        std::string text = ">";
        base64::encode_append(bytes, text);
        EXPECT_EQ(text, ">" + padded);
    }
}

// Long inputs take the vector path where the processor has one; every length
// and start offset around its 24-byte steps must give what the plain
// definition of the encoding gives.
TEST(Base64, LongInputsMatchTheDefinition) {
    const auto reference = [](std::string_view bytes) {
        static constexpr char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
            std::uint32_t group = 0;
            for (std::size_t k = 0; k < 3; ++k)
                group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
            for (std::size_t k = 0; k < 4; ++k)
                text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
        return text;
    };
    std::mt19937 random(1969);
    std::string bytes(9000, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    // Every symbol value in every position of a group, as well as random bytes.
    for (std::size_t i = 0; i < 256; ++i)
        bytes[i] = static_cast<char>(i);
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t size = 0; size <= 200; ++size) {
            const std::string_view part(bytes.data() + offset, size);
            ASSERT_EQ(base64::encode(part), reference(part)) << offset << "+" << size;
        }
    }
    for (std::size_t size : {4096u, 8191u, 8192u, 8999u}) {
        const std::string_view part(bytes.data(), size);
        EXPECT_EQ(base64::encode(part), reference(part)) << size;
        auto back = base64::decode(base64::encode(part));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, part);
    }
}

TEST(Base64, ErrorTexts) {
    struct Case {
        std::string text;
        Padding mode;
        std::string error;
    };
    const Case cases[] = {
        // Bytes outside the alphabet, at their offsets.
        {"AA!A", Padding::Canonical, "Invalid symbol 33, offset 2."},
        {" AAA", Padding::Canonical, "Invalid symbol 32, offset 0."},
        {"AAAA\nAAA", Padding::Canonical, "Invalid symbol 10, offset 4."},
        {"AAAAAAA-", Padding::Canonical, "Invalid symbol 45, offset 7."},
        {"AA\xc3\xa9", Padding::Canonical, "Invalid symbol 195, offset 2."},
        {"QUJD_w==", Padding::Either, "Invalid symbol 95, offset 4."},
        {"AAAAAAAAAA!AAAAA", Padding::Canonical, "Invalid symbol 33, offset 10."},
        {"AAAAAAA\xff"
         "AAAA",
         Padding::Canonical, "Invalid symbol 255, offset 7."},
        // A stray last byte is named before an earlier fault.
        {"AAAA\n", Padding::Canonical, "Invalid symbol 10, offset 4."},
        {"A!AA\n", Padding::Canonical, "Invalid symbol 10, offset 4."},
        // Misplaced padding is an invalid symbol, at the first "=".
        {"AA==AAAA", Padding::Canonical, "Invalid symbol 61, offset 2."},
        {"A===", Padding::Canonical, "Invalid symbol 61, offset 1."},
        {"====", Padding::Either, "Invalid symbol 61, offset 0."},
        {"AA=A", Padding::Canonical, "Invalid symbol 61, offset 2."},
        {"AAAA=", Padding::Canonical, "Invalid symbol 61, offset 4."},
        {"AB===", Padding::Canonical, "Invalid symbol 61, offset 2."},
        {"AAAAA===", Padding::None, "Invalid symbol 61, offset 5."},
        // A last group of a single symbol.
        {"A", Padding::Canonical, "Invalid input length: 1"},
        {"AAAAA", Padding::Either, "Invalid input length: 5"},
        {"AAAAAAAAA", Padding::None, "Invalid input length: 9"},
        // Padding against the mode.
        {"QQ", Padding::Canonical, "Invalid padding"},
        {"QQ=", Padding::Canonical, "Invalid padding"},
        {"QUE", Padding::Canonical, "Invalid padding"},
        {"QQ==", Padding::None, "Invalid padding"},
        {"QUE=", Padding::None, "Invalid padding"},
        {"QQ=", Padding::Either, "Invalid padding"},
        {"QQ=", Padding::None, "Invalid padding"},
        // Padding is checked before the unused bits.
        {"QR", Padding::Canonical, "Invalid padding"},
        // Unused bits of the last symbol.
        {"QR==", Padding::Canonical, "Invalid last symbol 82, offset 1."},
        {"QR", Padding::None, "Invalid last symbol 82, offset 1."},
        {"QUF=", Padding::Canonical, "Invalid last symbol 70, offset 2."},
        {"AAAAQUF", Padding::Either, "Invalid last symbol 70, offset 6."},
    };
    for (const auto& c : cases) {
        auto decoded = base64::decode(c.text, c.mode);
        EXPECT_EQ(decoded.message(), c.error) << "input \"" << c.text << "\"";
    }
}

// Each byte string has exactly one accepted padded and one accepted bare
// encoding: over every last group of two or three symbols, a text decodes
// exactly when it is what the encoder writes for the bytes it decodes to.
TEST(Base64, OnlyCanonicalTailsDecode) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t accepted = 0;
    auto check = [&](const std::string& tail) {
        for (bool pad : {false, true}) {
            std::string text = "QUJD" + tail;
            if (pad) text.append(4 - tail.size(), '=');
            auto decoded = base64::decode(text, Padding::Either);
            if (decoded.ok()) {
                ++accepted;
                const std::string canonical = base64::encode(*decoded);
                EXPECT_EQ(pad ? canonical : without_padding(canonical), text);
            } else {
                EXPECT_EQ(decoded.message().rfind("Invalid last symbol ", 0), 0u) << text;
            }
        }
    };
    for (char a : alphabet)
        for (char b : alphabet) {
            check({a, b});
            for (char c : alphabet)
                check({a, b, c});
        }
    // 256 one-byte and 65536 two-byte tails, each padded and bare.
    EXPECT_EQ(accepted, 2u * (256 + 65536));
}

// Long texts take the decoder's vector path where the processor has one:
// every length and start around its 32-symbol steps reads back, and writes
// nothing past the exact capacity it asks for.
TEST(Base64, LongTextsReadBack) {
    std::mt19937 random(4648);
    std::string bytes(600, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    for (std::size_t offset = 0; offset < 3; ++offset) {
        for (std::size_t size = 0; size <= 400; ++size) {
            const std::string_view part(bytes.data() + offset, size);
            const std::string text = base64::encode(part);
            std::string out(base64::decoded_capacity(text.size()) + 8, '#');
            auto written = base64::decode_into(
                text, std::span<char>(out.data(), base64::decoded_capacity(text.size())));
            ASSERT_TRUE(written.ok()) << offset << "+" << size << ": " << written.message();
            ASSERT_EQ(out.substr(0, *written), part) << offset << "+" << size;
            EXPECT_EQ(out.substr(out.size() - 8), "########") << offset << "+" << size;
        }
    }
}

// A bad byte anywhere in a long text is reported as the plain decoder
// reports it: its value and its own offset, whichever step of the vector
// path it falls in, for bytes next to every alphabet range.
TEST(Base64, BadBytesInLongTextsKeepTheirOffsets) {
    std::mt19937 random(7);
    std::string bytes(300, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    const std::string text = base64::encode(bytes);  // 400 symbols, no padding
    const unsigned char bad[] = {'\0', ' ',  '*', ',', '-', '.',  ':',  ';',  '=',  '?', '@',
                                 '[',  '\\', '_', '`', '{', 0x7F, 0x80, 0xAB, 0xC3, 0xFF};
    for (unsigned char b : bad) {
        for (std::size_t at = 0; at + 5 < text.size(); ++at) {
            std::string broken = text;
            broken[at] = static_cast<char>(b);
            // A second bad byte further on must not be the one named.
            broken[text.size() - 5] = '!';
            EXPECT_EQ(base64::decode(broken).message(), "Invalid symbol " + std::to_string(b) +
                                                            ", offset " + std::to_string(at) + ".")
                << "byte " << int(b) << " at " << at;
        }
    }
}

TEST(Base64, DecodesIntoCallerBuffer) {
    char buffer[base64::decoded_capacity(8)];
    auto written = base64::decode_into("Zm9vYmE=", buffer);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(std::string(buffer, *written), "fooba");

    char small[2];
    EXPECT_FALSE(base64::decode_into("Zm9v", small).ok());

    std::string out = "kept";
    EXPECT_EQ(base64::decode_append("Zm9v!", out).message(), "Invalid symbol 33, offset 4.");
    EXPECT_EQ(out, "kept");
}

}  // namespace
