// The app's side of the daemon socket: arbitrary bytes, cut at read
// boundaries taken from the input, go through the app's frame decoder, and
// every payload through the app's strict message reader. Cutting must not
// change the payloads; a message that reads must write back to text that
// reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/client/frame_decoder.h"
#include "app/core/client/msg.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Outcome {
    std::vector<std::string> payloads;
    bool tooLarge = false;
};

Outcome run(std::string_view stream, std::string_view cuts) {
    Outcome out;
    app::FrameDecoder decoder;
    std::size_t at = 0, cut = 0;
    while (at < stream.size()) {
        std::size_t n = cut < cuts.size() ? static_cast<unsigned char>(cuts[cut++]) + 1 : stream.size();
        n = std::min(n, stream.size() - at);
        auto got = decoder.push(stream.substr(at, n));
        at += n;
        if (!got) {
            check(got.message() == "frame too large");
            out.tooLarge = true;
            return out;
        }
        out.payloads.insert(out.payloads.end(), got->begin(), got->end());
    }
    return out;
}

void checkMessage(std::string_view payload) {
    auto msg = app::Msg::decode(payload);
    if (!msg) {
        check(!msg.message().empty());
        return;
    }
    auto text = msg->encode();
    if (!text) return;  // a number with no JSON form
    auto again = app::Msg::decode(*text);
    check(again.ok());
    auto textAgain = again->encode();
    check(textAgain.ok() && *textAgain == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte says how many of the following bytes are cut sizes.
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cutCount = std::min<std::size_t>(static_cast<unsigned char>(input[0]), size - 1);
    const std::string_view cuts = input.substr(1, cutCount);
    const std::string_view stream = input.substr(1 + cutCount);

    const Outcome whole = run(stream, {});
    const Outcome cut = run(stream, cuts);
    check(whole.tooLarge == cut.tooLarge);
    if (!whole.tooLarge) check(whole.payloads == cut.payloads);
    for (const std::string& payload : whole.payloads) checkMessage(payload);
    // The stream itself as one payload, the way a bare message would come.
    checkMessage(stream);
    return 0;
}
