// The one shape of every failure the daemon reports to a socket client:
//   {"id":<identifier>,"message":"<text>","type":"error"}
// The identifier is either the failed frame's own `id` member as it was sent
// (any JSON value; null when the frame had none) or, once a frame decoded,
// its decoded u64 id. The message is the error's text, nothing added.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/json/value.h"
#include "support/result.h"

namespace server {

// Fixed texts of the program that travel in error replies.
inline constexpr std::string_view kFirstMessageMustBeHello =
    "first message must be hello with protocol 1 or 2";
inline constexpr std::string_view kRequiresProtocol2 = "requires protocol 2";
inline constexpr std::string_view kAlreadyInitialized = "already initialized";
inline constexpr std::string_view kUnsupportedProtocol = "unsupported protocol";

// The error reply echoing `id` unchanged.
json::Value error(const json::Value& id, std::string_view message);
json::Value error(std::uint64_t id, std::string_view message);
// The same with an Error's message. Operating-system failures already read
// "<description> (os error <n>)" (support/os_error.h); decoding failures carry
// no position, since frames are parsed as values.
json::Value error(const json::Value& id, const Error& failure);
json::Value error(std::uint64_t id, const Error& failure);

// The `id` member of a frame as sent, null when it has none (or the frame is
// not an object).
json::Value frame_id(const json::Value& frame);

// The reply to a request frame that failed before it decoded: echoes the
// frame's `id`, null when it has none.
json::Value request_error(const json::Value& frame, const Error& failure);
// The reply to a terminal message that failed to decode: only a frame that
// has an `id` member (null included) is answered.
std::optional<json::Value> message_error(const json::Value& frame, const Error& failure);

// The text of a blocking task that did not finish: it was cancelled, or it
// panicked (with the panic's message when it had one).
Error task_cancelled(std::uint64_t task);
Error task_panicked(std::uint64_t task, std::optional<std::string_view> message);

}  // namespace server
