// The settings a Terminal is built with. The terminal keeps its own copy and
// a few operations write into it later (resize, scrollback, cursor style,
// palette strategy, bidi paragraph limit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/output/cursor_style.h"
#include "tervix/core/commands/kitty_clipboard_policy.h"
#include "tervix/core/graphics/kitty_graphics_configuration.h"
#include "tervix/core/storage/palette.h"
#include "tervix/core/unicode/regional_indicator_width.h"

namespace tervix {

// A plain value; deliberately without equality. Out-of-range values are
// clamped where they are used (or by the accessors below), never rejected.
struct TerminalOptions {
    static constexpr std::int64_t minimumKittyClipboardWriteLimitBytes = 67'108'864;  // 64 MiB

    // The terminal uses max(cols, 2) by max(rows, 1).
    std::int64_t cols = 80;
    std::int64_t rows = 25;
    // Start value of the line-feed mode, applied at construction and at
    // every full or soft reset.
    bool convertEol = false;
    std::string termName = "xterm-256color";
    // Its value at construction becomes the terminal's default style.
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    bool screenReaderMode = false;  // kept for hosts; the terminal ignores it
    std::int64_t scrollback = 500;  // history lines of the normal buffer
    std::int64_t tabStopWidth = 8;  // kept for hosts; tab stops use the terminal's own width
    bool enableSixelReported = true;
    KittyGraphicsConfiguration kittyGraphics{10'000'000, {}, std::nullopt};
    Ansi256PaletteStrategy ansi256PaletteStrategy = Ansi256PaletteStrategy::base16Lab;
    RegionalIndicatorWidth regionalIndicatorWidth = RegionalIndicatorWidth::wide;
    BidiPresentationState initialBidiState = BidiPresentationState::defaultState();
    std::int64_t maximumBidiParagraphRows = 500;
    bool initialBidiArrowKeySwap = false;
    // The OSC 1337 capability report; answered only when present and
    // made of ASCII letters and digits.
    std::optional<std::string> featureReport;
    std::int64_t maximumOscBytes = 68'157'440;  // 65 MiB
    KittyClipboardPolicy kittyClipboardPolicy;

    // Every field at its default.
    TerminalOptions() = default;

    // Stores every argument unchanged except maximumBidiParagraphRows, which
    // becomes at least 1. The clipboard limits are stored unclamped; their
    // getters clamp.
    TerminalOptions(std::int64_t cols, std::int64_t rows, bool convertEol, std::string termName,
                    CursorStyle cursorStyle, bool screenReaderMode, std::int64_t scrollback,
                    std::int64_t tabStopWidth, bool enableSixelReported,
                    KittyGraphicsConfiguration kittyGraphics,
                    Ansi256PaletteStrategy ansi256PaletteStrategy,
                    RegionalIndicatorWidth regionalIndicatorWidth,
                    BidiPresentationState initialBidiState, std::int64_t maximumBidiParagraphRows,
                    bool initialBidiArrowKeySwap, std::optional<std::string> featureReport,
                    std::int64_t maximumOscBytes, KittyClipboardPolicy kittyClipboardPolicy,
                    std::int64_t kittyClipboardWriteLimitBytes,
                    std::int64_t kittyClipboardMaximumRepresentations,
                    std::int64_t kittyClipboardMaximumAliases);

    // The shorter form: kitty graphics get only a storage limit (clamped into
    // 0 to 2^32 - 1, no local media, no trusted directory); the OSC limit,
    // clipboard policy and clipboard limits are those of the defaults.
    TerminalOptions(std::int64_t cols, std::int64_t rows, bool convertEol, std::string termName,
                    CursorStyle cursorStyle, bool screenReaderMode, std::int64_t scrollback,
                    std::int64_t tabStopWidth, bool enableSixelReported,
                    std::int64_t kittyImageCacheLimitBytes,
                    Ansi256PaletteStrategy ansi256PaletteStrategy,
                    RegionalIndicatorWidth regionalIndicatorWidth,
                    BidiPresentationState initialBidiState, std::int64_t maximumBidiParagraphRows,
                    bool initialBidiArrowKeySwap, std::optional<std::string> featureReport);

    // The defaults, built once on first use; safe to read from any thread.
    static const TerminalOptions& defaultOptions();

    // kittyGraphics.storageLimitBytesPerScreen, widened; the setter clamps
    // into 0 to 2^32 - 1, so a negative value switches kitty graphics off.
    std::int64_t kittyImageCacheLimitBytes() const {
        return static_cast<std::int64_t>(kittyGraphics.storageLimitBytesPerScreen);
    }
    void setKittyImageCacheLimitBytes(std::int64_t bytes);

    // The clipboard limits read back clamped (write limit at least 64 MiB,
    // at least one representation, no negative alias count) but are stored
    // as given.
    std::int64_t kittyClipboardWriteLimitBytes() const {
        return storedKittyClipboardWriteLimitBytes_ > minimumKittyClipboardWriteLimitBytes
                   ? storedKittyClipboardWriteLimitBytes_
                   : minimumKittyClipboardWriteLimitBytes;
    }
    void setKittyClipboardWriteLimitBytes(std::int64_t bytes) {
        storedKittyClipboardWriteLimitBytes_ = bytes;
    }
    std::int64_t kittyClipboardMaximumRepresentations() const {
        return storedKittyClipboardMaximumRepresentations_ > 1
                   ? storedKittyClipboardMaximumRepresentations_
                   : 1;
    }
    void setKittyClipboardMaximumRepresentations(std::int64_t count) {
        storedKittyClipboardMaximumRepresentations_ = count;
    }
    std::int64_t kittyClipboardMaximumAliases() const {
        return storedKittyClipboardMaximumAliases_ > 0 ? storedKittyClipboardMaximumAliases_ : 0;
    }
    void setKittyClipboardMaximumAliases(std::int64_t count) {
        storedKittyClipboardMaximumAliases_ = count;
    }

  private:
    std::int64_t storedKittyClipboardWriteLimitBytes_ = 67'108'864;
    std::int64_t storedKittyClipboardMaximumRepresentations_ = 256;
    std::int64_t storedKittyClipboardMaximumAliases_ = 256;
};

}  // namespace tervix
