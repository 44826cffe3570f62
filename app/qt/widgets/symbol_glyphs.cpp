/*
 * Maps a symbol's name to a character that a button or label can show as text, from a fixed table,
 * and gives a null QString for a name the table lacks.
 */
#include "app/qt/widgets/symbol_glyphs.h"

#include <map>

namespace app {

QString symbolGlyph(std::string_view symbol) {
    // Built on the first call and kept for later ones. The keys are views of string literals,
    // which live as long as the program, so no key is copied or left dangling.
    static const std::map<std::string_view, const char*> glyphs{
        {"rectangle.split.2x1", "\u25EB"},
        {"rectangle.split.1x2", "\u229F"},
        {"arrow.up.left.and.arrow.down.right", "\u2922"},
        {"arrow.down.right.and.arrow.up.left", "\u2921"},
        {"macwindow.on.rectangle", "\u2750"},
        {"dock.rectangle", "\u25A3"},
        {"eye.slash", "\u25CC"},
        {"xmark", "\u2715"},
        {"arrow.up.forward.square", "\u2197"},
        {"command", "\u2630"},
        {"laptopcomputer", "\U0001F4BB"},
        {"hand.raised.fill", "\u270B"},
        {"hammer.fill", "\u2692"},
        {"checklist", "\u2611"},
        {"exclamationmark", "!"},
        {"gearshape.fill", "\u2699"},
        {"exclamationmark.triangle.fill", "\u26A0"},
        {"rectangle.on.rectangle", "\u2750"},
        {"plus", "+"},
        {"arrow.triangle.branch", "\u2387"},
        {"doc.text.magnifyingglass", "\u2315"},
        {"point.3.connected.trianglepath.dotted", "\u2234"},
        {"smallcircle.filled.circle", "\u25C9"},
        {"checkmark.circle.fill", "\u2714"},
        {"rectangle.stack.badge.plus", "\u2295"},
    };
    auto it = glyphs.find(symbol);
    // "plus" gives "+", while an unlisted name gives no text, so a caller that joins the result to
    // a label still gets a valid string.
    return it == glyphs.end() ? QString() : QString::fromUtf8(it->second);
}

}  // namespace app
