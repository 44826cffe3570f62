/*
 * Turns a caller's principal and an optional requested name into one local account or a refusal.
 * The longer decide drives it: it checks the requested name, loads the accounts, has caller rank
 * the principal into tiers, and passes both to choose. There a Choice object answers whether a
 * given name is acceptable, whether that name was requested, is a default or is simply listed. The
 * chosen name must then pass the name rule and the checks on its shell and on disabled logins. The
 * machine is reached through Host, so the same path runs on supplied data.
 */
#include "daemon/login/login_choice.h"

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "support/json/utf8.h"
#include "support/quoted_text.h"

namespace login {
namespace {

constexpr std::string_view kFileNamed = "/etc/orvane/accounts.jsonc";

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Bounds what the wildcard entry may grant: 999 and 65534 fail, 1000 and 65533 pass. Accounts
// listed by name are not held to it.
bool regular_uid(std::uint32_t uid) {
    return uid >= 1000 && uid != 65534;
}

// Keeps references to the accounts and host, so both must outlive it. The tiers are flattened,
// since rank matters for defaults but not for permission.
class Choice {
  public:
    Choice(const Accounts& accounts, const Tiers& tiers, const Host& host)
        : accounts_(accounts), host_(host) {
        for (const auto& tier : tiers)
            principals_.insert(principals_.end(), tier.begin(), tier.end());
        anonymous_ = holds("anonymous");
        // Needs the principals and anonymous_ set first. An anonymous caller gets no wildcard even
        // if the "*" entry lists "anonymous".
        wildcard_ = !anonymous_ && permits("*");
    }

    bool anonymous() const { return anonymous_; }
    bool wildcard() const { return wildcard_; }
    const std::vector<std::string>& principals() const { return principals_; }

    bool permits(const std::string& name) const {
        const auto entry = accounts_.accounts.find(name);
        if (entry == accounts_.accounts.end()) return false;
        return std::any_of(entry->second.principals.begin(), entry->second.principals.end(),
                           [this](const std::string& p) { return holds(p); });
    }

    // A listed account with uid 33 is acceptable, but the wildcard alone would not grant it. Uid 0
    // is closed to anonymous callers even when the file lists them for it.
    bool acceptable(const std::string& name) const {
        if (name == "*") return false;
        const auto found = host_.user(name);
        if (!found) return false;
        if (found->uid == 0 && anonymous_) return false;
        return permits(name) || (wildcard_ && regular_uid(found->uid));
    }

  private:
    // Plain string equality, no patterns: "tailscale:*" in the file matches because caller puts
    // that very string in the tiers.
    bool holds(std::string_view principal) const {
        return std::find(principals_.begin(), principals_.end(), principal) != principals_.end();
    }

