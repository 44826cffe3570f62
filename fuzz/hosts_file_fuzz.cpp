// The daemon's saved-hosts file on arbitrary text: what reads must write back
// as a file that reads to the same hosts, and the ssh arguments of a host that
// passes the checks never let its name reach ssh as an option.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "daemon/remote/hosts.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto hosts = events::parse_remote_hosts(text);
    if (!hosts) return 0;
    auto again = events::parse_remote_hosts(hosts::hosts_file_text(*hosts));
    check(again.ok() && *again == *hosts);
    for (const events::RemoteHost& host : *hosts) {
        if (!hosts::validate(host).ok()) continue;
        const auto args = hosts::ssh_destination(host);
        check(args.size() >= 2 && args[args.size() - 2] == "--");
        check(!args.back().empty() && args.back().front() != '-');
    }
    return 0;
}
