// Where the shell's input cycle stands, and how clicks inside a prompt are
// turned into input; both kept per buffer for shell integration.
#pragma once

#include <cstdint>

namespace tervix {

enum class SemanticInputState : std::uint8_t { idle, prompt, armed, submitted };

enum class SemanticPromptCursorClickMode : std::uint8_t {
    line,
    multiple,
    conservativeVertical,
    smartVertical
};

// cursorKeys(mode), none, clickEventsAbsolute or clickEventsRelative.
class SemanticPromptClickMode {
  public:
    // cursorKeys has the value zero, yet a default-constructed mode is none, so a zeroed Case does
    // not mean "no click handling".
    enum class Case : std::uint8_t { cursorKeys, none, clickEventsAbsolute, clickEventsRelative };

    constexpr SemanticPromptClickMode() = default;

    static constexpr SemanticPromptClickMode cursorKeys(SemanticPromptCursorClickMode mode) {
        return SemanticPromptClickMode(Case::cursorKeys, mode);
    }
    // Relies on the default member initializers below; changing the initial value of case_ would
    // change what none() returns.
    static constexpr SemanticPromptClickMode none() { return SemanticPromptClickMode(); }
    static constexpr SemanticPromptClickMode clickEventsAbsolute() {
        return SemanticPromptClickMode(Case::clickEventsAbsolute);
    }
    static constexpr SemanticPromptClickMode clickEventsRelative() {
        return SemanticPromptClickMode(Case::clickEventsRelative);
    }

    constexpr Case kind() const { return case_; }
    // Meaningful only for Case::cursorKeys.
    constexpr SemanticPromptCursorClickMode cursorMode() const { return cursorMode_; }

    // The cursor mode counts only between two cursorKeys values: cursorKeys(line) differs from
    // cursorKeys(multiple), while two clickEventsAbsolute values are equal whatever cursorMode_
    // holds.
    friend constexpr bool operator==(const SemanticPromptClickMode& a,
                                     const SemanticPromptClickMode& b) {
        return a.case_ == b.case_ &&
               (a.case_ != Case::cursorKeys || a.cursorMode_ == b.cursorMode_);
    }

  private:
    // Private so that values come from the named factories; the default mode gives cursorMode_ a
    // defined value for the cases that carry none.
    constexpr explicit SemanticPromptClickMode(
        Case c, SemanticPromptCursorClickMode mode = SemanticPromptCursorClickMode::line)
        : case_(c), cursorMode_(mode) {}

    Case case_ = Case::none;
    SemanticPromptCursorClickMode cursorMode_ = SemanticPromptCursorClickMode::line;
};

}  // namespace tervix
