// Account choice as data: principal × accounts file × requested name, against
// a user database and login restriction given by the test.
#include "daemon/login/login_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/json/parser.h"

namespace {

using login::User;

// Parses a row's principal. Text that does not parse is reported as a test failure and gives a
// default value, so the remaining rows still run.
json::Value principal(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : json::Value();
}

// Each inner list is one tier, strongest first: the caller's own login, its tags, the matching
// wildcard, then "identified". Empty tiers keep their place, so the position tells which kind a
// name is.
TEST(LoginCaller, RanksThePrincipalIntoTiers) {
    using Tiers = login::Tiers;
    struct Case {
        const char* value;
        Tiers tiers;
    };
    // Tags displace the login: the tagged device gets no "tailscale:a@x" and matches
    // "tailscale:tag:*" instead of "tailscale:*". Entries that are not strings are skipped, so [1]
    // leaves no tag and the caller counts as a person again. An anonymous kind is not raised by a
    // login beside it, and an empty login, an empty object or null all end as anonymous.
    const Case cases[] = {
        {R"({"kind":"tailnet","login":"a@x","node":"n","tags":null})",
         {{"tailscale:a@x"}, {}, {"tailscale:*"}, {"identified"}}},
        {R"({"kind":"tailscale-serve","login":"a@x"})",
         {{"tailscale:a@x"}, {}, {"tailscale:*"}, {"identified"}}},
        {R"({"kind":"tailnet","login":"a@x","tags":[1,"tag:ci","tag:b"]})",
         {{}, {"tailscale:tag:ci", "tailscale:tag:b"}, {"tailscale:tag:*"}, {"identified"}}},
        {R"({"kind":"tailnet","login":"a@x","tags":[1]})",
         {{"tailscale:a@x"}, {}, {"tailscale:*"}, {"identified"}}},
        {R"({"kind":"anonymous","login":"a@x"})", {{"anonymous"}}},
        {R"({"kind":"tailnet","login":""})", {{"anonymous"}}},
        {R"({})", {{"anonymous"}}},
        {R"(null)", {{"anonymous"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(login::caller(principal(c.value)), c.tiers) << c.value;
}

// Takes whole requests through decide: the requested name, the accounts file, the choice, the name
// rule again for the chosen account, and the limits on logging in.
TEST(LoginDecide, ChoosesTheAccountOrSaysWhyNot) {
    // The uids lie on both sides of what the wildcard covers: 999 and 65534 are outside it, 1001
    // inside. "-rf" exists as a user, so its refusal can come only from the name rule, not from a
    // failed lookup. The transparent comparator lets find take a string_view without building a
    // string.
    const std::map<std::string, User, std::less<>> users{
        {"root", {"/bin/bash", 0}},     {"alice", {"/bin/bash", 1001}},
        {"bob", {"/bin/sh", 1002}},     {"svc", {"/bin/sh", 999}},
        {"nobody", {"/bin/sh", 65534}}, {"nol", {"/usr/sbin/nologin", 1003}},
        {"fal", {"/bin/false", 1004}},  {"falsy", {"false", 1005}},
        {"-rf", {"/bin/sh", 1006}},
    };
    const char* user = R"({"kind":"tailnet","login":"alice@x","node":"n","tags":null})";
    const char* serve = R"({"kind":"tailscale-serve","login":"bob@x"})";
    // Carries two tags in a fixed order, which the rows use to tell the order of the tags from the
    // order of the defaults.
    const char* tagged = R"({"kind":"tailnet","login":"ci@x","tags":["tag:ci","tag:build"]})";
    const char* anonymous = R"({"kind":"anonymous"})";
    const std::string file = "/etc/orvane/accounts.jsonc";
    const std::string several =
        "refused: several accounts allow you; name one in the host's user field, like root@host";
    // Builds the refusal that several causes share: an unlisted caller, an account the system
    // lacks, and an account the wildcard does not reach all read the same to the caller.
    const auto not_allowed = [&](const std::string& name) {
        return "refused: the " + name + " account is not allowed for you in " + file;
    };

    struct Case {
        const char* name;
        const char* accounts;
        const char* principal;
        // None means that no account was asked for; an empty string is a request, and one that the
        // name rule refuses.
        std::optional<std::string> requested;
        std::string outcome;  // the account, or "refused: <reason>"
        // Stands for the presence of /etc/nologin, which stops every account in the table but
        // root.
        bool nologin = false;
    };
    // Defaults are searched tier by tier, and by file order only within a tier. In the first row
    // "tailscale:*" stands first in the file, yet alice wins because her own login is in an
    // earlier tier. In the third row both tag defaults share a tier, so the earlier line gives bob
    // although tag:ci is the device's first tag. Without a default, a single listed account is
    // taken, while two accounts or a wildcard make the caller name one.
    const Case cases[] = {
        {"own login's default beats tailscale:*",
         R"({"accounts": {"alice": {"principals": ["tailscale:alice@x"]},
                          "bob": {"principals": ["tailscale:*"]}},
             "defaults": {"tailscale:*": "bob", "tailscale:alice@x": "alice"}})",
         user, std::nullopt, "alice"},
        {"a tag's default beats tailscale:tag:*",
         R"({"accounts": {"svc": {"principals": ["tailscale:tag:build"]},
                          "bob": {"principals": ["tailscale:tag:*"]}},
             "defaults": {"tailscale:tag:*": "bob", "tailscale:tag:build": "svc"}})",
         tagged, std::nullopt, "svc"},
        {"within a tier the earlier default wins",
         R"({"accounts": {"svc": {"principals": ["identified"]},
                          "bob": {"principals": ["identified"]}},
             "defaults": {"tailscale:tag:build": "bob", "tailscale:tag:ci": "svc"}})",
         tagged, std::nullopt, "bob"},
        {"a tagged device's refusal names its first tag", "{}", tagged, std::nullopt,
         "refused: no account in " + file + " allows you (tailscale:tag:ci)"},
        {"anonymous never becomes root", R"({"accounts": {"root": {"principals": ["anonymous"]}}})",
         anonymous, "root", not_allowed("root")},
        {"nor gets root unasked", R"({"accounts": {"root": {"principals": ["anonymous"]}}})",
         anonymous, std::nullopt, "refused: no account in " + file + " allows you (anonymous)"},
        {"anonymous gets an account that lists it",
         R"({"accounts": {"bob": {"principals": ["anonymous"]}}})", anonymous, std::nullopt, "bob"},
        {"anonymous has no use of the wildcard",
         R"({"accounts": {"*": {"principals": ["anonymous"]}}})", anonymous, "alice",
         not_allowed("alice")},
        {"wildcard: any regular account on request",
         R"({"accounts": {"*": {"principals": ["identified"]}}})", serve, "alice", "alice"},
        {"wildcard: not a system account", R"({"accounts": {"*": {"principals": ["identified"]}}})",
         serve, "svc", not_allowed("svc")},
        {"wildcard: not nobody", R"({"accounts": {"*": {"principals": ["identified"]}}})", serve,
         "nobody", not_allowed("nobody")},
        {"a system account listed for the caller",
         R"({"accounts": {"*": {"principals": ["identified"]}, "svc": {"principals": ["identified"]}}})",
         serve, "svc", "svc"},
        {"wildcard and nothing asked", R"({"accounts": {"*": {"principals": ["identified"]}}})",
         serve, std::nullopt, several},
        {"one account listed for the caller",
         R"({"accounts": {"alice": {"principals": ["identified"]}}})", serve, std::nullopt,
         "alice"},
        {"two accounts listed for the caller",
         R"({"accounts": {"alice": {"principals": ["identified"]}, "bob": {"principals": ["tailscale:*"]}}})",
         serve, std::nullopt, several},
        // The name rule comes first; choose() alone refuses "*" as not allowed.
        {"asking for the wildcard", R"({"accounts": {"*": {"principals": ["identified"]}}})", serve,
         "*", "refused: \"*\" is not an account name"},
        {"a listed account the system lacks",
         R"({"accounts": {"ghost": {"principals": ["identified"]}}})", user, "ghost",
         not_allowed("ghost")},
        {"a default the system lacks ends the search",
         R"({"accounts": {"alice": {"principals": ["identified"]}},
             "defaults": {"identified": "ghost", "identified": "alice"}})",
         user, std::nullopt,
         "refused: your default ghost account is not allowed for you in " + file},
        {"a default the caller may not use",
         R"({"accounts": {"alice": {"principals": ["tailscale:someone@x"]}},
             "defaults": {"tailscale:alice@x": "alice"}})",
         user, std::nullopt,
         "refused: your default alice account is not allowed for you in " + file},
        {"an account listing none of the caller's principals",
         R"({"accounts": {"alice": {"principals": ["tailscale:someone@x"]}}})", user, "alice",
         not_allowed("alice")},
        {"empty requested name", "{}", user, "", "refused: \"\" is not an account name"},
        {"33 bytes", "{}", user, std::string(33, 'a'),
         "refused: \"" + std::string(33, 'a') + "\" is not an account name"},
        {"leading dash", "{}", user, "-alice", "refused: \"-alice\" is not an account name"},
        {"non-ASCII letter", "{}", user, "alic\u00e9",
         "refused: \"alic\u00e9\" is not an account name"},
        {"control character", "{}", user, "a\nb", "refused: \"a\\nb\" is not an account name"},
        {"a chosen name passes the same rule",
         R"({"accounts": {"-rf": {"principals": ["identified"]}}})", user, std::nullopt,
         "refused: \"-rf\" is not an account name"},
        {"nologin shell", R"({"accounts": {"nol": {"principals": ["identified"]}}})", user, "nol",
         "refused: the nol account cannot log in"},
        {"false shell", R"({"accounts": {"fal": {"principals": ["identified"]}}})", user, "fal",
         "refused: the fal account cannot log in"},
        {"a shell named false without a slash",
         R"({"accounts": {"falsy": {"principals": ["identified"]}}})", user, "falsy", "falsy"},
        {"root despite /etc/nologin",
         R"({"accounts": {"root": {"principals": ["tailscale:alice@x"]}}})", user, "root", "root",
         true},
        {"others not while /etc/nologin exists",
         R"({"accounts": {"alice": {"principals": ["tailscale:alice@x"]}}})", user, std::nullopt,
         "refused: logins are disabled (/etc/nologin)", true},
        {"a principal without kind, tags or login is anonymous",
         R"({"accounts": {"bob": {"principals": ["anonymous"]}}})", "{\"node\":\"n\"}",
         std::nullopt, "bob"},
    };

    for (const auto& c : cases) {
        login::Host host;
        // Answers from the table above, so the outcome does not depend on the accounts of the
        // machine running the test.
        host.user = [&users](std::string_view name) -> std::optional<User> {
            const auto found = users.find(name);
            if (found == users.end()) return std::nullopt;
            return found->second;
        };
        // Refers to the current row; the host is rebuilt in each pass of the loop, so the
        // reference does not outlive it.
        host.logins_disabled = [&c] { return c.nologin; };
        bool loaded = false;
        // Handed to decide as a callback. The flag records whether it was called, which the check
        // at the end of the loop needs.
        const auto load = [&] {
            loaded = true;
            return login::parse(c.accounts, "/test/accounts.jsonc");
        };
        const auto decision = login::decide(c.requested, principal(c.principal), load, host);
        // Folds both results into one string so a row can state either; the prefix keeps a reason
        // from passing for an account name.
        const std::string outcome =
            decision.account ? *decision.account : "refused: " + decision.reason;
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // Each refusal in the table is about the caller or the account, so none may be blamed on
        // the host, not even a disabled login.
        EXPECT_FALSE(decision.host_fault) << c.name;
        // The name rule comes before the file is read.
        if (c.requested && !login::valid_account_name(*c.requested)) {
            // A request such as "-alice" must be turned down on its own, without the accounts file
            // being opened.
            EXPECT_FALSE(loaded) << c.name;
        }
    }
}

