// Images pasted into a pane by a client: stored as new files in the
// daemon's temporary directory, so the program in the pane can open them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json/value.h"
#include "support/result.h"

namespace server {

// Writes the bytes to a new "orvane-paste-<ns>.<png|jpg>" in TMPDIR (else
// /tmp) and returns its path. The file is readable by its owner only: a
// pasted screenshot is nobody else's business.
Result<std::string> save_image(std::string_view bytes);

// The reply to "ui.paste_image" with its Base64 `data`, or the error reply.
json::Value paste_image_reply(std::uint64_t id, std::string_view data);

}  // namespace server
