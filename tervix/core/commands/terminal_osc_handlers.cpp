// OSCs that reach the host: working directory and document (OSC 7, 6),
// hyperlinks (OSC 8), the clipboard (OSC 52), notifications (OSC 777) and
// the OSC 1337 family (capabilities, inline images, other content).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/base64.h"
#include "tervix/core/parser/osc_text.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::optional<std::vector<std::uint8_t>> decodeBase64(Bytes text) {
    auto decoded = base64::decode(oscTextOf(text), base64::Padding::Canonical);
    // Failure is nullopt, so callers can tell it from text that decodes to no bytes.
    if (!decoded) return std::nullopt;
    return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

// width=, height= of an inline image: "auto" unless a number in range.
ImageSizeRequest imageSize(const std::optional<std::string>& value) {
    using Kind = ImageSizeRequest::Kind;
    if (!value || *value == "auto") return {};
    std::string_view text = *value;
    Kind kind = Kind::cells;
    // The upper bound depends on the unit: "200" exceeds 199 cells and falls back to auto, while
    // "200px" is accepted. The suffix must be cut before the number is parsed.
    std::int64_t low = 1;
    std::int64_t high = 199;
    if (text.ends_with('%')) {
        kind = Kind::percent;
        high = 100;
        text.remove_suffix(1);
    } else if (text.ends_with("px")) {
        kind = Kind::pixels;
        high = 4095;
        text.remove_suffix(2);
    }
    const auto number = parseSignedDecimal(text);
    if (!number || *number < low || *number > high) return {};
    return {kind, static_cast<int>(*number)};
}

// key=value pairs between ";"; reading stops at the first pair that is
// empty, has no "=" or is not UTF-8, keeping what was read.
std::map<std::string, std::string> imageHeader(Bytes header) {
    std::map<std::string, std::string> pairs;
    std::size_t start = 0;
    // With <= an empty header, or one ending in ";", gets one more pass, which finds an empty pair
    // and stops. After a last pair without ";", start is size + 1 and the loop ends.
    while (start <= header.size()) {
        std::size_t end = start;
        while (end < header.size() && header[end] != ';')
            ++end;
        const Bytes pair = header.subspan(start, end - start);
        const auto equals = std::find(pair.begin(), pair.end(), std::uint8_t{'='});
        if (pair.empty() || equals == pair.end()) break;
        // The split is at the first "=", so a value may contain further ones.
        const auto split = static_cast<std::size_t>(equals - pair.begin());
        auto key = utf8Text(pair.first(split));
        auto value = utf8Text(pair.subspan(split + 1));
        if (!key || !value) break;
        // A repeated key keeps its last value: "width=1;width=2" gives 2.
        pairs.insert_or_assign(std::move(*key), std::move(*value));
        start = end + 1;
    }
    return pairs;
}

// Compares character ranges directly, so the locale has no say. Empty text passes.
bool isAlphanumericAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

}  // namespace

void Terminal::oscSetCurrentDocument(std::span<const std::uint8_t> data) {
    const auto host = delegate();
    if (!host || !host->isProcessTrusted(*this)) return;
    auto text = utf8Text(data);
    if (!text) return;
    // Stored before the host is told, because the callback carries only the terminal and the host
    // has to read the new value from it.
    hostCurrentDocument = std::move(*text);
    host->hostCurrentDocumentUpdated(*this);
}

void Terminal::oscSetCurrentDirectory(std::span<const std::uint8_t> data) {
    const auto host = delegate();
    if (!host || !host->isProcessTrusted(*this)) return;
    auto text = utf8Text(data);
    if (!text) return;
    // The text is kept as received, not parsed as a URL, and is in place before the callback for
    // the same reason as the document.
    hostCurrentDirectory = std::move(*text);
    host->hostCurrentDirectoryUpdated(*this);
}

void Terminal::oscHyperlink(std::span<const std::uint8_t> data) {
    if (data.size() == 1 && data[0] == ';') {
        activeHyperlink.reset();
        return;
    }
    // The whole "params;URI" is kept; readers take the URI after the first ";".
    activeHyperlink = ActiveHyperlink::pending(asciiText(data).value_or(std::string()));
}

// Turns the active link into a payload code on first need; until then it stays pending and takes
// no code. The outcome is kept in the link, so later calls do not look the text up again. 0 means
// no link.
std::uint16_t Terminal::hyperlinkPayloadCode() {
    if (!activeHyperlink) return 0;
    ActiveHyperlink& link = *activeHyperlink;
    if (link.state == ActiveHyperlink::State::pending) {
        if (const auto atom = makePayload(std::move(link.text))) {
            link = {ActiveHyperlink::State::resolved, {}, *atom};
        } else {
            // The failure is remembered too: the text was moved into the lookup, so there is
            // nothing left to retry with, and this link keeps giving 0.
            link = {ActiveHyperlink::State::unavailable, {}, {}};
        }
    }
    return link.state == ActiveHyperlink::State::resolved ? link.atom.code : 0;
}

