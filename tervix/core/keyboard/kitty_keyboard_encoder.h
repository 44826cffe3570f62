// Turns key events into the bytes a program expects: the legacy xterm forms
// while the program asked for nothing, CSI u reports as far as the kitty
// keyboard flags it switched on ask for. A plain value: it reads only its
// fields and the event, so a fresh one is made for every event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/keyboard/kitty_keyboard_flags.h"
#include "tervix/core/keyboard/kitty_key_event.h"

namespace tervix {

class KittyKeyboardEncoder {
  public:
    using Bytes = std::vector<std::uint8_t>;

    KittyKeyboardEncoder(KittyKeyboardFlags flags, bool applicationCursor, bool applicationKeypad,
                         bool backspaceSendsControlH = false)
        : flags_(flags), applicationCursor_(applicationCursor),
          applicationKeypad_(applicationKeypad), backspaceSendsControlH_(backspaceSendsControlH) {}

    // None when the event is not reported (a release without event reports,
    // a key while an input method composes, a key with no form in the
    // active mode). An empty result is a valid answer.
    std::optional<Bytes> encode(const KittyKeyEvent& event) const;

  private:
    bool has(KittyKeyboardFlags flag) const { return flags_.contains(flag); }

    std::optional<Bytes> encodeFullReport(const KittyKeyEvent& event, bool includeText) const;
    std::optional<Bytes> encodeNonText(const KittyKeyEvent& event, bool disambiguate,
                                       bool includeEventType, bool includeAlternates,
                                       bool includeLocks) const;
    std::optional<Bytes> encodeNonTextStep(const KittyKeyEvent& event) const;
    Bytes encodeCsiU(const KittyKeyEvent& event, std::optional<std::uint32_t> overrideKeyCode,
                     bool includeText, bool includeAlternates, bool includeEventType,
                     bool includeLocks) const;

    std::optional<Bytes> legacyTextKeySequence(const KittyKeyEvent& event) const;
    std::optional<Bytes> legacyFunctionalKeySequence(KittyFunctionalKey key,
                                                     const KittyKeyEvent& event) const;
    std::optional<Bytes> legacySpecialKeySequence(KittyFunctionalKey key,
                                                  KittyKeyboardModifiers modifiers,
                                                  KittyKeyboardEventType eventType) const;
    std::optional<Bytes> legacyKeypadSequence(KittyFunctionalKey key,
                                              const std::optional<std::string>& text,
                                              KittyKeyboardModifiers modifiers) const;

    KittyKeyboardFlags flags_;
    bool applicationCursor_;
    bool applicationKeypad_;
    bool backspaceSendsControlH_;
};

}  // namespace tervix
