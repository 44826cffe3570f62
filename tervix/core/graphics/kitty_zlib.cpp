#include "tervix/core/graphics/kitty_zlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tervix {
namespace {

std::uint32_t trailerOf(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    return (std::uint32_t{data[n - 4]} << 24) | (std::uint32_t{data[n - 3]} << 16) |
           (std::uint32_t{data[n - 2]} << 8) | std::uint32_t{data[n - 1]};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decompressZlib(std::span<const std::uint8_t> data,
                                                        std::int64_t limit) {
    if (data.size() <= 5 || limit <= 0) return std::nullopt;
    const std::uint8_t cmf = data[0];
    const std::uint8_t flg = data[1];
    if ((cmf & 0x8F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return std::nullopt;
    const std::span<const std::uint8_t> body = data.subspan(2, data.size() - 6);
    if (body.empty()) return std::nullopt;
    const std::size_t maximum =
        std::min<std::size_t>(static_cast<std::size_t>(limit), kKittyMaxDataBytes);
    std::size_t capacity = body.size() < 32'768 ? std::min<std::size_t>(maximum, 65'536)
                                                : std::min(2 * body.size(), maximum);

    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> out(capacity);
    stream.next_in = const_cast<Bytef*>(body.data());
    // The body is below 65 MiB (the command cap) or 400 MiB (a file); inflate
    // takes it in pieces its counter can hold all the same.
    std::size_t inputLeft = body.size();
    std::size_t produced = 0;
    int status = Z_OK;
    while (true) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(inputLeft, UINT_MAX));
            inputLeft -= stream.avail_in;
        }
        if (produced == out.size() && out.size() < maximum)
            out.resize(std::min(out.size() * 2, maximum));
        if (produced == out.size()) {
            // Full at the cap: the stream may still end without another
            // byte; one that needs a byte more is over the limit.
            std::uint8_t scratch = 0;
            stream.next_out = &scratch;
            stream.avail_out = 1;
            status = inflate(&stream, Z_NO_FLUSH);
            if (stream.avail_out == 0) status = Z_DATA_ERROR;
        } else {
            const std::size_t room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
            stream.next_out = out.data() + produced;
            stream.avail_out = static_cast<uInt>(room);
            status = inflate(&stream, Z_NO_FLUSH);
            produced += room - stream.avail_out;
        }
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) break;
        // No progress with input left to give: the stream is truncated.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft == 0) break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced == 0) return std::nullopt;
    out.resize(produced);
    uLong sum = adler32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < produced;) {
        const std::size_t piece = std::min<std::size_t>(produced - at, UINT_MAX);
        sum = adler32(sum, out.data() + at, static_cast<uInt>(piece));
        at += piece;
    }
    if (static_cast<std::uint32_t>(sum) != trailerOf(data)) return std::nullopt;
    out.shrink_to_fit();
    return out;
}

}  // namespace tervix
