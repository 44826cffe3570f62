// Who the tailnet and Serve listeners let in, and the principal they hand on.
#include "daemon/network/admission.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/json/json.h"

namespace {

using listener::kCannotIdentify;
using listener::kOnlyOwner;
using listener::kServeDidNotIdentify;

// Text that does not parse marks the test as failed but does not stop it: the row goes on with a
// default Value, so the rows after it still run.
json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? *value : json::Value();
}

// The principal's compact text in its own key order, or the reason.
std::string outcome(const listener::Admission& admission) {
    // Both results become one string, so a table row needs a single expected value. Comparing the
    // written JSON also fixes the key order and tells a null from an empty list.
    return admission.admitted() ? json::write(admission.principal()) : admission.reason();
}

// This machine as user 7 without tags. The caller rows are built around its two identities: the
// node id nSELF and the user id 7.
constexpr std::string_view kSelf = R"({"ID":"nSELF","UserID":7,"TailscaleIPs":["100.64.0.1"]})";
// The same node and user but tagged, so a row that changes its result between the two records does
// so because of the tag.
constexpr std::string_view kTaggedSelf = R"({"ID":"nSELF","UserID":7,"Tags":["tag:server"]})";

TEST(TailnetAdmission, Table) {
    // The node id differs from nSELF while the user is 7 in both records, so this caller can be
    // let in for its user but not for being the same node.
    const std::string same_user =
        R"({"Node":{"StableID":"nPHONE","Name":"phone.tail.ts.net.","User":7},"UserProfile":{"LoginName":"ann@example.com"}})";
    // The node name loses its final dot: phone.tail.ts.net. is handed on as phone.tail.ts.net.
    // Absent tags become null, where a later row with an empty list keeps it as [].
    const std::string admitted_same =
        R"({"kind":"tailnet","login":"ann@example.com","node":"phone.tail.ts.net","tags":null})";
    struct Case {
        std::string whois;
        std::string_view self;
        bool allow_identified;
        std::string outcome;
    };
    // Rows about odd user ids give both sides the same value, such as -1 and -1, under different
    // node ids. A plain comparison would admit them, so the refusal shows that the form of the id
    // counts too.
    const Case cases[] = {
        // Nothing usable from whois.
        {"null", kSelf, true, std::string(kCannotIdentify)},
        {R"({"Node":{"StableID":5}})", kSelf, true, std::string(kCannotIdentify)},
        {R"({"UserProfile":{"LoginName":"ann@example.com"}})", kSelf, true,
         std::string(kCannotIdentify)},
        // The same user on an untagged machine, with or without the flag.
        {same_user, kSelf, false, admitted_same},
        {same_user, kSelf, true, admitted_same},
        // Not when this machine is tagged, unless the flag says so.
        {same_user, kTaggedSelf, false, std::string(kOnlyOwner)},
        {same_user, kTaggedSelf, true, admitted_same},
        // Another user needs the flag.
        {R"({"Node":{"StableID":"nX","Name":"x","User":8},"UserProfile":{"LoginName":"bob@example.com"}})",
         kSelf, false, std::string(kOnlyOwner)},
        {R"({"Node":{"StableID":"nX","Name":"x","User":8},"UserProfile":{"LoginName":"bob@example.com"}})",
         kSelf, true, R"({"kind":"tailnet","login":"bob@example.com","node":"x","tags":null})"},
        // A tagged caller with the owner's user id still needs the flag.
        {R"({"Node":{"StableID":"nT","Name":"ci.","User":7,"Tags":["tag:ci"]}})", kSelf, false,
         std::string(kOnlyOwner)},
        {R"({"Node":{"StableID":"nT","Name":"ci.","User":7,"Tags":["tag:ci"]}})", kSelf, true,
         R"({"kind":"tailnet","login":null,"node":"ci","tags":["tag:ci"]})"},
        // Empty tags are no tags.
        {R"({"Node":{"StableID":"nE","Name":"e","User":7,"Tags":[]}})", kSelf, false,
         R"({"kind":"tailnet","login":null,"node":"e","tags":[]})"},
        // This very node, tagged or not, and whatever its user.
        {R"({"Node":{"StableID":"nSELF","Name":"self..","Tags":["tag:x"]}})", kTaggedSelf, false,
         R"({"kind":"tailnet","login":null,"node":"self","tags":["tag:x"]})"},
        // Names of dots only, or not a string.
        {R"({"Node":{"StableID":"nSELF","Name":"..."}})", kSelf, false,
         R"({"kind":"tailnet","login":null,"node":"","tags":null})"},
        {R"({"Node":{"StableID":"nSELF","Name":3}})", kSelf, false,
         R"({"kind":"tailnet","login":null,"node":"","tags":null})"},
        // User ids that are not non-negative integers never match.
        {R"({"Node":{"StableID":"nN","Name":"n","User":-1}})", R"({"ID":"s","UserID":-1})", false,
         std::string(kOnlyOwner)},
        {R"({"Node":{"StableID":"nN","Name":"n","User":1.5}})", R"({"ID":"s","UserID":1.5})", false,
         std::string(kOnlyOwner)},
        {R"({"Node":{"StableID":"nN","Name":"n","User":"7"}})", R"({"ID":"s","UserID":"7"})", false,
         std::string(kOnlyOwner)},
    };
    for (const auto& c : cases) {
        // The message carries all three inputs, since the rows have no names and a failure could
        // not otherwise be traced to its row.
        EXPECT_EQ(outcome(listener::admit(parse(c.whois), parse(c.self), c.allow_identified)),
                  c.outcome)
            << "whois " << c.whois << " self " << c.self << " flag " << c.allow_identified;
    }
}