    const Accounts& accounts_;
    const Host& host_;
    std::vector<std::string> principals_;
    bool anonymous_ = false;
    bool wildcard_ = false;
};

std::string not_an_account_name(std::string_view name) {
    return support::quoted(name) + " is not an account name";
}

}  // namespace

// Tags win over a login: tags ["tag:ci"] give {}, {"tailscale:tag:ci"}, {"tailscale:tag:*"},
// {"identified"}. An array without any string falls through to the login, and a missing or empty
// login ends as anonymous.
Tiers caller(const json::Value& principal) {
    const Tiers anonymous{{"anonymous"}};
    if (!principal.is_object()) return anonymous;
    const json::Value* kind = principal.find("kind");
    if (kind && kind->is_string() && kind->as_string() == "anonymous") return anonymous;
    if (const json::Value* tags = principal.find("tags"); tags && tags->is_array()) {
        std::vector<std::string> named;
        for (const json::Value& tag : tags->as_array())
            if (tag.is_string()) named.push_back("tailscale:" + tag.as_string());
        if (!named.empty()) return {{}, std::move(named), {"tailscale:tag:*"}, {"identified"}};
    }
    const json::Value* login = principal.find("login");
    if (login && login->is_string() && !login->as_string().empty())
        return {{"tailscale:" + login->as_string()}, {}, {"tailscale:*"}, {"identified"}};
    return anonymous;
}

std::optional<User> user(std::string_view name) {
    // c_str() would end at the NUL, so "root" followed by NUL and more text would look up root.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string c_name(name);
    std::vector<char> buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(c_name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    return User{json::lossy_utf8(entry.pw_shell ? entry.pw_shell : ""), entry.pw_uid};
}

bool valid_account_name(std::string_view name) {
    if (name.empty() || name.size() > 32 || name.front() == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

Host Host::real() {
    Host host;
    // Qualified because plain user would name the Host member here, not the function.
    host.user = [](std::string_view name) { return login::user(name); };
    host.logins_disabled = [] {
        struct stat info {};
        return ::stat("/etc/nologin", &info) == 0;
    };
    return host;
}

Result<std::string> choose(const Accounts& accounts, const Tiers& tiers,
                           const std::optional<std::string>& requested, const Host& host) {
    const Choice choice(accounts, tiers, host);
    if (requested) {
        if (choice.acceptable(*requested)) return *requested;
        return fail("the " + *requested + " account is not allowed for you in " +
                    std::string(kFileNamed));
    }
    // The tier outranks file order: with defaults identified -> guest, then tailscale:ann -> ann,
    // the login ann gets ann. The first match settles it; if unacceptable, the caller is refused
    // rather than given a later default.
    for (const auto& tier : tiers) {
        for (const auto& [principal, account] : accounts.defaults) {
            if (std::find(tier.begin(), tier.end(), principal) == tier.end()) continue;
            if (choice.acceptable(account)) return account;
            return fail("your default " + account + " account is not allowed for you in " +
                        std::string(kFileNamed));
        }
    }
    std::vector<std::string> allowed;
    for (const auto& entry : accounts.accounts)
        if (choice.acceptable(entry.first)) allowed.push_back(entry.first);
    // One listed match is unambiguous only without the wildcard, which may open accounts the file
    // does not name. The "*" entry itself is never in this list, as acceptable rejects it.
    if (allowed.size() == 1 && !choice.wildcard()) return allowed.front();
    if (allowed.empty() && !choice.wildcard()) {
        const std::string first = choice.principals().empty() ? "" : choice.principals().front();
        return fail("no account in " + std::string(kFileNamed) + " allows you (" + first + ")");
    }
    return fail("several accounts allow you; name one in the host's user field, like root@host");
}

Decision decide(const std::optional<std::string>& requested, const json::Value& principal,
                const std::function<Result<Accounts>()>& load, const Host& host) {
    const auto refuse = [](std::string reason, bool host_fault = false) {
        return Decision{std::nullopt, std::move(reason), host_fault};
    };
    if (requested && !valid_account_name(*requested))
        return refuse(not_an_account_name(*requested));
    auto accounts = load();
    // The one refusal marked as the host's fault; the others concern the caller or the account.
    if (!accounts.ok()) return refuse(accounts.message(), true);
    auto chosen = choose(*accounts, caller(principal), requested, host);
    if (!chosen.ok()) return refuse(chosen.message());
    // A name from the file becomes an argument of runuser just as a
    // requested one does, so it passes the same rule.
    if (!valid_account_name(*chosen)) return refuse(not_an_account_name(*chosen));
    const auto account = host.user(*chosen);
    if (!account) return refuse("no such account");
    if (ends_with(account->shell, "/nologin") || ends_with(account->shell, "/false"))
        return refuse("the " + *chosen + " account cannot log in");
    // Uid 0 is exempt, so root can still get in while logins are disabled.
    if (account->uid != 0 && host.logins_disabled())
        return refuse("logins are disabled (/etc/nologin)");
    return Decision{*chosen, {}, false};
}

Decision decide(const std::string& path, const std::optional<std::string>& requested,
                const json::Value& principal) {
    // Capturing path by reference is sound because load is called before this decide returns.
    return decide(
        requested, principal, [&path] { return load(path); }, Host::real());
}

}  // namespace login
