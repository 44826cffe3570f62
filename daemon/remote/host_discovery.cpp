/*
 * Builds the two lists of hosts the daemon finds by itself, each by parsing outside text into
 * candidates, checking every one with validate and sorting by label. The tailnet path runs the
 * status command, parses its JSON and maps the peers in key order; the lease path reads a text
 * file and scans its brace blocks. In both, the part that touches the system is a thin wrapper
 * around a mapping that takes its input as arguments. Bad input drops one peer or lease, or leaves
 * the list empty; nothing is reported.
 */
#include "daemon/remote/host_discovery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>

#include "daemon/network/tailscale_tool.h"
#include "daemon/remote/hosts.h"
#include "support/json/parser.h"
#include "support/json/utf8.h"
#include "support/posix/files.h"

namespace hosts {
namespace {

constexpr const char* kLeaseFile = "/var/db/dhcpd_leases";

// Maps the whole string through ICU, so letters outside ASCII fold too and the result may differ
// in length from the input. If ICU fails, the text comes back unchanged, which still gives a
// usable sort key.
std::string lower_case(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             ucasemap_close);
    if (U_FAILURE(status)) return text;
    // A first guess at the room needed: 10 bytes of text get a buffer of 34.
    std::string out(text.size() * 3 + 4, '\0');
    status = U_ZERO_ERROR;
    int32_t len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                       text.data(), static_cast<int32_t>(text.size()), &status);
    // On overflow ICU still returns the full length needed, so the second call fits exactly. The
    // status must be reset first, because ICU functions do nothing when handed a failing status.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(len), '\0');
        status = U_ZERO_ERROR;
        len = ucasemap_utf8ToLower(map.get(), out.data(), len, text.data(),
                                   static_cast<int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) return text;
    out.resize(static_cast<std::size_t>(len));
    return out;
}

void sort_by_label(std::vector<events::RemoteHost>& list) {
    // Each key is computed once here instead of at every comparison. The label is read before the
    // host is moved, since std::move is only a cast and the pair is built after lower_case has
    // returned.
    std::vector<std::pair<std::string, events::RemoteHost>> keyed;
    keyed.reserve(list.size());
    for (auto& host : list)
        keyed.emplace_back(lower_case(host.label), std::move(host));
    // Stable, so hosts whose labels fold to the same key keep the order in which the caller listed
    // them.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& [key, host] : keyed)
        list.push_back(std::move(host));
}

std::optional<events::RemoteHost> peer_host(
    const json::Value& peer, const std::function<bool(const std::string&)>& resolves_fn) {
    const json::Value* dns = peer.find("DNSName");
    if (!dns || !dns->is_string()) return std::nullopt;
    std::string name = dns->as_string();
    // DNS names may be written with a closing root dot: "box.example." becomes "box.example".
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    const json::Value* ips = peer.find("TailscaleIPs");
    if (!ips || !ips->is_array()) return std::nullopt;

    // Stays the name when the peer lists no IPv4 address; the resolver is then not asked.
    std::string address = name;
    for (const auto& ip : ips->as_array()) {
        // The dot tells IPv4 text from plain IPv6 text. The first match ends the loop, so the
        // resolver check runs once at most.
        if (!ip.is_string() || ip.as_string().find('.') == std::string::npos) continue;
        // The MagicDNS name when this machine can resolve it, else the
        // tailnet IPv4 address itself.
        if (!resolves_fn(name)) address = ip.as_string();
        break;
    }
    const json::Value* own = peer.find("HostName");
    const std::string label =
        own && own->is_string() && !own->as_string().empty() ? own->as_string() : name;

    // The DNS name serves as the ID whichever address was picked, so the ID does not change when
    // the name starts or stops resolving.
    events::RemoteHost host{name, label, address, std::nullopt, 22};
    if (!validate(host)) return std::nullopt;
    // When the address is an IP, the first check tests the name only as an ID, which may contain a
    // space or a slash. This second check holds the name to the stricter rules for SSH host names
    // as well.
    events::RemoteHost by_name = host;
    by_name.hostname = name;
    if (!validate(by_name)) return std::nullopt;
    return host;
}

std::string_view trim(std::string_view s) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && white(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && white(s.back()))
        s.remove_suffix(1);
    return s;
}

