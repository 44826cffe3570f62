/*
 * Reads request metadata into typed fields and builds the reply packets. parse first collects the
 * raw value of each known key and only then checks and decodes them, so the order of different
 * keys does not matter. Replies grow in one byte vector: appendHead opens a packet, optional
 * fields and payload follow, and appendEnd closes it. The two longer replies send an OK packet,
 * then DATA, then DONE. The encoders write the id as given, so it must already have the form that
 * sanitizedID produces.
 */
#include "tervix/core/clipboard/kitty_clipboard_packets.h"

#include <algorithm>
#include <cstring>

#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/core/parser/osc_text.h"

namespace tervix {

namespace {

constexpr std::size_t kIdLimit = 512;
constexpr std::size_t kTextValueLimit = 4096;

std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A text value: empty stays empty, anything else must be Base64 of UTF-8.
std::optional<std::string> decodeTextValue(std::optional<std::span<const std::uint8_t>> value) {
    // A missing key and an empty value both count as an empty string, which leaves nullopt to mean
    // that the value was present but bad.
    if (!value || value->empty()) return std::string();
    const auto decoded = KittyClipboardBase64Decoder::decode(*value, kTextValueLimit);
    if (!decoded) return std::nullopt;
    return utf8Text(decoded->span());
}

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
    if (text.empty()) return;
    // Within the capacity reserved up front; memcpy rather than insert,
    // which GCC 12 at -O3 mistakes for an overflow.
    const std::size_t at = out.size();
    out.resize(at + text.size());
    std::memcpy(out.data() + at, text.data(), text.size());
}

void appendHead(std::vector<std::uint8_t>& out, KittyClipboardOperation operation,
                KittyClipboardStatus status) {
    appendText(out, "\x1b]5522;type=");
    appendText(out, kittyClipboardOperationWord(operation));
    appendText(out, ":status=");
    appendText(out, kittyClipboardStatusWord(status));
}

void appendId(std::vector<std::uint8_t>& out, std::string_view id) {
    if (id.empty()) return;
    appendText(out, ":id=");
    appendText(out, id);
}

void appendEnd(std::vector<std::uint8_t>& out) {
    appendText(out, "\x1b\\");
}

// Head, status word, id and end of one packet, at most.
std::size_t packetOverhead(std::string_view id) {
    // The longest case is 12 bytes up to "type=", 6 for "walias", 8 for ":status=", 6 for a word
    // such as "EINVAL", 4 for ":id=" and 2 for the end: 38, so 48 leaves some room. Longer words
    // or new common fields must still fit.
    return 48 + id.size();
}

}  // namespace

std::string KittyClipboardMetadata::sanitizedID(
    std::optional<std::span<const std::uint8_t>> value) {
    std::string id;
    if (!value) return id;
    for (const std::uint8_t byte : *value) {
        if (id.size() >= kIdLimit) break;
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '+' || byte == '-' ||
                          byte == '.' || byte == '_';
        // Other bytes are dropped rather than refused, and the limit counts kept characters only:
        // "a/b c" becomes "abc".
        if (kept) id.push_back(static_cast<char>(byte));
    }
    return id;
}

KittyClipboardMetadata::ParseResult KittyClipboardMetadata::parse(
    std::span<const std::uint8_t> bytes) {
    using Value = std::optional<std::span<const std::uint8_t>>;
    Value type, loc, id, mime, name, pw;
    bool malformed = false;
    std::size_t start = 0;
    while (true) {
        // Each pass handles the field from start to the next colon or the end. Empty input or a
        // trailing colon gives an empty field, which has no "=" and so counts as malformed.
        const auto colon = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                     bytes.end(), std::uint8_t{':'});
        const std::size_t stop = static_cast<std::size_t>(colon - bytes.begin());
        const auto field = bytes.subspan(start, stop - start);
        // Only the first "=" splits the field, so Base64 padding stays in the value: "pw=YQ=="
        // gives the key "pw" and the value "YQ==". A repeated key overwrites the earlier value,
        // and unknown keys are ignored.
        const auto equals = std::find(field.begin(), field.end(), std::uint8_t{'='});
        if (equals == field.end()) {
            malformed = true;
        } else {
            const auto keyLength = static_cast<std::size_t>(equals - field.begin());
            const std::string_view key = textOf(field.first(keyLength));
            const auto value = field.subspan(keyLength + 1);
            if (key == "type")
                type = value;
            else if (key == "loc")
                loc = value;
            else if (key == "id")
                id = value;
            else if (key == "mime")
                mime = value;
            else if (key == "name")
                name = value;
            else if (key == "pw")
                pw = value;
        }
        if (colon == bytes.end()) break;
        start = stop + 1;
    }

    ParseResult result;
    const auto operation = type ? kittyClipboardOperationFromBytes(*type) : std::nullopt;
    // Without a known operation there is no request to answer, so the result keeps its default
    // kind, invalidSyntax.
    if (!operation) return result;
    result.metadata.operation = *operation;
    result.metadata.id = sanitizedID(id);
    // Set before the remaining checks so that each early return below reports invalidValue with
    // the operation and id already filled in. Only the last step turns it into valid.
    result.kind = ParseResult::Kind::invalidValue;
    if (malformed) return result;
    if (loc && !loc->empty()) {
        // A missing or empty loc leaves the standard clipboard; any text other than "primary"
        // makes the request invalid.
        if (textOf(*loc) != "primary") return result;
        result.metadata.location = KittyClipboardLocation::primary;
    }
    auto decodedMime = decodeTextValue(mime);
    if (!decodedMime) return result;
    auto decodedName = decodeTextValue(name);
    if (!decodedName) return result;
    auto decodedPassword = decodeTextValue(pw);
    if (!decodedPassword) return result;
    // The texts are stored only after all three have decoded, so a failed parse never carries some
    // of them.
    result.metadata.mime = std::move(*decodedMime);
    result.metadata.name = std::move(*decodedName);
    result.metadata.password = std::move(*decodedPassword);
    result.kind = ParseResult::Kind::valid;
    return result;
}

