// The Server page's host name, listen request and the texts it picks from
// the daemon's state.
#include "app/core/server/server_pane_model.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(ServerPaneModel, DefaultHostnameFromTheComputerName) {
    // In the second row the accented letter becomes a hyphen, the curly apostrophe vanishes and
    // the two spaces join into one hyphen, giving "caf-s-mac". Hyphens left at either end are
    // dropped, so a name with no usable character ends up empty and falls back to "mac".
    struct Case {
        const char* name;
        const char* host;
    } cases[] = {
        {"Lab's MacBook Pro", "labs-macbook-pro-orvane"},
        {"Caf\u00e9\u2019s  Mac", "caf-s-mac-orvane"},
        {"\u2603 !! \u2603", "mac-orvane"},
        {"", "mac-orvane"},
        {"--Build_Box 2--", "build-box-2-orvane"},
        // Numerals of any script and fractions stay; other letters do not.
        {"Box \u0663\u00bd \u00df", "box-\u0663\u00bd-orvane"},
        // An ASCII letter with a combining mark is one character, not a letter.
        {"e\u0301x", "x-orvane"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultHostname(c.name), c.host) << c.name;
}

TEST(ServerPaneModel, ListenRequestReadsTheStoredSettings) {
    MemoryUserDefaults defaults;
    // With nothing stored, the host name comes from the computer's name and the limit is on.
    EXPECT_EQ(serverListenRequest(true, defaults, "Lab's MacBook Pro"),
              (JSONValue::Object{{"type", "server.listen"},
                                 {"enable", true},
                                 {"hostname", "labs-macbook-pro-orvane"},
                                 {"limit", true}}));
    defaults.setString(kServerTailscaleHostname, "studio");
    defaults.setBoolean(kServerLimitToTailscaleAccount, false);
    // Turning the server off still sends the host name and the limit. The stored name wins, so the
    // computer name "x" leaves no trace.
    EXPECT_EQ(serverListenRequest(false, defaults, "x"),
              (JSONValue::Object{{"type", "server.listen"},
                                 {"enable", false},
                                 {"hostname", "studio"},
                                 {"limit", false}}));
    // A value of the wrong type counts as unset, so the limit falls back to on instead of being
    // lifted.
    defaults.setString(kServerLimitToTailscaleAccount, "no");  // not a Bool: on
    EXPECT_EQ(serverListenRequest(false, defaults, "x").at("limit"), JSONValue(true));
}

// Leaving out startedAt gives a status that has arrived but carries no start time, which is a
// different case from having no status at all.
Msg statusWith(std::optional<TailscaleDevice> node,
               std::optional<double> startedAt = std::nullopt) {
    Msg m;
    m.type = "server.status";
    m.tailscale = std::move(node);
    m.started_at = startedAt;
    return m;
}

TailscaleDevice node(std::string state) {
    TailscaleDevice t;
    t.state = std::move(state);
    return t;
}

TEST(ServerPaneModel, StatusLineByFirstRuleThatHolds) {
    const std::optional<std::string> error = std::string("daemon disconnected");
    // Each of the first four calls lifts the condition that won the call before: down, then stale,
    // then the error, then the missing status. Reordering the rules breaks one of them.
    EXPECT_EQ(serverStatusLine(true, true, error, statusWith({}, 1), 100), "Not running");
    // Finding the text at position 0 checks only how the line begins, so the rest of the sentence
    // can change freely.
    EXPECT_EQ(serverStatusLine(false, true, error, {}, 100)->rfind("Running an older version.", 0),
              0u);
    EXPECT_EQ(serverStatusLine(false, false, error, statusWith({}, 1), 100), "daemon disconnected");
    EXPECT_EQ(serverStatusLine(false, false, {}, {}, 100), "Checking\u2026");
    // The difference is 10925 seconds, or 3 hours, 2 minutes and 5 seconds; only the two largest
    // units are shown.
    EXPECT_EQ(serverStatusLine(false, false, {}, statusWith({}, 1000), 1000 + 3 * 3600 + 125),
              "Running for 3 hours, 2 minutes");
    EXPECT_EQ(serverStatusLine(false, false, {}, statusWith({}), 100), std::nullopt);
    EXPECT_EQ(runningFor(61), "1 minute, 1 second");
    EXPECT_EQ(runningFor(2 * 86400 + 3600), "2 days, 1 hour");
}

