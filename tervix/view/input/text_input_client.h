// The view as a client of the input method: committed text, the preedit
// (marked) text of a composition, and the ranges and positions an input
// method asks for. Typed text goes to the program as bytes, or as a kitty
// key event when the program asked for key reports. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tervix/view/input/input_host.h"

namespace tervix::view {

class KeyInput;

// A range of characters: location and length; location is notFound for
// none.
struct TextRange {
    static constexpr std::int64_t notFound = INT64_MAX;
    std::int64_t location = notFound;
    std::int64_t length = 0;

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

class TextInputClient {
  public:
    TextInputClient(InputViewHost& host, KeyInput& keys);

    // Ends a composition; a paste goes to `paste`, typed text to the
    // program.
    void insertText(std::string_view text, bool isPaste = false);
    // Empty text ends the composition.
    void setMarkedText(std::string text);
    void unmarkText();
    bool hasMarkedText() const { return markedText_.has_value(); }
    const std::optional<std::string>& markedText() const { return markedText_; }
    TextRange markedRange() const;
    TextRange selectedRange();
    // A piece of the composition only; the screen's text is never offered.
    std::optional<std::string> attributedSubstring(TextRange proposed, TextRange* actual) const;
    // The cell under a point (view coordinates, y from the top), as
    // row × columns + column; not clamped to the grid.
    std::int64_t characterIndex(double x, double y);

    static std::optional<char32_t> singleControlScalar(std::string_view text);
    static bool isPlainPrintableText(std::string_view text);

    // Paste path (the clipboard's pasteText).
    std::function<void(std::string_view)> paste;
    // The composition changed: the view redraws its preedit overlay.
    std::function<void()> markedTextChanged;

  private:
    void setComposition(std::optional<std::string> text);

    InputViewHost& host_;
    KeyInput& keys_;
    std::optional<std::string> markedText_;
};

}  // namespace tervix::view
