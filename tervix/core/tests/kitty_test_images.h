// Images for the kitty graphics tests, made at test time: PNG files of any
// colour type, depth and interlacing (with zlib), zlib streams, Base64 text
// and APC G commands.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/base64.h"

namespace tervix::testing_support {

using Bytes = std::vector<std::uint8_t>;

inline std::string asText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

inline std::string b64(const Bytes& b) {
    return base64::encode(asText(b));
}

inline std::string b64(const std::string& s) {
    return base64::encode(s);
}

inline Bytes zlibCompress(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

inline void put32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void pngChunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// scanlines: the filtered image data (each row led by its filter byte), in
// pass order when interlaced.
inline Bytes makePng(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                     std::uint8_t colourType, const Bytes& scanlines, bool interlaced = false,
                     const Bytes& palette = {}, const Bytes& transparency = {}) {
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, static_cast<std::uint8_t>(interlaced)});
    pngChunk(out, "IHDR", ihdr);
    if (!palette.empty()) pngChunk(out, "PLTE", palette);
    if (!transparency.empty()) pngChunk(out, "tRNS", transparency);
    pngChunk(out, "IDAT", zlibCompress(scanlines));
    pngChunk(out, "IEND", {});
    return out;
}

// A width x height RGBA PNG of one colour.
inline Bytes solidPng(std::uint32_t width, std::uint32_t height, Bytes rgba) {
    Bytes lines;
    for (std::uint32_t y = 0; y < height; ++y) {
        lines.push_back(0);
        for (std::uint32_t x = 0; x < width; ++x)
            lines.insert(lines.end(), rgba.begin(), rgba.end());
    }
    return makePng(width, height, 8, 6, lines);
}

inline std::string apc(const std::string& control, const std::string& payload = {}) {
    return "\x1b_G" + control + (payload.empty() ? "" : ";" + payload) + "\x1b\\";
}

inline std::string reply(const std::string& keys, const std::string& text) {
    return "\x1b_G" + keys + ";" + text + "\x1b\\";
}

}  // namespace tervix::testing_support
