// A click inside a shell's command line that moves the shell's cursor: the
// modifiers it was made with, when a terminal takes such clicks, what the
// view saw of the click, and the active prompt group laid out as one text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tervix/core/storage/option_set.h"

namespace tervix {

struct SemanticPromptClickModifiers : OptionSet<SemanticPromptClickModifiers, std::uint8_t> {
    using OptionSet::OptionSet;

    static const SemanticPromptClickModifiers shift;
    static const SemanticPromptClickModifiers control;
    static const SemanticPromptClickModifiers option;
    static const SemanticPromptClickModifiers command;
};

inline constexpr SemanticPromptClickModifiers SemanticPromptClickModifiers::shift(std::uint8_t{1});
inline constexpr SemanticPromptClickModifiers SemanticPromptClickModifiers::control(std::uint8_t{2});
inline constexpr SemanticPromptClickModifiers SemanticPromptClickModifiers::option(std::uint8_t{4});
inline constexpr SemanticPromptClickModifiers SemanticPromptClickModifiers::command(std::uint8_t{8});

// requireModifier(m): only clicks with exactly m; disabled: none; enabled:
// only clicks without modifiers.
class SemanticPromptClickBehavior {
  public:
    enum class Case : std::uint8_t { requireModifier, disabled, enabled };

    static constexpr SemanticPromptClickBehavior requireModifier(
        SemanticPromptClickModifiers modifiers) {
        return SemanticPromptClickBehavior(Case::requireModifier, modifiers);
    }
    static constexpr SemanticPromptClickBehavior disabled() {
        return SemanticPromptClickBehavior(Case::disabled, {});
    }
    static constexpr SemanticPromptClickBehavior enabled() {
        return SemanticPromptClickBehavior(Case::enabled, {});
    }

    constexpr Case kind() const { return case_; }
    // Meaningful only for Case::requireModifier.
    constexpr SemanticPromptClickModifiers modifiers() const { return modifiers_; }

    // Whether a click with these modifiers may move the cursor.
    constexpr bool admits(SemanticPromptClickModifiers clicked) const {
        switch (case_) {
            case Case::requireModifier:
                return clicked == modifiers_;
            case Case::enabled:
                return clicked.isEmpty();
            case Case::disabled:
                break;
        }
        return false;
    }

    friend constexpr bool operator==(const SemanticPromptClickBehavior& a,
                                     const SemanticPromptClickBehavior& b) {
        return a.case_ == b.case_ &&
               (a.case_ != Case::requireModifier || a.modifiers_ == b.modifiers_);
    }

  private:
    constexpr SemanticPromptClickBehavior(Case c, SemanticPromptClickModifiers modifiers)
        : case_(c), modifiers_(modifiers) {}

    Case case_;
    SemanticPromptClickModifiers modifiers_;
};

// What the view saw of one click, from press to release.
struct SemanticPromptPointerSnapshot {
    bool selectionWasActive = false;          // at the press
    bool selectionIsActiveAtRelease = false;  // at the release
    bool didDrag = false;
    std::int64_t clickCount = 0;
    bool pressWasSemanticEligible = false;  // the press was where a prompt click could be

    SemanticPromptPointerSnapshot() = default;
    // Without a state at release, the selection is taken to be as it was at the press.
    SemanticPromptPointerSnapshot(bool selectionWasActive, bool didDrag, std::int64_t clickCount,
                                  bool pressWasSemanticEligible,
                                  std::optional<bool> selectionIsActiveAtRelease = std::nullopt)
        : selectionWasActive(selectionWasActive),
          selectionIsActiveAtRelease(selectionIsActiveAtRelease.value_or(selectionWasActive)),
          didDrag(didDrag),
          clickCount(clickCount),
          pressWasSemanticEligible(pressWasSemanticEligible) {}

    friend bool operator==(const SemanticPromptPointerSnapshot&,
                           const SemanticPromptPointerSnapshot&) = default;
};

// The active prompt group as one linear input text. Offsets count input
// characters, plus one step at each boundary between logical lines (rows
// joined by a hard continuation); soft-wrapped rows share a logical line.
// One entry per row in each list.
struct SemanticGroupGeometry {
    std::vector<int> rows;  // ring indexes, top to bottom
    std::vector<std::int64_t> rowStartOffsets;
    std::vector<int> rowLineIndices;
    std::vector<std::int64_t> lineStartOffsets;
    std::int64_t endOffset = 0;
    bool containsInput = false;
};

// Where a cell falls in that text.
struct SemanticInputOffset {
    std::int64_t offset = 0;
    int line = 0;
    std::int64_t offsetInLine = 0;
    friend bool operator==(const SemanticInputOffset&, const SemanticInputOffset&) = default;
};

}  // namespace tervix
