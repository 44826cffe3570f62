// Feeds arbitrary bytes to the Upgrade head reader, once whole and once cut
// into pieces at points chosen from the input itself. Both must end in the
// same state with the same headers at the same byte, never past the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "daemon/network/upgrade_handshake.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    listener::UpgradeReader whole;
    const std::size_t whole_taken = whole.feed(bytes);
    whole.finish();
    check(whole_taken <= bytes.size());
    check(whole_taken <= listener::kHeadLimit);
    check(whole.state() != listener::UpgradeReader::State::NeedMore);
    if (whole.state() == listener::UpgradeReader::State::Upgrade ||
        whole.state() == listener::UpgradeReader::State::NotUpgrade) {
        // A head ends with a line feed, or with a lone CR at the very end of
        // the stream, where nothing is left to be misread.
        check(whole_taken > 0 &&
              (bytes[whole_taken - 1] == '\n' || whole_taken == bytes.size()));
    }

    listener::UpgradeReader pieces;
    std::size_t taken = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t len = 1 + static_cast<unsigned char>(bytes[at]) % 61;
        const std::string_view piece = bytes.substr(at, len);
        const std::size_t got = pieces.feed(piece);
        check(got <= piece.size());
        taken += got;
        if (got < piece.size()) break;
        at += len;
    }
    pieces.finish();
    check(pieces.state() == whole.state());
    check(pieces.headers() == whole.headers());
    check(taken == whole_taken);
    return 0;
}
