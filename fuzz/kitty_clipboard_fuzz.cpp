// The clipboard protocol on arbitrary program output (OSC 5522 packets:
// metadata, Base64 payloads, write transactions over many packets, reads
// with paste tokens) and the paste path around it, in a terminal whose host
// owns a clipboard and answers prompts as the first byte says. Also the
// packet metadata and the Base64 decoder alone. Nothing may crash or read
// outside its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/core/clipboard/kitty_clipboard_packets.h"
#include "tervix/core/tests/kitty_clipboard_test_host.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

using tervix::KittyClipboardLocation;
using tervix::testing_support::ClipboardFixture;
using tervix::testing_support::ClipboardHost;

// Built once: the engine's worker thread would cost each input its start.
struct Fixture : ClipboardFixture {
    int tokens = 0;
    Fixture() {
        terminal->kittyClipboardClock = [] { return std::uint64_t{1'000'000'000}; };
        // Known tokens, so that the corpus can name them ("dG9rZW4w" is "token0").
        terminal->kittyClipboardTokenGenerator = [this]() -> std::optional<std::string> {
            return "token" + std::to_string(tokens++ % 4);
        };
    }
};

tervix::TerminalClipboardSnapshot snapshot(KittyClipboardLocation location) {
    tervix::TerminalClipboardSnapshot s;
    s.location = location;
    s.mimeTypes = {"text/plain", "image/png"};
    s.identity = 7;
    s.read = [](const std::string& mime, tervix::TerminalClipboardSnapshot::ReadCompletion done) {
        const std::string data = mime == "text/plain" ? "pasted" : std::string("\x89PNG", 4);
        done(tervix::KittyClipboardReadResult::withData({data.begin(), data.end()}));
        return true;
    };
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::span<const std::uint8_t> output(data + 1, size - 1);

    (void)tervix::KittyClipboardMetadata::parse(output);
    (void)tervix::KittyClipboardMetadata::sanitizedID(output);
    (void)tervix::KittyClipboardBase64Decoder::decode(output, 4096);
    // Base64 round trip, and chunks decoding as the whole text does.
    const std::string encoded = tervix::KittyClipboardBase64Decoder::encode(output);
    const std::span<const std::uint8_t> encodedBytes(
        reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    const auto decoded = tervix::KittyClipboardBase64Decoder::decode(encodedBytes, output.size());
    check(decoded && decoded->toVector() == std::vector<std::uint8_t>(output.begin(), output.end()));
    tervix::KittyClipboardBase64Decoder chunked;
    const std::size_t split = encoded.empty() ? 0 : flags % (encoded.size() + 1);
    check(!chunked.append(encodedBytes.first(split), output.size()));
    check(!chunked.append(encodedBytes.subspan(split), output.size()));
    check(chunked.decoded.toVector() == decoded->toVector());

    static Fixture f;
    {
        std::lock_guard guard(f.host->mutex);
        static constexpr ClipboardHost::Answer kAnswers[] = {
            ClipboardHost::Answer::allow, ClipboardHost::Answer::allowRemember,
            ClipboardHost::Answer::deny, ClipboardHost::Answer::refuse};
        f.host->permission = kAnswers[flags & 3];
        f.host->refuseWrites = (flags & 4) != 0;
        f.host->clipboard[KittyClipboardLocation::standard] = {{"text/plain", "host"}};
        f.host->clipboard[KittyClipboardLocation::primary] = {{"text/html", "<p>"}};
        f.host->writes.clear();
        f.host->reads.clear();
        f.host->permissionRequests.clear();
        f.host->replies.clear();
    }
    const auto location = (flags & 8) ? KittyClipboardLocation::primary : KittyClipboardLocation::standard;
    const bool allowUnsafe = (flags & 16) != 0;
    const std::string text(output.begin(), output.end());
    f.locked([&] {
        // ST ends whatever the last input left open; RIS resets the rest.
        f.terminal->feed(std::string_view("\x1b\\\033c"));
        if (flags & 32) f.terminal->feed(std::string_view("\x1b[?5522h"));
        if (flags & 64) f.terminal->feed(std::string_view("\x1b[?2004h"));
        (void)f.terminal->paste({snapshot(location), std::nullopt}, allowUnsafe);
        f.terminal->feed(output);
        (void)f.terminal->paste({snapshot(location), text}, allowUnsafe);
        (void)f.terminal->sendHostTextPaste(text, allowUnsafe);
        f.terminal->feed(std::string_view("\x1b\\"));
    });
    f.settle();
    if (flags & 128) f.locked([&] { f.terminal->clearKittyPasteEvents(); });
    return 0;
}
