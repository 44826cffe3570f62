/*
 * Builds up one clipboard write in steps: append feeds each Base64 chunk to its type's decoder,
 * addAliases records extra names, and commit turns both into content. mimes and decoders run in
 * parallel, and the two maps hold lower-cased names with positions in mimes and in aliases, so
 * each pair must grow together. A returned status means the call was refused. commit moves the
 * decoded bytes out, so it comes last.
 */
#include "tervix/core/clipboard/kitty_clipboard_write_transaction.h"

#include "tervix/core/clipboard/kitty_clipboard_mime.h"

namespace tervix {

namespace {

constexpr std::size_t kAliasPayloadLimit = 65'536;

KittyClipboardStatus statusOf(KittyClipboardBase64Decoder::Failure failure) {
    return failure == KittyClipboardBase64Decoder::Failure::overLimit
               ? KittyClipboardStatus::efbig
               : KittyClipboardStatus::einval;
}

}  // namespace

std::optional<KittyClipboardStatus> KittyClipboardWriteTransaction::append(
    const std::string& mime, std::span<const std::uint8_t> payload) {
    if (!KittyClipboardMime::isValid(mime)) return KittyClipboardStatus::einval;
    std::string key = KittyClipboardMime::lowercased(mime);
    // A key other than the active one starts a new representation. If that key is already known,
    // its data was interrupted by another type or the name is an alias, and neither may go on.
    if (!activeIndex || KittyClipboardMime::lowercased(mimes[*activeIndex]) != key) {
        if (indexByMime.contains(key) || aliasIndexByName.contains(key))
            return KittyClipboardStatus::einval;
        if (mimes.size() >= representationLimit) return KittyClipboardStatus::efbig;
        indexByMime.emplace(std::move(key), mimes.size());
        activeIndex = mimes.size();
        mimes.push_back(mime);
        decoders.emplace_back();
    }
    KittyClipboardBase64Decoder& decoder = decoders[*activeIndex];
    // remaining caps this decoder's whole output, not just the chunk. With a limit of 10 and 6
    // bytes held by another type, it is 4 however many bytes this decoder already has.
    const std::size_t others = decodedBytes - decoder.decoded.size();
    const std::size_t remaining = byteLimit > others ? byteLimit - others : 0;
    const auto failure = decoder.append(payload, remaining);
    // Updated before the failure check, so the total still matches the decoders when a refused
    // chunk was partly decoded.
    decodedBytes = others + decoder.decoded.size();
    if (failure) return statusOf(*failure);
    return std::nullopt;
}

std::optional<KittyClipboardStatus> KittyClipboardWriteTransaction::addAliases(
    const std::string& target, std::span<const std::uint8_t> payload) {
    if (!KittyClipboardMime::isValid(target)) return KittyClipboardStatus::einval;
    KittyClipboardBase64Decoder decoder;
    if (const auto failure = decoder.append(payload, kAliasPayloadLimit)) return statusOf(*failure);
    if (decoder.quartetCount != 0) return KittyClipboardStatus::einval;
    const std::string targetKey = KittyClipboardMime::lowercased(target);
    std::optional<KittyClipboardStatus> status;
    scanASCIIWords(decoder.decoded, [&](std::span<const std::uint8_t> bytes) {
        // A word that is not ASCII fails the MIME rule whatever its decoding.
        const std::string word(bytes.begin(), bytes.end());
        if (!KittyClipboardMime::isValid(word)) {
            status = KittyClipboardStatus::einval;
            return false;
        }
        std::string key = KittyClipboardMime::lowercased(word);
        // Skipped before the limit check, so a target listed among its own aliases takes no slot.
        if (key == targetKey) return true;
        if (indexByMime.contains(key)) {
            status = KittyClipboardStatus::einval;
            return false;
        }
        // A repeated name keeps its position but takes the new spelling and target, even when the
        // alias limit is reached.
        if (const auto found = aliasIndexByName.find(key); found != aliasIndexByName.end()) {
            aliases[found->second] = {word, target};
            return true;
        }
        if (aliases.size() >= aliasLimit) {
            status = KittyClipboardStatus::efbig;
            return false;
        }
        aliasIndexByName.emplace(std::move(key), aliases.size());
        aliases.push_back({word, target});
        return true;
    });
    return status;
}

std::optional<KittyClipboardWriteContent> KittyClipboardWriteTransaction::commit() {
    // Checked before any data is moved, so a refusal leaves the transaction as it was.
    for (const auto& decoder : decoders)
        if (decoder.quartetCount != 0) return std::nullopt;
    KittyClipboardWriteContent content;
    content.representations.reserve(mimes.size());
    for (std::size_t i = 0; i < mimes.size(); ++i)
        content.representations.push_back(
            KittyClipboardRepresentation{mimes[i], std::move(decoders[i].decoded)});
    for (const auto& alias : aliases)
        if (indexByMime.contains(KittyClipboardMime::lowercased(alias.target)))
            content.aliases.push_back(alias);
    return content;
}

}  // namespace tervix
