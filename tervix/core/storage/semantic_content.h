// The OSC 133 classes of screen content: prompt kinds, and the class a cell
// carries in its 3-bit semantic code.
#pragma once

#include <cstdint>

namespace tervix {

enum class SemanticPromptKind : std::uint8_t { initial, right, continuation, secondary };

// prompt(kind), none, input or output. Packed as 0 none, 1-4 the prompt
// kinds in declaration order, 5 input, 6 output.
class SemanticContent {
  public:
    enum class Case : std::uint8_t { prompt, none, input, output };

    constexpr SemanticContent() = default;

    static constexpr SemanticContent prompt(SemanticPromptKind kind) {
        return SemanticContent(Case::prompt, kind);
    }
    static constexpr SemanticContent none() { return SemanticContent(); }
    static constexpr SemanticContent input() { return SemanticContent(Case::input); }
    static constexpr SemanticContent output() { return SemanticContent(Case::output); }

    // Codes outside 1-6 (7 is the invalid code) read as none.
    static constexpr SemanticContent fromCode(std::uint8_t code) {
        if (code >= 1 && code <= 4) return prompt(static_cast<SemanticPromptKind>(code - 1));
        if (code == 5) return input();
        if (code == 6) return output();
        return none();
    }

    constexpr Case kind() const { return case_; }
    // Meaningful only for Case::prompt.
    constexpr SemanticPromptKind promptKind() const { return promptKind_; }

    constexpr std::uint8_t code() const {
        switch (case_) {
            case Case::prompt:
                return static_cast<std::uint8_t>(1 + static_cast<std::uint8_t>(promptKind_));
            case Case::input:
                return 5;
            case Case::output:
                return 6;
            case Case::none:
                break;
        }
        return 0;
    }

    friend constexpr bool operator==(const SemanticContent& a, const SemanticContent& b) {
        return a.case_ == b.case_ && (a.case_ != Case::prompt || a.promptKind_ == b.promptKind_);
    }

  private:
    constexpr explicit SemanticContent(Case c,
                                       SemanticPromptKind kind = SemanticPromptKind::initial)
        : case_(c), promptKind_(kind) {}

    Case case_ = Case::none;
    SemanticPromptKind promptKind_ = SemanticPromptKind::initial;
};

}  // namespace tervix
