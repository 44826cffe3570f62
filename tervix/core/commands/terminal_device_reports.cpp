// Device attributes (DA1, DA2), the version report XTVERSION with the
// identity text it carries, and the cursor style DECSCUSR.
#include <string>

#include "tervix/core/diagnostics/build_identity.h"
#include "tervix/core/parser/diagnostic_text.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// Only printable ASCII goes into the identity: a reply carrying control or
// non-ASCII bytes could end the DCS early or confuse the program reading it.
std::string printableAscii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Other bytes are dropped, not replaced, so the result may be shorter or empty.
        if (b >= 0x20 && b <= 0x7E) out += c;
    }
    return out;
}

}  // namespace

// Answers primary and secondary device attributes; the primary reply depends on the start of
// termName, and a name matching no prefix gets no reply.
void Terminal::cmdSendDeviceAttributes(const CsiParameters& p,
                                       std::span<const std::uint8_t> collect) {
    // A parameter of 1 or more gets no answer, only a log line unless silentLog_ is set.
    if (p[0] >= 1) {
        if (!silentLog_) {
            info("SendDeviceAttributes got " + parameterList(p) + " and " +
                 std::string(collect.begin(), collect.end()));
        }
        return;
    }
    if (collect.size() == 1 && collect[0] == '>') {
        sendResponse(csiIntroducer() + ">65;20;1c");
        return;
    }
    // Tertiary DA (CSI = c) and anything else stay unanswered.
    if (!collect.empty()) return;
    const std::string_view name = options_.termName;
    if (name.starts_with("xterm")) {
        std::string reply = csiIntroducer() + "?65";
        if (options_.enableSixelReported) reply += ";4";
        reply += ";1;2;6;21;22;17;28c";
        sendResponse(reply);
    } else if (name.starts_with("screen") || name.starts_with("rxvt-unicode")) {
        sendResponse(csiIntroducer() + "?1;2c");
    } else if (name.starts_with("linux")) {
        sendResponse(csiIntroducer() + "?6c");
    }
}

// Joins name, tag, branch and version, leaving out an optional part that is absent or empty after
// filtering. Tag v1.4.0, branch main and version abc give "Tervix 1.4.0-main+abc:".
std::string Terminal::xtVersionIdentity(std::optional<std::string_view> tag,
                                        std::optional<std::string_view> branch,
                                        std::optional<std::string_view> version) {
    constexpr std::size_t kMaxLength = 256;
    std::string identity = "Tervix";
    if (tag) {
        std::string t = printableAscii(*tag);
        if (!t.empty() && t.front() == 'v') t.erase(0, 1);
        if (!t.empty()) identity += " " + t;
    }
    if (branch) {
        const std::string b = printableAscii(*branch);
        if (!b.empty()) identity += "-" + b;
    }
    if (version) {
        const std::string v = printableAscii(*version);
        if (!v.empty() && v != "unknown") identity += "+" + v;
    }
    identity += ":";
    // A longer text is cut to 255 characters and given back its colon, so the result is 256 at
    // most and still ends in one.
    if (identity.size() > kMaxLength) {
        identity.resize(kMaxLength - 1);
        identity += ":";
    }
    return identity;
}

void Terminal::cmdXTVERSION(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    if (collect.size() != 1 || collect[0] != '>' || p.count() != 1 || p[0] != 0) return;
    const std::string identity =
        xtVersionIdentity(TervixBuildInfo::tag, TervixBuildInfo::branch, TervixBuildInfo::version);
    // Introducer and terminator must match: 0x90 with 0x9c, or ESC P with ESC and a backslash. The
    // identity is printable ASCII, so it cannot contain either terminator.
    sendResponse((modes_.send8bit() ? std::string("\x90") : std::string("\x1bP")) + ">|" +
                 identity + (modes_.send8bit() ? std::string("\x9c") : std::string("\x1b\\")));
}

void Terminal::cmdSetCursorStyle(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    if (collect.size() != 1 || collect[0] != ' ') return;
    const int ps = p[0];
    // 0 returns to the terminal's default style; 1 picks the first entry of allCursorStyles, and a
    // number past its end is ignored.
    if (ps == 0) return setCursorStyle(defaultCursorStyle_);
    if (ps >= 1 && ps <= static_cast<int>(allCursorStyles.size()))
        setCursorStyle(allCursorStyles[static_cast<std::size_t>(ps - 1)]);
}

void Terminal::setCursorStyle(CursorStyle style) {
    // Repeating the current style returns early, so the delegate hears only of real changes, when
    // options_ already holds the new style.
    if (style == options_.cursorStyle) return;
    options_.cursorStyle = style;
    if (auto d = delegate()) d->cursorStyleChanged(*this, style);
}

}  // namespace tervix