// The counterpart of the table above: the caller did nothing wrong, so the flag must be set and
// the parser's message passed on unchanged.
TEST(LoginDecide, AFileThatCannotBeUsedIsTheHostsFault) {
    login::Host host;
    // Every name exists with a usable shell and logins are open, so the broken file is the only
    // possible reason to refuse.
    host.user = [](std::string_view) { return std::optional<User>(User{"/bin/sh", 1000}); };
    host.logins_disabled = [] { return false; };
    const auto decision = login::decide(
        std::nullopt, principal(R"({"kind":"anonymous"})"),
        [] { return login::parse("{", "/etc/orvane/accounts.jsonc"); }, host);
    EXPECT_FALSE(decision.account);
    EXPECT_EQ(decision.reason,
              "bad /etc/orvane/accounts.jsonc: EOF while parsing an object at line 1 column 1");
    EXPECT_TRUE(decision.host_fault);
}

// Calls choose directly, because decide would stop "*" at the name rule and never reach the check
// tested here.
TEST(LoginChoose, TheWildcardEntryIsNoAccount) {
    login::Host host;
    // Any name is found, even "*", so the refusal below cannot come from a missing user.
    host.user = [](std::string_view) { return std::optional<User>(User{"/bin/sh", 1000}); };
    auto accounts = login::parse(R"({"accounts": {"*": {"principals": ["identified"]}}})", "f");
    ASSERT_TRUE(accounts.ok());
    const auto tiers = login::caller(principal(R"({"kind":"tailscale-serve","login":"a@x"})"));
    // "*" is a key in the accounts map and its principals match the caller, yet it may not be
    // handed out as an account. The message names the installed path, not the "f" given to parse.
    EXPECT_EQ(login::choose(*accounts, tiers, "*", host).message(),
              "the * account is not allowed for you in /etc/orvane/accounts.jsonc");
    // The same entry does admit an ordinary name: uid 1000 is within the wildcard's reach, and the
    // name need not be listed.
    EXPECT_EQ(*login::choose(*accounts, tiers, "anyone", host), "anyone");
}

// Uses the machine's real user database, relying only on root being there with uid 0 and on a
// made-up name being absent.
TEST(LoginUser, LooksNamesUpInTheUserDatabase) {
    const auto root = login::user("root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->uid, 0u);
    EXPECT_FALSE(login::user("no-such-account-here"));
    // The length of 6 includes the NUL and the x after it. A lookup that treated the name as a C
    // string would stop at the NUL and find root.
    EXPECT_FALSE(login::user(std::string_view("root\0x", 6)));
}

}  // namespace
