// Colour OSCs: palette entries (OSC 4, 104), the default foreground,
// background and cursor colours (OSC 10, 11, 12), and the colour-scheme
// report of DEC mode 2031.
#include <string>
#include <vector>

#include "tervix/core/parser/osc_text.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Pieces between ";", empty ones dropped.
std::vector<Bytes> nonEmptyPieces(Bytes data) {
    // The loop takes one step past the last byte, so the end of the data closes the final piece
    // just as a ";" would: "1;;3" gives "1" and "3". The pieces are views into data and must not
    // outlive it.
    std::vector<Bytes> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == ';') {
            if (i > start) pieces.push_back(data.subspan(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

}  // namespace

// Walks index;colour pairs with one position, so a single sequence can mix queries and changes.
// Pairs handled before a stopping point keep their effect.
void Terminal::oscChangeOrQueryColorIndex(std::span<const std::uint8_t> data) {
    std::size_t at = 0;
    const std::size_t n = data.size();
    while (at < n) {
        std::size_t semicolon = at;
        while (semicolon < n && data[semicolon] != ';')
            ++semicolon;
        if (semicolon == n) return;  // an index without a colour
        const auto index = parseDecimal(data.subspan(at, semicolon - at));
        // A bad index ends the list: what follows cannot be paired reliably.
        if (!index || *index > 255) return;
        const auto slot = static_cast<std::size_t>(*index);
        at = semicolon + 1;
        // A query takes one byte and the ";" after it, leaving at on the next index: in "1;?;2;?"
        // it moves from 2 to 4.
        if (at < n && data[at] == '?') {
            sendResponse(oscIntroducer() + "4;" + std::to_string(*index) + ";" +
                         ansiColors_[slot].formatAsXcolor() + stringTerminator());
            ++at;
            if (at < n && data[at] == ';') ++at;
            continue;
        }
        std::size_t end = at;
        while (end < n && data[end] != ';')
            ++end;
        // A colour that does not parse leaves its entry alone but does not end the list: end is
        // already known, so the next pair still lines up.
        if (const auto color = Color::parseColor(data.subspan(at, end - at))) {
            ansiColors_[slot] = *color;
            if (auto d = delegate()) d->colorChanged(*this, static_cast<int>(*index));
        }
        at = end < n ? end + 1 : end;
    }
}

void Terminal::oscResetColor(std::span<const std::uint8_t> data) {
    if (data.empty()) return resetAllColors();
    // The text itself is not used; the conversion is a gate, and data that fails it resets
    // nothing.
    const auto text = asciiText(data);
    if (!text) return;
    for (const Bytes piece : nonEmptyPieces(data)) {
        const auto index = parseSignedDecimal(oscTextOf(piece));
        // Indices stand alone here, so a bad one is skipped and the rest still count: "1;999;2"
        // resets 1 and 2.
        if (index && *index >= 0 && *index <= 255) resetColor(static_cast<int>(*index));
    }
}

void Terminal::resetAllColors() {
    ansiColors_ = defaultAnsiColors_;
    // No index means the whole palette changed; resetColor passes the one entry it restored.
    if (auto d = delegate()) d->colorChanged(*this, std::nullopt);
}

void Terminal::resetColor(int index) {
    if (index < 0) return;
    const auto slot = static_cast<std::size_t>(index);
    // The entry is read from one table and written to the other, so the index must fit both.
    // Otherwise nothing changes and the host is not told.
    if (slot >= ansiColors_.size() || slot >= defaultAnsiColors_.size()) return;
    ansiColors_[slot] = defaultAnsiColors_[slot];
    if (auto d = delegate()) d->colorChanged(*this, index);
}

void Terminal::oscSetColors(std::span<const std::uint8_t> data, int startAt) {
    const std::vector<Bytes> pieces = nonEmptyPieces(data);
    if (pieces.empty()) return;
    const auto host = delegate();
    const auto [foreground, background] =
        host ? host->getColors(*this) : std::pair{foregroundColor, backgroundColor};
    // Slots 0, 1 and 2 are foreground, background and cursor, answered as OSC 10, 11 and 12.
    // Pieces take consecutive slots from startAt: with 1, "?;?" asks for background, then cursor,
    // and a third piece is ignored.
    int slot = startAt;
    for (const Bytes piece : pieces) {
        if (slot > 2) break;
        if (piece[0] == '?') {
            const Color shown = slot == 0   ? foreground
                                : slot == 1 ? background
                                            : cursorColor.value_or(foreground);
            const std::string reply = oscIntroducer() + std::to_string(10 + slot) + ";" +
                                      shown.formatAsXcolor() + stringTerminator();
            if (host) host->send(*this, oscBytesOf(reply));
        } else if (const auto color = Color::parseColor(piece)) {
            // The setter tells the host once; the OSC tells it again with the
            // colour as the program wrote it.
            switch (slot) {
                case 0:
                    setForegroundColor(*color);
                    if (auto d = delegate()) d->setForegroundColor(*this, *color);
                    break;
                case 1:
                    setBackgroundColor(*color);
                    if (auto d = delegate()) d->setBackgroundColor(*this, *color);
                    break;
                default:
                    setCursorColor(*color);
                    if (auto d = delegate()) d->setCursorColor(*this, *color);
                    break;
            }
        }
        // The slot advances even when a colour did not parse, so a bad first piece does not shift
        // the second onto the wrong colour.
        ++slot;
    }
}

void Terminal::reportColorScheme() {
    // Answers whatever the mode says; the check for unasked reports is in notifyColorScheme.
    sendResponse(csiIntroducer() +
                 (colorScheme == TerminalColorScheme::dark ? "?997;1n" : "?997;2n"));
}

void Terminal::updateColorScheme(TerminalColorScheme scheme, bool notify) {
    // Stored before notifying, because the report reads colorScheme and would otherwise send the
    // old one.
    colorScheme = scheme;
    if (notify) notifyColorScheme();
}

void Terminal::notifyColorScheme() {
    if (modes_.colorSchemeUpdatesEnabled()) reportColorScheme();
}

}  // namespace tervix
