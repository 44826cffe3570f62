// The paste path of the clipboard engine: a paste reaches the program as a
// kitty paste event (a list of the clipboard's types with a one-time token)
// when it asked for them and may read the clipboard, otherwise as text.
#include <chrono>
#include <cmath>

#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/core/clipboard/kitty_clipboard_token_generator.h"
#include "tervix/core/clipboard/paste_encoding.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

namespace {

// Deadlines are stored and checked with this one time source, in nanoseconds. The terminal's own
// clock wins if it is set; otherwise the steady clock is read, so a change of wall time cannot
// stretch or cut a token's life.
std::uint64_t clockNow(Terminal& terminal) {
    if (terminal.kittyClipboardClock) return terminal.kittyClipboardClock();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Gives a snapshot's token life in nanoseconds, held between 0 and 30 seconds: 2.5 becomes
// 2500000000, and 45 is cut to 30000000000. A negative value becomes 0, so the deadline equals the
// moment of storing and the next expiry check removes the token.
std::uint64_t lifetimeOf(const TerminalClipboardSnapshot& snapshot) {
    constexpr double limit = 30.0;
    // NaN has to be caught here, because std::clamp would pass it through and converting it to an
    // integer is undefined.
    if (!snapshot.expiresAfter || std::isnan(*snapshot.expiresAfter))
        return KittyClipboardProtocol::tokenLifetimeNanoseconds;
    const double seconds = std::clamp(*snapshot.expiresAfter, 0.0, limit);
    return static_cast<std::uint64_t>(seconds * 1e9);
}

}  // namespace

bool KittyClipboardProtocol::canSendPasteEvent(KittyClipboardLocation location) {
    Terminal* t = terminal();
    if (!t) return false;
    if (!t->modes().kittyPasteEventsEnabled()) return false;
    if (!t->options().kittyClipboardPolicy.contains(KittyClipboardPolicy::all)) return false;
    // Brings lastCapabilities_ up to date before the next line reads it. The standard clipboard
    // must be supported whatever location the paste came from; isAvailable() then checks that
    // location itself.
    refreshCapabilities();
    if (!lastCapabilities_.contains(KittyClipboardCapabilities::standard)) return false;
    return isAvailable(KittyClipboardPermissionDirection::read, location);
}

TerminalPasteResult KittyClipboardProtocol::paste(const TerminalPasteRequest& request,
                                                  bool allowUnsafe) {
    Terminal* t = terminal();
    if (!t) return TerminalPasteResult::failed;
    // The event is tried first. If it may not be sent, or the host does not take it, control falls
    // through to the text of the same request.
    if (request.snapshot && canSendPasteEvent(request.snapshot->location) &&
        sendPasteEvent(*request.snapshot, *t))
        return TerminalPasteResult::eventSent;
    if (!request.text) return TerminalPasteResult::failed;
    const auto d = t->delegate();
    const ByteSet controls = d ? d->terminalControlBytesForPaste(*t)
                               : TerminalPasteControls::approximateTerminalControlBytes();
    const std::string& text = *request.text;
    const auto bytes = TerminalPaste::encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        t->modes().bracketedPasteMode(), controls, allowUnsafe);
    // Without encoded bytes the paste is refused as a whole, and nothing is noted as input or
    // sent.
    if (!bytes) return TerminalPasteResult::rejected;
    t->noteUserInput(*bytes);
    if (d) d->send(*t, *bytes);
    return TerminalPasteResult::textSent;
}

bool KittyClipboardProtocol::sendPasteEvent(const TerminalClipboardSnapshot& snapshot,
                                            Terminal& terminal) {
    // Without a token the list of types still goes out, but nothing is stored for a later read to
    // match.
    const std::optional<std::string> token = terminal.kittyClipboardTokenGenerator
                                                 ? terminal.kittyClipboardTokenGenerator()
                                                 : KittyClipboardTokenGenerator::generate();
    const auto bytes = KittyClipboardPackets::encodeMimeList(
        snapshot.mimeTypes, snapshot.location, "",
        token ? std::optional<std::string_view>(*token) : std::nullopt);
    const auto d = terminal.delegate();
    if (!d || !d->kittyClipboardSendPasteEvent(terminal, bytes)) return false;
    terminal.noteUserInput(bytes);
    // Stored after the host has taken the event, so a failed send leaves no token behind and
    // paste() can fall back to text.
    if (token) storeToken(*token, snapshot.location, snapshot);
    return true;
}

void KittyClipboardProtocol::storeToken(const std::string& token, KittyClipboardLocation location,
                                        const TerminalClipboardSnapshot& snapshot) {
    Terminal* t = terminal();
    if (!t) return;
    const std::uint64_t now = clockNow(*t);
    // Expired tokens go first, so a live one is dropped only when the list is still full. New
    // tokens are appended, which makes the front the oldest.
    expireTokens(now);
    if (tokens_.size() >= maximumTokens) tokens_.erase(tokens_.begin());
    tokens_.push_back({token, location, snapshot, now + lifetimeOf(snapshot)});
}

void KittyClipboardProtocol::expireTokens(std::uint64_t now) {
    std::erase_if(tokens_, [now](const PasteToken& token) { return token.deadline <= now; });
}

// Trades a matching token for the snapshot it was issued with. Writes never match, and an empty
// password or name is refused before any comparison, although the name is not compared with
// anything.
std::optional<TerminalClipboardSnapshot> KittyClipboardProtocol::consumeToken(
    const std::string& password, const std::string& name,
    KittyClipboardPermissionDirection direction, KittyClipboardLocation location) {
    Terminal* t = terminal();
    if (!t || direction == KittyClipboardPermissionDirection::write || password.empty() ||
        name.empty())
        return std::nullopt;
    expireTokens(clockNow(*t));
    // Every token is compared in full, so the time taken tells nothing
    // about how much of a guess was right or which token it matched.
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        const std::string& token = tokens_[i].token;
        unsigned difference = token.size() != password.size() ? 1u : 0u;
        // The location counts as part of the match, so the right token sent for another location
        // is refused and stays stored.
        difference |= tokens_[i].location != location ? 1u : 0u;
        for (std::size_t j = 0; j < token.size(); ++j) {
            // A password shorter than the token is padded with zeros to keep the index in range;
            // the length difference has already marked it as wrong.
            const unsigned char guess =
                j < password.size() ? static_cast<unsigned char>(password[j]) : 0;
            difference |= static_cast<unsigned char>(token[j]) ^ guess;
        }
        if (difference == 0 && !match) match = i;
    }
    if (!match) return std::nullopt;
    // The snapshot is moved out before its entry is erased, so the token works once and a second
    // read with it finds nothing.
    TerminalClipboardSnapshot snapshot = std::move(tokens_[*match].snapshot);
    tokens_.erase(tokens_.begin() + static_cast<std::ptrdiff_t>(*match));
    return snapshot;
}

}  // namespace tervix
