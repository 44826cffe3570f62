/*
 * Decides who may connect, turning Tailscale's identity data into either a principal object or a
 * refusal reason. admit judges tailnet callers by comparing their whois record with this node's
 * own, while admit_serve compares a login with the owner's; owner_login extracts such a login from
 * a status document. Absent or wrongly typed fields count as unknown instead of raising errors.
 */
#include "daemon/network/admission.h"

#include <cstdint>

namespace listener {

namespace {

const json::Value kNull;

// Returning a shared null for a missing key lets lookups be chained without a check at each level.
const json::Value& member(const json::Value& value, std::string_view key) {
    const json::Value* found = value.find(key);
    return found ? *found : kNull;
}

bool has_tags(const json::Value& record) {
    const json::Value& tags = member(record, "Tags");
    return tags.is_array() && !tags.as_array().empty();
}

// Negative numbers and strings give nullopt, so they can never match an owner.
std::optional<std::uint64_t> user_id(const json::Value& value) {
    if (!value.is_u64()) return std::nullopt;
    return value.as_u64();
}

const std::string* stable_id(const json::Value& whois) {
    const json::Value& id = member(member(whois, "Node"), "StableID");
    return id.is_string() ? &id.as_string() : nullptr;
}

json::Value tailnet_principal(const json::Value& whois) {
    const json::Value& node = member(whois, "Node");
    std::string name;
    if (const json::Value& n = member(node, "Name"); n.is_string()) {
        name = n.as_string();
        // A fully qualified DNS name may end in a dot: "host.tailnet." becomes "host.tailnet".
        while (!name.empty() && name.back() == '.')
            name.pop_back();
    }
    json::Object principal;
    principal.set("kind", "tailnet");
    principal.set("login", member(member(whois, "UserProfile"), "LoginName"));
    principal.set("node", std::move(name));
    principal.set("tags", member(node, "Tags"));
    return principal;
}

Admission refuse(std::string_view reason) {
    return Admission{std::string(reason)};
}

}  // namespace

bool is_this_node(const json::Value& whois, const json::Value& self) {
    const std::string* id = stable_id(whois);
    const json::Value& own = member(self, "ID");
    return id && own.is_string() && own.as_string() == *id;
}

Admission admit(const json::Value& whois, const json::Value& self, bool allow_identified) {
    if (!stable_id(whois)) return refuse(kCannotIdentify);
    const json::Value& node = member(whois, "Node");
    bool admitted = allow_identified || is_this_node(whois, self);
    // A tagged node acts for its tags and not for a person, so a tag on either side rules out the
    // owner match. The node itself still gets in through is_this_node.
    if (!has_tags(node) && !has_tags(self)) {
        const auto caller = user_id(member(node, "User"));
        const auto owner = user_id(member(self, "UserID"));
        if (caller && owner && *caller == *owner) admitted = true;
    }
    if (!admitted) return refuse(kOnlyOwner);
    return Admission{tailnet_principal(whois)};
}

Admission admit_serve(const std::optional<std::string>& login,
                      const std::optional<std::string>& owner, bool allow_identified) {
    if (!login || login->empty()) return refuse(kServeDidNotIdentify);
    // An unknown owner matches nobody, so the caller is refused unless every identified login is
    // allowed.
    if (!allow_identified && !(owner && *owner == *login)) return refuse(kOnlyOwner);
    json::Object principal;
    principal.set("kind", "tailscale-serve");
    principal.set("login", *login);
    return Admission{json::Value(std::move(principal))};
}

std::optional<std::string> owner_login(const json::Value& status) {
    const json::Value& self = member(status, "Self");
    if (has_tags(self)) return std::nullopt;
    const auto id = user_id(member(self, "UserID"));
    if (!id) return std::nullopt;
    // The User map is keyed by the ID in decimal text, so 42 looks up "42".
    const json::Value& login =
        member(member(member(status, "User"), std::to_string(*id)), "LoginName");
    if (!login.is_string()) return std::nullopt;
    return login.as_string();
}

json::Value anonymous_principal() {
    json::Object principal;
    principal.set("kind", "anonymous");
    return principal;
}

}  // namespace listener