std::optional<TinyAtom> Terminal::makePayload(std::string value) {
    const auto atom = lookupPayloadCode(std::move(value));
    // Records the code as held by this terminal; releaseUnusedPayloadCodes works from this set
    // when it gives codes back.
    if (atom) payloadCodes_.insert(atom->code);
    return atom;
}

std::optional<std::string> Terminal::stringPayload(const PackedCellView& cell) const {
    const std::uint16_t code = cell.cell.payloadCode();
    if (code == 0) return std::nullopt;
    return TinyAtom{code}.target();
}

void Terminal::oscClipboard(std::span<const std::uint8_t> data) {
    const auto semicolon = std::find(data.begin(), data.end(), std::uint8_t{';'});
    if (semicolon == data.end()) return;
    const auto split = static_cast<std::size_t>(semicolon - data.begin());
    std::string selection = asciiText(data.first(split)).value_or(std::string());
    // An empty or non-ASCII selection becomes "c", and a reply names it so: ";?" is answered as
    // "52;c;" and the data.
    if (selection.empty()) selection = "c";
    const Bytes content = data.subspan(split + 1);
    const auto host = delegate();
    if (!host) return;

    if (content.size() == 1 && content[0] == '?') {
        if (host->clipboardReadRequest(*this, selection)) return;  // the host answers
        // Reached when the host declined to answer by itself. If it then supplies no contents, the
        // program gets no reply at all.
        const auto clipboard = host->clipboardRead(*this);
        if (!clipboard) return;
        std::string reply = oscIntroducer() + "52;" + selection + ";";
        base64::encode_append(oscTextOf(*clipboard), reply);
        reply += stringTerminator();
        sendResponse(reply);
        return;
    }
    // Content that does not decode leaves the clipboard untouched.
    if (const auto decoded = decodeBase64(content)) host->clipboardCopy(*this, *decoded);
}

void Terminal::oscNotification(std::span<const std::uint8_t> data) {
    const auto text = utf8Text(data);
    if (!text) return;
    std::vector<std::string_view> pieces;
    std::string_view rest = *text;
    for (;;) {
        const auto semicolon = rest.find(';');
        pieces.push_back(rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    // Three pieces are the minimum: "notify;Title" is dropped, while "notify;Title;" notifies with
    // an empty body.
    if (pieces.size() < 3 || pieces[0] != "notify") return;
    // The body is everything after the title, its own ";" included.
    const std::string_view title = pieces[1];
    // For "notify;Build;a;b" this is 6 + 1 + 5 + 1 = 13, where "a;b" starts.
    const std::size_t bodyStart = pieces[0].size() + 1 + title.size() + 1;
    if (auto d = delegate()) {
        d->notify(*this, std::string(title), text->substr(bodyStart));
    }
}

void Terminal::osciTerm2(std::span<const std::uint8_t> data) {
    static constexpr std::string_view capabilities = "Capabilities";
    // Tested before the search for "=", which would drop this request because it has none.
    if (oscTextOf(data) == capabilities) {
        const auto& report = options_.featureReport;
        // Letters and digits cannot end the sequence early or add fields to it; a report with
        // anything else is not sent.
        if (report && isAlphanumericAscii(*report)) {
            sendResponse(oscIntroducer() + "1337;Capabilities=" + *report + stringTerminator());
        }
        return;
    }
    const auto equals = std::find(data.begin(), data.end(), std::uint8_t{'='});
    if (equals == data.end()) return;
    const auto keyLength = static_cast<std::size_t>(equals - data.begin());
    const auto key = utf8Text(data.first(keyLength));
    if (!key) return;
    const auto host = delegate();
    if (*key != "File") {
        // The host gets the whole data, key and "=" included, so it can parse content this
        // terminal does not handle.
        if (host) host->iTermContent(*this, data);
        return;
    }
    const Bytes afterKey = data.subspan(keyLength + 1);
    // The first ":" ends the header. It cannot come from the image data, since base64 does not use
    // that character.
    const auto colon = std::find(afterKey.begin(), afterKey.end(), std::uint8_t{':'});
    if (colon == afterKey.end()) return;
    const auto headerLength = static_cast<std::size_t>(colon - afterKey.begin());
    const auto header = imageHeader(afterKey.first(headerLength));
    const auto value = [&](const char* name) -> std::optional<std::string> {
        const auto found = header.find(name);
        if (found == header.end()) return std::nullopt;
        return found->second;
    };
    // A missing "inline" counts as not inline, and the file goes to the host undecoded.
    if (value("inline") != "1") {
        if (host) host->iTermContent(*this, data);
        return;
    }
    const auto image = decodeBase64(afterKey.subspan(headerLength + 1));
    if (!image || !host) return;
    // The aspect ratio is kept when the key is absent; when present, any value but "1" turns that
    // off.
    const auto preserve = value("preserveAspectRatio");
    host->createImage(*this, *image, imageSize(value("width")), imageSize(value("height")),
                      !preserve || *preserve == "1");
}

}  // namespace tervix
