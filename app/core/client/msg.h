// The app's one message record: every request, reply and push exchanged with
// the daemon is a Msg with a `type` and whichever of the optional fields its
// kind carries. The field names are the JSON keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/config/appearance.h"
#include "app/core/client/event_envelope.h"
#include "app/core/client/event_snapshot.h"
#include "app/core/client/written_size.h"
#include "app/core/client/json_value.h"
#include "app/core/server/push_device.h"
#include "app/core/workspace/remote_host.h"
#include "app/core/server/tailscale_device.h"
#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct Msg {
    std::string type;
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> protocol;
    std::optional<std::int64_t> cols;
    std::optional<std::int64_t> rows;
    std::optional<std::string> cwd;
    std::optional<std::vector<std::string>> command;
    std::optional<std::string> terminal;
    std::optional<std::string> data;  // raw bytes; Base64 on the wire
    std::optional<std::int64_t> code;
    std::optional<std::string> state;
    std::optional<std::string> message;
    std::optional<EventSnapshot> snapshot;
    std::optional<std::vector<RemoteHost>> hosts;
    std::optional<EventEnvelope> event;
    std::optional<std::string> subscription;
    std::optional<std::string> instance;
    std::optional<std::uint64_t> after_sequence;
    std::optional<std::uint64_t> missed;
    std::optional<std::uint64_t> end;
    std::optional<std::uint64_t> since;
    std::optional<bool> gap;
    // An attach's data in the window sizes it was written at.
    std::optional<std::vector<WrittenSize>> sizes;
    std::optional<bool> mine;
    // A "size" whose "owner" is given as null: no client holds the
    // terminal's size (not sent; derived from the reply).
    bool sizeHasNoOwner = false;
    std::optional<bool> stale;
    std::optional<std::int32_t> pid;
    std::optional<double> started_at;
    std::optional<TailscaleDevice> tailscale;
    std::optional<MacAppearance> appearance;
    std::optional<std::vector<PushDevice>> devices;
    std::optional<std::string> path;
    std::optional<std::int64_t> call;
    std::optional<std::string> action;
    std::optional<JSONValue::Object> args;
    std::optional<bool> ok;

    // Strict: an object with a string "type"; a listed key of the wrong kind,
    // an integer out of its field's range, bad Base64 or a nested record that
    // fails makes the whole message fail. Null and absent keys are the same;
    // unlisted keys are ignored.
    static Result<Msg> read(const json::Value& value);
    static Result<Msg> decode(std::string_view text);

    // Absent fields are left out. Fails only for a number with no JSON form.
    Result<json::Object> toJson() const;
    Result<std::string> encode() const;
};

}  // namespace app
