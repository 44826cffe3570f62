#include "tervix/core/graphics/kitty_zlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tervix {
std::optional<std::vector<std::uint8_t>> decompressZlib(std::span<const std::uint8_t> data,
                                                        std::int64_t limit,
                                                        std::size_t exactSizeHint) {
    if (data.size() <= 5 || limit <= 0) return std::nullopt;
    const std::uint8_t cmf = data[0];
    const std::uint8_t flg = data[1];
    if ((cmf & 0x8F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return std::nullopt;
    if (data.size() - 6 == 0) return std::nullopt;  // no DEFLATE body
    const std::size_t bodySize = data.size() - 6;
    const std::size_t maximum =
        std::min<std::size_t>(static_cast<std::size_t>(limit), kKittyMaxDataBytes);
    std::size_t capacity = bodySize < 32'768 ? std::min<std::size_t>(maximum, 65'536)
                                             : std::min(2 * bodySize, maximum);
    // A raw image's size is known exactly: one buffer of that size.
    if (exactSizeHint > 0 && exactSizeHint <= maximum) capacity = exactSizeHint;

    // zlib reads the header again and checks the Adler-32 trailer itself.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> out(capacity);
    stream.next_in = const_cast<Bytef*>(data.data());
    // The data is below 65 MiB (the command cap) or 400 MiB (a file);
    // inflate takes it in pieces its counter can hold all the same.
    std::size_t inputLeft = data.size();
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
    // Bytes after the trailer are not part of a zlib stream.
    const bool whole = stream.avail_in == 0 && inputLeft == 0;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || !whole || produced == 0) return std::nullopt;
    out.resize(produced);
    if (out.capacity() > 2 * produced) out.shrink_to_fit();
    return out;
}

}  // namespace tervix
