/*
 * Decodes a pasted image, stores it under a fresh time-based name and replies with the path.
 * Decoding comes first, so bad Base64 leaves no file behind.
 */
#include "daemon/requests/paste_image.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "daemon/protocol/error_reply.h"
#include "support/base64.h"
#include "support/json/utf8.h"
#include "support/posix/files.h"

namespace server {

Result<std::string> save_image(std::string_view bytes) {
    // The length 4 is explicit, and the hex escape ends at "P", which is no hex digit. Data
    // without this signature, including anything under four bytes, is named .jpg without further
    // checks.
    const bool png = bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x89PNG", 4);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
    // A clock set before 1970 gives a negative count; zero keeps a minus sign out of the name.
    const long long n = nanoseconds.count() < 0 ? 0 : nanoseconds.count();

    const char* tmpdir = std::getenv("TMPDIR");
    const std::filesystem::path folder = tmpdir != nullptr ? tmpdir : "/tmp";
    const std::filesystem::path path =
        folder / ("orvane-paste-" + std::to_string(n) + (png ? ".png" : ".jpg"));
    // Exclusive: two pastes in one nanosecond collide instead of overwriting.
    ORVANE_TRY(posix::write_new_file(path, bytes, 0600));
    // A path may hold any bytes, but the reply's text must be valid UTF-8.
    return json::lossy_utf8(path.native());
}

json::Value paste_image_reply(std::uint64_t id, std::string_view data) {
    auto bytes = base64::decode(data);
    if (!bytes.ok()) return error(id, bytes.error());
    auto path = save_image(*bytes);
    if (!path.ok()) return error(id, path.error());
    return json::Value(json::Object{
        {"id", json::Value(id)},
        {"path", json::Value(std::move(*path))},
        {"type", json::Value("ui.paste_image")},
    });
}

}  // namespace server