std::vector<std::uint8_t> KittyClipboardPackets::encodePacket(KittyClipboardOperation operation,
                                                              KittyClipboardStatus status,
                                                              std::string_view id) {
    std::vector<std::uint8_t> out;
    out.reserve(packetOverhead(id));
    appendHead(out, operation, status);
    appendId(out, id);
    appendEnd(out);
    return out;
}

std::vector<std::uint8_t> KittyClipboardPackets::encodeMimeList(
    const std::vector<std::string>& mimeTypes, std::optional<KittyClipboardLocation> location,
    std::string_view id, std::optional<std::string_view> password) {
    std::string list;
    for (std::size_t i = 0; i < mimeTypes.size(); ++i) {
        if (i) list += ' ';
        list += mimeTypes[i];
    }
    // Two types give "text/plain image/png" plus a line feed; with no types the text stays empty,
    // without a lone line feed.
    if (!mimeTypes.empty()) list += '\n';
    const std::string encodedList = KittyClipboardBase64Decoder::encode(list);
    const std::string encodedPassword = password && !password->empty()
                                            ? KittyClipboardBase64Decoder::encode(*password)
                                            : std::string();

    std::vector<std::uint8_t> out;
    // Room for three packets; the 32 covers ":loc=primary" (12), ":pw=" (4) and ":mime=Lg==;"
    // (11), 27 bytes in all.
    out.reserve(3 * packetOverhead(id) + 32 + encodedList.size() + encodedPassword.size());
    using Op = KittyClipboardOperation;
    appendHead(out, Op::read, KittyClipboardStatus::ok);
    if (location == KittyClipboardLocation::primary) appendText(out, ":loc=primary");
    appendId(out, id);
    if (!encodedPassword.empty()) {
        appendText(out, ":pw=");
        appendText(out, encodedPassword);
    }
    appendEnd(out);
    appendHead(out, Op::read, KittyClipboardStatus::data);
    appendId(out, id);
    appendText(out, ":mime=Lg==;");
    appendText(out, encodedList);
    appendEnd(out);
    appendHead(out, Op::read, KittyClipboardStatus::done);
    appendId(out, id);
    appendEnd(out);
    return out;
}

std::vector<std::uint8_t> KittyClipboardPackets::encodeReadSuccess(
    std::string_view id, const std::vector<KittyClipboardRepresentation>& representations) {
    std::size_t size = 2 * packetOverhead(id);
    std::vector<std::string> encodedMimes;
    encodedMimes.reserve(representations.size());
    for (const auto& representation : representations) {
        encodedMimes.push_back(KittyClipboardBase64Decoder::encode(representation.mimeType));
        // Rounds up, with at least one piece because an empty representation still sends one DATA
        // packet: 10000 bytes make 3 pieces, of 4096, 4096 and 1808.
        const std::size_t pieces = std::max<std::size_t>(
            1, (representation.data.size() + dataPieceBytes - 1) / dataPieceBytes);
        // The 8 covers ":mime=" and ";". Each piece is encoded and padded on its own, which can
        // take more than encoding the data whole: 10000 bytes need 13340 characters in three
        // pieces against 13336 at once, and the 4 per piece covers that difference.
        size += pieces * (packetOverhead(id) + 8 + encodedMimes.back().size()) +
                (representation.data.size() + 2) / 3 * 4 + pieces * 4;
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    using Op = KittyClipboardOperation;
    appendHead(out, Op::read, KittyClipboardStatus::ok);
    appendId(out, id);
    appendEnd(out);
    for (std::size_t r = 0; r < representations.size(); ++r) {
        const auto data = representations[r].data.span();
        std::size_t offset = 0;
        do {
            // A full piece is not a multiple of 3 bytes, so its Base64 ends in padding even in
            // mid-stream. The do-while runs once for empty data, matching the piece count used for
            // the reservation.
            const std::size_t length = std::min(dataPieceBytes, data.size() - offset);
            appendHead(out, Op::read, KittyClipboardStatus::data);
            appendId(out, id);
            appendText(out, ":mime=");
            appendText(out, encodedMimes[r]);
            out.push_back(';');
            appendText(out, KittyClipboardBase64Decoder::encode(data.subspan(offset, length)));
            appendEnd(out);
            offset += length;
        } while (offset < data.size());
    }
    appendHead(out, Op::read, KittyClipboardStatus::done);
    appendId(out, id);
    appendEnd(out);
    return out;
}

}  // namespace tervix
