// Feeds arbitrary bytes to the frame decoder, cut at read boundaries taken
// from the input itself, and decodes every object frame as the connection
// would: a request when its type has a request prefix, a terminal message
// otherwise. Cutting must not change the frames, re-framing them must give
// back the bytes they came from, and no decoding may fail without a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/protocol/error_reply.h"
#include "daemon/protocol/frame_codec.h"
#include "daemon/protocol/protocol.h"
#include "daemon/protocol/request.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Outcome {
    std::vector<std::string> frames;
    bool too_large = false;
    bool at_boundary = false;
};

Outcome run(std::string_view stream, std::string_view cuts) {
    protocol::FrameDecoder decoder;
    Outcome out;
    std::size_t at = 0;
    std::size_t next_cut = 0;
    while (at < stream.size() && !out.too_large) {
        std::size_t n = stream.size() - at;
        if (next_cut < cuts.size())
            n = std::min<std::size_t>(n, 1 + static_cast<unsigned char>(cuts[next_cut++]));
        std::string_view input = stream.substr(at, n);
        at += n;
        for (;;) {
            const auto status = decoder.decode(input);
            if (status == protocol::FrameDecoder::Status::NeedMore) break;
            if (status == protocol::FrameDecoder::Status::TooLarge) {
                out.too_large = true;
                break;
            }
            out.frames.emplace_back(decoder.frame());
        }
    }
    out.at_boundary = decoder.at_boundary();
    return out;
}

void decode(const json::Value& frame) {
    const json::Value* type = frame.find("type");
    if (type && type->is_string() && server::is_request_type(type->as_string())) {
        auto request = server::decode_request(frame);
        if (!request.ok()) {
            check(!request.message().empty());
            check(server::request_error(frame, request.error()).is_object());
        }
        return;
    }
    auto msg = protocol::decode_msg(frame);
    if (!msg.ok()) {
        check(!msg.message().empty());
        auto reply = server::message_error(frame, msg.error());
        check(reply.has_value() == (frame.find("id") != nullptr));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte says how many of the following bytes are cut sizes.
    if (size == 0) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t ncuts =
        std::min<std::size_t>(static_cast<unsigned char>(all[0]) % 16, size - 1);
    const std::string_view cuts = all.substr(1, ncuts);
    const std::string_view stream = all.substr(1 + ncuts);

    const Outcome whole = run(stream, {});
    const Outcome cut = run(stream, cuts);
    check(whole.frames == cut.frames);
    check(whole.too_large == cut.too_large);
    check(whole.at_boundary == cut.at_boundary);

    std::string reframed;
    for (const std::string& f : whole.frames) {
        check(protocol::append_frame(f, reframed).ok());
        if (auto object = protocol::frame_object(f)) decode(*object);
    }
    check(stream.starts_with(reframed));
    if (whole.at_boundary) check(reframed == stream);
    return 0;
}
