// Getting a remote pane's client connected to the daemon of a far host:
// directly over the tailnet to the far daemon's listener, or through `ssh`
// with the far copy of this build in `bridge` mode.
//
// Every routine blocks, runs on the client's main thread and reports nothing:
// failures are folded into the result, and the client turns them into its
// notices.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "daemon/remote/remote_frames.h"
#include "support/json/value.h"
#include "support/posix/fd.h"
#include "support/posix/piped_child.h"

namespace remote {

// A far daemon that has not answered the probe by then is treated as absent,
// so a host that accepts the connection and then says nothing still lets the
// pane fall back to plain ssh.
inline constexpr std::chrono::seconds kProbeLimit{30};
inline constexpr std::chrono::seconds kConnectLimit{3};
inline constexpr std::chrono::seconds kDirectIoTimeout{45};
inline constexpr std::uint16_t kDirectPort = 7297;
inline constexpr std::uint16_t kServePort = 443;
// The ending of the names that MagicDNS gives the machines of a tailnet.
inline constexpr std::string_view kMagicDnsSuffix = ".ts.net";

// The last destination argument split at its first "@".
struct Target {
    std::optional<std::string> account;
    std::string host;
};
Target split_target(const std::vector<std::string>& destination);

// One open connection to a far daemon. Dropping it closes both streams; an
// ssh child is not killed by that.
struct Conn {
    std::unique_ptr<Reader> reader;
    posix::Fd writer;
    std::optional<posix::PipedChild> child;
};

// Kills the connection's ssh child with its process group and reaps it.
void stop_child(Conn& conn);

struct Open {
    struct Ready {
        Conn conn;
    };
    // The host has no copy of this build; its "uname -sm" answer, trimmed.
    struct Need {
        std::string platform;
    };
    struct Unavailable {};
    std::variant<Ready, Need, Unavailable> outcome;
};

// {"id":0,"protocol":2,"type":"hello"}.
json::Value hello_frame();

// The probe script that starts the far build's bridge or names the platform.
std::string probe_script(std::string_view build_id);

// The SSH probe, within kProbeLimit.
Open open(const std::vector<std::string>& destination, std::string_view build_id);

struct Direct {
    sockaddr_storage addr{};
    socklen_t addr_len = 0;
    bool serve = false;
};

// The host's first resolved address in Tailscale's ranges that the Tailscale
// tool's "whois" knows, with `port`.
std::optional<Direct> tailnet_ip(const std::string& host, std::uint16_t port = kDirectPort);

// True for an account the Orvane-Account header may carry.
bool suitable_account(std::string_view account);

// The Upgrade request head for the far listener.
std::string upgrade_head(std::string_view host, const std::optional<std::string>& account);

// A connection through the far daemon's listener (Upgrade, hello, hello_ok
// naming `account` when one is given), or none.
std::optional<Conn> open_direct(const Direct& target, const std::string& host,
                                const std::optional<std::string>& account);

}  // namespace remote