// Returns the trimmed value of the first line that reads key=value, or nothing. The view points
// into the block, so the lease text must outlive it.
std::optional<std::string_view> lease_value(std::string_view block, std::string_view key) {
    while (!block.empty()) {
        const std::size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        // A last line without a newline empties the block, which ends the loop.
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
        line = trim(line);
        // The "=" must follow the key directly, so asking for "lease" does not match a line such
        // as "leased=1". The size test comes first to keep the index in range.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return trim(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

// Reads a hexadecimal number with or without its prefix: "0x65a0" gives 26016.
std::optional<std::uint64_t> lease_expiry(std::string_view text) {
    while (text.starts_with("0x"))
        text.remove_prefix(2);
    // from_chars takes no plus sign, so one is removed beforehand.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The number must use up the whole text and fit in 64 bits; trailing characters or an overflow
    // make the lease unusable.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool dotted_ipv4(std::string_view text) {
    // inet_pton accepts exactly four decimal parts of at most three digits,
    // each up to 255, without leading signs.
    const std::string copy(text);
    in_addr addr{};
    return ::inet_pton(AF_INET, copy.c_str(), &addr) == 1;
}

}  // namespace

bool label_before(const std::string& a, const std::string& b) {
    return lower_case(a) < lower_case(b);
}

bool resolves(const std::string& name) {
    addrinfo hints{};
    // Either address family counts as resolved.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), "22", &hints, &found) != 0) return false;
    const bool any = found != nullptr;
    ::freeaddrinfo(found);
    return any;
}

std::vector<events::RemoteHost> tailnet_hosts(
    const json::Value& status, const std::function<bool(const std::string&)>& resolves_fn) {
    std::vector<events::RemoteHost> list;
    const json::Value* peers = status.find("Peer");
    if (!peers || !peers->is_object()) return list;
    // Members in ascending byte order of their keys.
    std::vector<const json::Member*> ordered;
    // Pointers into the status, not copies; they are valid while the caller's value lives.
    for (const auto& member : peers->as_object())
        ordered.push_back(&member);
    // The key order decides between peers with equal labels, because the later sort by label is
    // stable.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->key < b->key; });
    for (const auto* member : ordered) {
        const json::Value& peer = member->value;
        const json::Value* online = peer.find("Online");
        const json::Value* os = peer.find("OS");
        // A missing or non-boolean member counts as offline.
        if (!online || !online->is_bool() || !online->as_bool()) continue;
        if (!os || !os->is_string() || (os->as_string() != "linux" && os->as_string() != "macOS"))
            continue;
        if (auto host = peer_host(peer, resolves_fn)) list.push_back(std::move(*host));
    }
    sort_by_label(list);
    return list;
}

std::vector<events::RemoteHost> tailnet() {
    auto output = tailscale({"status", "--json"});
    if (!output) return {};
    auto status = json::parse(*output);
    if (!status) return {};
    return tailnet_hosts(*status, resolves);
}

std::vector<events::RemoteHost> lease_hosts(std::string_view leases, std::uint64_t now) {
    std::vector<std::pair<std::uint64_t, events::RemoteHost>> found;
    std::size_t open = leases.find('{');
    while (open != std::string_view::npos) {
        // A block runs from one opening brace to the next, or to the end of the text. Its closing
        // brace stays inside, where it matches no key.
        const std::size_t next = leases.find('{', open + 1);
        const std::string_view block = leases.substr(
            open + 1, next == std::string_view::npos ? std::string_view::npos : next - open - 1);
        open = next;
        const auto ip = lease_value(block, "ip_address");
        const auto lease = lease_value(block, "lease");
        if (!ip || !lease) continue;
        const auto expiry = lease_expiry(*lease);
        // A lease that ends exactly now has already expired.
        if (!expiry || *expiry <= now || !dotted_ipv4(*ip)) continue;
        const auto name = lease_value(block, "name");
        const std::string label(name && !name->empty() ? *name : *ip);
        events::RemoteHost host{std::string(*ip), label, std::string(*ip), std::nullopt, 22};
        if (!validate(host)) continue;
        found.emplace_back(*expiry, std::move(host));
    }
    // Latest expiry first, so the loop below meets the longest-running lease of each label before
    // the others. With two leases named "vm" expiring at 200 and 100, the one at 200 is kept.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<events::RemoteHost> kept;
    for (auto& entry : found) {
        events::RemoteHost& host = entry.second;
        // Labels are compared exactly here, so "VM" and "vm" both stay although they sort as
        // equals.
        const bool seen = std::any_of(kept.begin(), kept.end(),
                                      [&](const auto& k) { return k.label == host.label; });
        if (!seen) kept.push_back(std::move(host));
    }
    sort_by_label(kept);
    return kept;
}

std::vector<events::RemoteHost> local_vms() {
    const auto text = posix::read_file(kLeaseFile);
    if (!text || !json::is_valid_utf8(*text)) return {};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which would turn into a huge unsigned time
    // and expire every lease; it becomes 0 instead.
    return lease_hosts(*text, seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0);
}

}  // namespace hosts
