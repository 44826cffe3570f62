/*
 * Turns the daemon's latest status reply, the listen switch and the stored settings into the texts
 * of the server settings and the request that changes listening. The functions keep no state, and
 * where several cases could apply the first one that fits gives the answer, so the order of the
 * tests matters. serverListenRequest falls back on defaultHostname, and serverAddressDetail asks
 * serverAddress before it explains why there is no address.
 */
#include "app/core/server/server_pane_model.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <vector>

namespace app {
namespace {

// Tab is a control character, not a space separator, so it needs its own test. Line breaks are
// neither and are not trimmed.
bool spaceOrTab(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string plural(long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

// Lowercases the name, turns what is neither a plain letter nor numeric into dashes, and joins the
// remaining parts with single dashes. "Studio's PC (2)" becomes "studios pc (2)", then
// "studios-pc--2-", then "studios-pc-2" with the suffix added. An empty name, or one with nothing
// to keep, ends up the same as "mac".
std::string defaultHostname(std::string_view computerName) {
    std::string source = computerName.empty() ? std::string("mac") : std::string(computerName);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(source);
    text.toLower(icu::Locale::getRoot());
    text.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x27)), icu::UnicodeString());
    text.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2019)), icu::UnicodeString());

    std::string mapped;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return "mac-orvane";
    clusters->setText(text);
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        const UChar32 first = text.char32At(start);
        // A letter with a combining accent is one cluster of two code points and becomes a single
        // dash, as the precomposed letter does.
        const bool single = text.moveIndex32(start, 1) == end;
        if (single && first < 0x80 && u_isalpha(first)) {
            mapped += static_cast<char>(first);
        } else if (u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            text.tempSubStringBetween(start, end).toUTF8String(mapped);
        } else {
            mapped += '-';
        }
    }
    std::string joined;
    std::size_t i = 0;
    while (i < mapped.size()) {
        std::size_t dash = mapped.find('-', i);
        if (dash == std::string::npos) dash = mapped.size();
        if (dash > i) {
            if (!joined.empty()) joined += '-';
            joined.append(mapped, i, dash - i);
        }
        i = dash + 1;
    }
    if (joined.empty()) joined = "mac";
    return joined + "-orvane";
}

JSONValue::Object serverListenRequest(bool enable, const UserDefaults& defaults,
                                      std::string_view computerName) {
    // An empty stored name counts as none.
    std::string hostname = defaults.string(kServerTailscaleHostname).value_or("");
    if (hostname.empty()) hostname = defaultHostname(computerName);
    return {{"type", "server.listen"},
            {"enable", enable},
            {"hostname", hostname},
            {"limit", defaults.boolean(kServerLimitToTailscaleAccount).value_or(true)}};
}

// Shows the largest unit and the next smaller one, which is left out when it is 0: 3725 gives "1
// hour, 2 minutes" and 3605 gives "1 hour". What is left beyond that is cut, not rounded. A
// negative time, as when the clock was set back, gives "0 seconds".
std::string runningFor(double seconds) {
    const long long s = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    if (s < 60) return plural(s, "second");
    if (s < 3600) return plural(s / 60, "minute") + (s % 60 ? ", " + plural(s % 60, "second") : "");
    if (s < 86400)
        return plural(s / 3600, "hour") +
               (s % 3600 / 60 ? ", " + plural(s % 3600 / 60, "minute") : "");
    return plural(s / 86400, "day") +
           (s % 86400 / 3600 ? ", " + plural(s % 86400 / 3600, "hour") : "");
}

// statusError wins over a reply that is also at hand, and a reply without a start time gives no
// line.
std::optional<std::string> serverStatusLine(bool down, bool stale,
                                            const std::optional<std::string>& statusError,
                                            const std::optional<Msg>& status, double now) {
    if (down) return "Not running";
    if (stale)
        return "Running an older version. Restart it to finish the update; agents and \"orvane\" "
               "commands need the "
               "new one.";
    if (statusError) return *statusError;
    if (!status) return "Checking\u2026";
    if (status->started_at) return "Running for " + runningFor(now - *status->started_at);
    return std::nullopt;
}

std::optional<std::string> serverAddress(const std::optional<Msg>& status) {
    if (!status || !status->tailscale) return std::nullopt;
    const TailscaleDevice& t = *status->tailscale;
    if (t.cert.value_or(false) && t.name) return t.name;
    return std::nullopt;
}

// An address is shown even with listen off. The certificate error has to be tested before the
// plain "Running" case, or it would read as still waiting.
ServerAddressDetail serverAddressDetail(const std::optional<Msg>& status, bool listen) {
    if (auto address = serverAddress(status)) return {"https://" + *address, false, true};
    if (!listen) return {"Turn on Serve over Tailscale to get an address."};
    const TailscaleDevice* t = status && status->tailscale ? &*status->tailscale : nullptr;
    if (t && t->state == "Running" && t->cert_error)
        return {"No HTTPS certificate: " + *t->cert_error};
    if (t && t->state == "Running") return {"Waiting for an HTTPS certificate\u2026", true};
    if (t && t->state == "NeedsLogin") return {"Sign Orvane in to Tailscale to get an address."};
    return {"Connecting to Tailscale\u2026", true};
}

std::optional<TailscaleNodeRow> tailscaleNodeRow(const std::optional<Msg>& status, bool listen,
                                                 const std::string& hostnameDraft) {
    if (!listen || !status || !status->tailscale) return std::nullopt;
    const TailscaleDevice& t = *status->tailscale;
    using K = TailscaleNodeRow::Kind;
    if (t.state == "Running")
        return TailscaleNodeRow{
            K::signedIn, "Signed in to Tailscale",
            t.login ? "Signed in as " + *t.login : std::string("Tagged device")};
    if (t.state == "NeedsLogin")
        return TailscaleNodeRow{
            K::needsLogin, "Sign in to Tailscale",
            "Orvane joins your tailnet as its own device, " + hostnameDraft + "."};
    // An error wins over the state, and a state without a text of its own is shown as it came.
    std::string detail = t.error                 ? *t.error
                         : t.state == "Starting" ? std::string("Starting\u2026")
                                                 : t.state;
    return TailscaleNodeRow{K::other, "Tailscale", detail};
}

std::string serverAccountText(const std::optional<Msg>& status) {
    if (status && status->tailscale && status->tailscale->login) return *status->tailscale->login;
    return "your Tailscale account";
}

std::string serverTagsText(const std::optional<Msg>& status) {
    if (!status || !status->tailscale || !status->tailscale->tags) return "None";
    std::string out;
    for (const std::string& tag : *status->tailscale->tags)
        out += (out.empty() ? "" : ", ") + tag;
    return out;
}

// The two results differ when the default is meant: a draft that is blank or equals defaultName
// stores an empty string, which serverListenRequest takes as the default, while the field shows
// defaultName. A draft of " studio " gives "studio" in both.
SavedHostname saveHostname(std::string_view draft, std::string_view defaultName) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(draft.data(), static_cast<int32_t>(draft.size())));
    int32_t begin = 0;
    int32_t end = text.length();
    while (begin < end && spaceOrTab(static_cast<char32_t>(text.char32At(begin))))
        begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t last = text.moveIndex32(end, -1);
        if (!spaceOrTab(static_cast<char32_t>(text.char32At(last)))) break;
        end = last;
    }
    std::string trimmed;
    text.tempSubStringBetween(begin, end).toUTF8String(trimmed);
    SavedHostname out;
    out.stored = trimmed == defaultName ? std::string() : trimmed;
    out.field = trimmed.empty() ? std::string(defaultName) : trimmed;
    return out;
}

}  // namespace app