// Serve gives only a login, so the decision rests on that login, the owner's login and the flag.
TEST(ServeAdmission, Table) {
    using Login = std::optional<std::string>;
    struct Case {
        Login login, owner;
        bool allow_identified;
        std::string outcome;
    };
    const Case cases[] = {
        {std::nullopt, Login("ann@example.com"), true, std::string(kServeDidNotIdentify)},
        {Login(""), Login(""), true, std::string(kServeDidNotIdentify)},
        {Login("ann@example.com"), Login("ann@example.com"), false,
         R"({"kind":"tailscale-serve","login":"ann@example.com"})"},
        {Login("Ann@example.com"), Login("ann@example.com"), false, std::string(kOnlyOwner)},
        {Login("Ann@example.com"), Login("ann@example.com"), true,
         R"({"kind":"tailscale-serve","login":"Ann@example.com"})"},
        {Login("ann@example.com"), std::nullopt, false, std::string(kOnlyOwner)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(listener::admit_serve(c.login, c.owner, c.allow_identified)), c.outcome)
            << c.login.value_or("(none)") << " / " << c.owner.value_or("(none)");
    }
}

// The owner's login is found in two steps: Self.UserID gives a number, and its decimal text is the
// key in the User map, so 7 leads to the entry "7".
TEST(OwnerLogin, FromTheStatus) {
    struct Case {
        std::string status;
        std::optional<std::string> owner;
    };
    // Each row after the first breaks one thing and must give none: a tagged machine, no entry for
    // the id, a login that is not a string, a negative id, no id. The row with -7 does have a
    // matching "-7" entry, so its result comes from the sign and not from a failed look-up.
    const Case cases[] = {
        {R"({"Self":{"UserID":7},"User":{"7":{"LoginName":"ann@example.com"}}})",
         "ann@example.com"},
        {R"({"Self":{"UserID":7,"Tags":["tag:a"]},"User":{"7":{"LoginName":"ann@example.com"}}})",
         std::nullopt},
        {R"({"Self":{"UserID":7},"User":{"8":{"LoginName":"ann@example.com"}}})", std::nullopt},
        {R"({"Self":{"UserID":7},"User":{"7":{"LoginName":7}}})", std::nullopt},
        {R"({"Self":{"UserID":-7},"User":{"-7":{"LoginName":"x"}}})", std::nullopt},
        {R"({"Self":{}})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listener::owner_login(parse(c.status)), c.owner) << c.status;
}

}  // namespace