TEST(ServerPaneModel, AddressNeedsTheCertificate) {
    TailscaleDevice running = node("Running");
    running.name = "studio.tail1.ts.net";
    // A name alone is not an address: without the certificate the row shows a spinner and
    // serverAddress returns nothing.
    EXPECT_EQ(serverAddressDetail(statusWith(running), true),
              (ServerAddressDetail{"Waiting for an HTTPS certificate\u2026", true}));
    EXPECT_EQ(serverAddress(statusWith(running)), std::nullopt);
    TailscaleDevice failed = running;
    // The certificate's error takes the place of the waiting text.
    failed.cert_error = "rate limited";
    EXPECT_EQ(serverAddressDetail(statusWith(failed), true).text,
              "No HTTPS certificate: rate limited");
    running.cert = true;
    EXPECT_EQ(serverAddress(statusWith(running)), "studio.tail1.ts.net");
    // Listening is off here, yet the address still shows, because a held certificate is considered
    // before the switch.
    EXPECT_EQ(serverAddressDetail(statusWith(running), false),
              (ServerAddressDetail{"https://studio.tail1.ts.net", false, true}));
    EXPECT_EQ(serverAddressDetail(std::nullopt, false).text,
              "Turn on Serve over Tailscale to get an address.");
    EXPECT_EQ(serverAddressDetail(statusWith(node("NeedsLogin")), true).text,
              "Sign Orvane in to Tailscale to get an address.");
    // A node that is neither running nor waiting for a login counts as still connecting while
    // listening is on.
    EXPECT_EQ(serverAddressDetail(statusWith(node("Stopped")), true),
              (ServerAddressDetail{"Connecting to Tailscale\u2026", true}));
}

TEST(ServerPaneModel, NodeRowAccountAndTags) {
    TailscaleDevice t = node("Running");
    // Listening off hides the row even though the node is running.
    EXPECT_EQ(tailscaleNodeRow(statusWith(t), false, "h"), std::nullopt);
    EXPECT_EQ(tailscaleNodeRow(statusWith(t), true, "h")->detail, "Tagged device");
    t.login = "ada@example.com";
    t.tags = std::vector<std::string>{"tag:a", "tag:b"};
    // The node now has both a login and tags, and the login wins; "Tagged device" above is for a
    // running node without a login.
    EXPECT_EQ(tailscaleNodeRow(statusWith(t), true, "h")->detail, "Signed in as ada@example.com");
    EXPECT_EQ(serverAccountText(statusWith(t)), "ada@example.com");
    EXPECT_EQ(serverAccountText(std::nullopt), "your Tailscale account");
    EXPECT_EQ(serverTagsText(statusWith(t)), "tag:a, tag:b");
    EXPECT_EQ(serverTagsText(std::nullopt), "None");
    EXPECT_EQ(tailscaleNodeRow(statusWith(node("NeedsLogin")), true, "box-orvane")->detail,
              "Orvane joins your tailnet as its own device, box-orvane.");
    TailscaleDevice broken = node("Starting");
    EXPECT_EQ(tailscaleNodeRow(statusWith(broken), true, "h")->detail, "Starting\u2026");
    // An error replaces the text chosen from the state, here "Starting…".
    broken.error = "no state directory";
    EXPECT_EQ(tailscaleNodeRow(statusWith(broken), true, "h")->detail, "no state directory");
    // A state with no text of its own is shown as it came.
    EXPECT_EQ(tailscaleNodeRow(statusWith(node("Weird")), true, "h")->detail, "Weird");
}

TEST(ServerPaneModel, SavingTheHostnameField) {
    // A draft that trims to nothing or to the default is stored as empty, which stands for the
    // default, while the field shows the default's full name. Trimming takes tabs, no-break and
    // ideographic spaces too.
    struct Case {
        const char* draft;
        const char* stored;
        const char* field;
    } cases[] = {
        {"box-orvane", "", "box-orvane"},
        {" \t\u00a0box-orvane\u3000", "", "box-orvane"},
        {"   ", "", "box-orvane"},
        {" studio ", "studio", "studio"},
        {"studio\n", "studio\n", "studio\n"},  // line breaks are not trimmed
    };
    for (const Case& c : cases) {
        SavedHostname saved = saveHostname(c.draft, "box-orvane");
        EXPECT_EQ(saved.stored, c.stored) << c.draft;
        EXPECT_EQ(saved.field, c.field) << c.draft;
    }
}

}  // namespace
}  // namespace app
