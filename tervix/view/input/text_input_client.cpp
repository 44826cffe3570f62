/*
 * Carries text committed by the input method to the program and answers the input method's
 * questions about the composition, the selection and positions. The composition is held in
 * markedText_, which setComposition alone writes, keeping the composing flag in KeyInput in step
 * with it. insertText ends the composition first, then sends the text as a paste, as plain bytes
 * or as a kitty key event. For the last it takes the key press left pending in KeyInput, if there
 * is one. Terminal state is read under the terminal lock, and input is sent after the lock is
 * released.
 */
#include "tervix/view/input/text_input_client.h"

#include <algorithm>
#include <cmath>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/text_encoding.h"
#include "tervix/view/input/key_input.h"
#include "tervix/view/input/input_text.h"

namespace tervix::view {

TextInputClient::TextInputClient(InputViewHost& host, KeyInput& keys) : host_(host), keys_(keys) {}

// An empty string counts as no composition, so hasMarkedText and the composing flag are not set by
// it. The callback comes last, so it finds the text and the flag already in agreement.
void TextInputClient::setComposition(std::optional<std::string> text) {
    if (text && text->empty()) text.reset();
    markedText_ = std::move(text);
    keys_.kittyIsComposing = markedText_.has_value();
    if (markedTextChanged) markedTextChanged();
}

void TextInputClient::insertText(std::string_view text, bool isPaste) {
    // Read before the flag and the composition are cleared; whether a lone Delete or Backspace is
    // swallowed depends on it further down.
    const bool wasComposing = keys_.kittyIsComposing;
    keys_.kittyIsComposing = false;
    setComposition(std::nullopt);

    if (isPaste) {
        // No key press belongs to a paste. One left here could be paired with text typed later.
        keys_.pendingKittyKeyEvent.reset();
        if (paste) paste(text);
        return;
    }
    Terminal& terminal = host_.terminal();
    const KittyKeyboardFlags flags =
        terminal.terminalLock().withLock([&] { return terminal.keyboardEnhancementFlags(); });
    if (flags.isEmpty()) {
        host_.sendInput(bytesOf(text));
        return;
    }
    // Moving from an optional leaves it engaged, so the reset is needed to stop the next insertion
    // from finding a moved-from event.
    auto pending = std::move(keys_.pendingKittyKeyEvent);
    keys_.pendingKittyKeyEvent.reset();

    // Delete or Backspace that ends a composition only ended it.
    if (wasComposing) {
        if (const auto c = singleControlScalar(text); c && (*c == 0x7F || *c == 0x08)) return;
    }
    // With Alt not acting as Meta, Alt has already done its work in choosing the character: Alt
    // plus a key that yields "å" goes out as the UTF-8 bytes of "å". Control or Super, or a
    // control character in the text, rules this path out.
    if (pending && !keys_.optionAsMetaKey && pending->press.modifiers.alt &&
        !pending->press.modifiers.control && !pending->press.modifiers.super &&
        isPlainPrintableText(text)) {
        host_.sendInput(bytesOf(text));
        return;
    }
    std::optional<KittyKeyEvent> event;
    const auto scalars = utf8Scalars(text);
    // Only a single scalar is tied back to the pressed key. A letter followed by a combining
    // accent is two scalars and becomes a text-only event below.
    if (pending && scalars && scalars->size() == 1)
        event = keys_.kittyTextEvent(pending->press, pending->type, std::string(text));
    if (!event) {
        event = KittyKeyEvent{};
        event->text = std::string(text);
    }
    const bool sent = keys_.sendKittyEvent(*event);
    // The press is recorded only if it was sent, the program asked for event types, and the event
    // names a key.
    if (sent && flags.contains(KittyKeyboardFlags::reportEvents) && pending &&
        event->key.kind() != KittyKey::Case::none)
        keys_.kittyKeysWithReportedPress().insert(pending->press.keyCode);
}

void TextInputClient::setMarkedText(std::string text) {
    // The pending press went into the composition, so the text committed later must not be
    // reported as that key.
    keys_.pendingKittyKeyEvent.reset();
    setComposition(std::move(text));
}

void TextInputClient::unmarkText() { setComposition(std::nullopt); }

TextRange TextInputClient::markedRange() const {
    if (!markedText_) return {};
    const auto scalars = utf8Scalars(*markedText_);
    return {0, static_cast<std::int64_t>(scalars ? scalars->size() : 0)};
}

// Positions are row × columns + column. With 80 columns, a selection from row 2, column 5 to row
// 3, column 1 runs from 165 to 241 and gives {165, 76}. One lock covers the columns, selection and
// cursor so that they match each other.
TextRange TextInputClient::selectedRange() {
    Terminal& terminal = host_.terminal();
    SelectionService& selection = host_.selection();
    return terminal.terminalLock().withLock([&]() -> TextRange {
        const std::int64_t cols = terminal.cols();
        if (selection.active()) {
            const std::int64_t a = selection.start().row * cols + selection.start().col;
            const std::int64_t b = selection.end().row * cols + selection.end().col;
            // The ends may come in either order. An active selection of zero length falls through
            // to the cursor position.
            const std::int64_t length = std::max(a, b) - std::min(a, b);
            if (length > 0) return {std::min(a, b), length};
        }
        const Buffer& buffer = terminal.buffer();
        return {buffer.y() * cols + buffer.x(), 0};
    });
}

std::optional<std::string> TextInputClient::attributedSubstring(TextRange proposed,
                                                                TextRange* actual) const {
    if (!markedText_) return std::nullopt;
    const auto scalars = utf8Scalars(*markedText_);
    if (!scalars) return std::nullopt;
    const auto n = static_cast<std::int64_t>(scalars->size());
    if (proposed.location == TextRange::notFound || proposed.location < 0 ||
        proposed.location >= n)
        return std::nullopt;
    // Locations count scalars, as in markedRange. With 5 scalars, a proposal of {3, 10} is cut to
    // {3, 2}. Subtracting from n instead of adding to the location keeps a huge proposed length
    // from overflowing.
    const std::int64_t length = std::min(proposed.length, n - proposed.location);
    if (length < 1) return std::nullopt;
    if (actual) *actual = {proposed.location, length};
    std::string piece;
    for (std::int64_t i = proposed.location; i < proposed.location + length; ++i)
        appendUtf8(piece, (*scalars)[static_cast<std::size_t>(i)]);
    return piece;
}

std::int64_t TextInputClient::characterIndex(double x, double y) {
    const auto metrics = host_.cellMetrics();
    if (!metrics || metrics->cellWidth <= 0 || metrics->cellHeight <= 0) return 0;
    Terminal& terminal = host_.terminal();
    const std::int64_t cols = terminal.terminalLock().withLock([&] { return terminal.cols(); });
    // With cells of 8 by 16 and 80 columns, the point (20, 35) is column 2, row 2, index 162.
    // Truncation is toward zero, so x = -3 still gives column 0. Results that are not finite are
    // refused because casting them to an integer is undefined.
    const double column = std::trunc(x / metrics->cellWidth);
    const double row = std::trunc(y / metrics->cellHeight);
    if (!std::isfinite(column) || !std::isfinite(row)) return 0;
    return static_cast<std::int64_t>(row) * cols + static_cast<std::int64_t>(column);
}

std::optional<char32_t> TextInputClient::singleControlScalar(std::string_view text) {
    const auto scalars = utf8Scalars(text);
    if (!scalars || scalars->size() != 1) return std::nullopt;
    const char32_t c = scalars->front();
    // Unlike isPlainPrintableText, this leaves out the controls from 128 to 159.
    if (c < 32 || c == 127) return c;
    return std::nullopt;
}

bool TextInputClient::isPlainPrintableText(std::string_view text) {
    const auto scalars = utf8Scalars(text);
    // Empty text needs its own test, since none_of is true for an empty range.
    if (!scalars || scalars->empty()) return false;
    return std::none_of(scalars->begin(), scalars->end(),
                        [](char32_t c) { return c < 32 || (c >= 127 && c <= 159); });
}

}  // namespace tervix::view
