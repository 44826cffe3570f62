// Keys typed into a terminal view, turned into bytes for the program: the
// kitty keyboard encoder for functional keys and for programs that asked for
// key reports, the legacy rules for Alt as Meta and control characters, the
// text commands (Return, Backspace, arrows, ...) and the bookkeeping that
// pairs reported presses with their releases. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tervix/core/keyboard/kitty_keyboard_flags.h"
#include "tervix/core/keyboard/kitty_key_event.h"
#include "tervix/view/input/application_shortcuts.h"
#include "tervix/view/input/input_host.h"
#include "tervix/view/input/key_bindings.h"
#include "tervix/view/input/key_press.h"

namespace tervix::view {

class TextInputClient;

// The text commands a key stands for once no other rule took it.
enum class TextCommand : std::uint8_t {
    insertNewline,
    cancelOperation,
    deleteBackward,
    moveUp,
    moveDown,
    moveLeft,
    moveRight,
    insertTab,
    insertBacktab,
    moveToBeginningOfLine,
    scrollToBeginningOfDocument,
    moveToEndOfLine,
    scrollToEndOfDocument,
    scrollPageUp,
    pageUp,
    scrollPageDown,
    pageDown,
    pageDownAndModifySelection,
    moveToLeftEndOfLine,
    moveToRightEndOfLine,
    deleteForward,
};

std::string_view textCommandName(TextCommand command);

// What key handling asks of the rest of the view.
class KeyInputActions {
  public:
    virtual ~KeyInputActions() = default;
    // A shortcut of the binding table; false when the view does not take it
    // now (the key then goes on to the program).
    virtual bool performViewAction(ViewAction action) = 0;
    // Page keys without modifiers: scroll on the normal screen, keys on the
    // alternate one.
    virtual void pageUp() = 0;
    virtual void pageDown() = 0;
    // The link modifier (Ctrl) went down or up.
    virtual void linkModifierChanged(bool held, const KeyModifiers& modifiers) {
        (void)held;
        (void)modifiers;
    }
};

class KeyInput {
  public:
    KeyInput(InputViewHost& host, KeyInputActions& actions);

    void setTextInputClient(TextInputClient* client) { textInput_ = client; }

    // Alt acts as Meta: legacy mode prefixes ESC, kitty mode reports alt.
    bool optionAsMetaKey = true;
    bool backspaceSendsControlH = false;
    // In kitty mode, shortcut chords this accepts go to the program
    // instead of the view's actions and the application's.
    std::function<bool(const KeyPress&)> shouldSendCommandKeyToTerminal;
    // Offered the keys the view's own table does not bind.
    ApplicationShortcuts applicationShortcuts;

    void keyDown(const KeyPress& press);
    void keyUp(const KeyPress& press);
    void modifiersChanged(const ModifierChange& change);
    void doCommand(TextCommand command);
    // Focus left the view: no release can be paired any more.
    void focusLost() { kittyKeysWithReportedPress_.clear(); }

    void sendKeyUp();
    void sendKeyDown();
    void sendKeyHome();
    void sendKeyEnd();
    void sendKeyLeft() { sendHorizontalKey(true); }
    void sendKeyRight() { sendHorizontalKey(false); }

    KittyKeyboardFlags keyboardEnhancementFlags();

    // The control byte a one-byte string stands for with Ctrl held; empty
    // when it stands for none.
    static std::vector<std::uint8_t> applyControlToEventCharacters(std::string_view text);

    // ---- Kitty key state, shared with the text input client ----
    struct PendingKeyEvent {
        KeyPress press;
        KittyKeyboardEventType type = KittyKeyboardEventType::press;
    };
    std::optional<PendingKeyEvent> pendingKittyKeyEvent;
    bool kittyIsComposing = false;
    std::optional<std::uint32_t> kittyComposingKeyCode;
    std::set<std::uint32_t>& kittyKeysWithReportedPress() { return kittyKeysWithReportedPress_; }

    KittyKeyboardModifiers kittyModifiers(const KeyModifiers& modifiers) const;
    std::optional<KittyKeyEvent> kittyTextEvent(const KeyPress& press,
                                                KittyKeyboardEventType type,
                                                std::optional<std::string> text) const;
    bool sendKittyEvent(const KittyKeyEvent& event);
    bool sendKittyFunctionalKey(KittyFunctionalKey key, KittyKeyboardModifiers modifiers,
                                KittyKeyboardEventType type);

  private:
    enum class Outcome : std::uint8_t { done, interpret };

    Outcome kittyBranch(const KeyPress& press, KittyKeyboardFlags flags);
    Outcome legacyBranch(const KeyPress& press);
    Outcome optionControlFunction(const KeyPress& press);
    void interpret(const KeyPress& press);
    bool applicationCursor();
    void send(std::span<const std::uint8_t> bytes) { host_.sendInput(bytes); }
    void sendHorizontalKey(bool left);
    std::optional<std::string> kittyTextForFunctionalKey(KittyFunctionalKey key,
                                                         const KeyPress& press) const;
    KittyKeyEvent functionalEvent(KittyFunctionalKey key, KittyKeyboardModifiers modifiers,
                                  KittyKeyboardEventType type,
                                  std::optional<std::string> text) const;

    InputViewHost& host_;
    KeyInputActions& actions_;
    TextInputClient* textInput_ = nullptr;
    std::optional<std::uint32_t> kittyKeyDownCode_;
    std::set<std::uint32_t> kittyKeysWithReportedPress_;
    // Whether the link modifier was held at the last modifier change.
    bool linkModifierHeld_ = false;
};

}  // namespace tervix::view
