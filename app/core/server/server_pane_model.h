// What the Server settings page shows and sends, apart from its widgets: the
// default tailnet host name, the "server.listen" request, and the texts
// chosen from the daemon client's flags and the last "server.status" reply.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/client/json_value.h"
#include "app/core/client/msg.h"
#include "app/core/config/user_defaults.h"

namespace app {

inline constexpr const char* kServerLimitToTailscaleAccount = "serverLimitToTailscaleAccount";
inline constexpr const char* kServerTailscaleHostname = "serverTailscaleHostname";
inline constexpr const char* kStayAwakeWithLidClosed = "stayAwakeWithLidClosed";

// The host name proposed from the computer's name (empty: "mac"): lower
// case, apostrophes dropped, every character other than an ASCII letter or
// a numeral a hyphen, runs of hyphens joined, "-orvane" appended.
std::string defaultHostname(std::string_view computerName);

// The stored host name when set, else the default; the stored limit, on
// when unset.
JSONValue::Object serverListenRequest(bool enable, const UserDefaults& defaults,
                                      std::string_view computerName);

// The header's second line; none shows no line. `now` counts the running
// time.
std::optional<std::string> serverStatusLine(bool down, bool stale,
                                            const std::optional<std::string>& statusError,
                                            const std::optional<Msg>& status, double now);
// "5 seconds", "3 minutes, 2 seconds", "2 hours, 5 minutes", "1 day, 4 hours".
std::string runningFor(double seconds);

// The tailnet name once the node holds its HTTPS certificate.
std::optional<std::string> serverAddress(const std::optional<Msg>& status);

struct ServerAddressDetail {
    std::string text;
    bool spinner = false;
    bool selectable = false;
    friend bool operator==(const ServerAddressDetail&, const ServerAddressDetail&) = default;
};
ServerAddressDetail serverAddressDetail(const std::optional<Msg>& status, bool listen);

// The Tailscale node's row, present while serving with a node state.
struct TailscaleNodeRow {
    enum class Kind { signedIn, needsLogin, other };
    Kind kind = Kind::other;
    std::string title;
    std::string detail;
    friend bool operator==(const TailscaleNodeRow&, const TailscaleNodeRow&) = default;
};
std::optional<TailscaleNodeRow> tailscaleNodeRow(const std::optional<Msg>& status, bool listen,
                                                 const std::string& hostnameDraft);

std::string serverAccountText(const std::optional<Msg>& status);
std::string serverTagsText(const std::optional<Msg>& status);

// Saving the host-name field: what is stored (empty for the default) and
// what the field shows afterwards.
struct SavedHostname {
    std::string stored;
    std::string field;
};
SavedHostname saveHostname(std::string_view draft, std::string_view defaultName);

}  // namespace app
