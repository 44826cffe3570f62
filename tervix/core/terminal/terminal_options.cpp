/*
 * Builds option values and keeps the kitty graphics storage limit within 32 bits. The shorter
 * constructor delegates to the full one and fills the settings it does not take from the shared
 * defaults. Those defaults come from the default constructor, so building them never leads back
 * into the shorter form. The shorter constructor and the cache limit setter share one clamp, so
 * both treat a given limit alike.
 */
#include "tervix/core/terminal/terminal_options.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tervix {
namespace {

// Clamps before narrowing, because a bare cast would wrap: 5,000,000,000 would turn into
// 705,032,704 rather than 4,294,967,295. A negative limit becomes 0.
std::uint32_t clampStorageLimit(std::int64_t bytes) {
    constexpr std::int64_t most = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(bytes, 0, most));
}

}  // namespace

// Parameters share the fields' names, so in each initialiser the name in parentheses is the
// argument. A field missing from this list would silently keep its default from the header. A
// paragraph limit of 0 or -3 is stored as 1.
TerminalOptions::TerminalOptions(
    std::int64_t cols, std::int64_t rows, bool convertEol, std::string termName,
    CursorStyle cursorStyle, bool screenReaderMode, std::int64_t scrollback,
    std::int64_t tabStopWidth, bool enableSixelReported, KittyGraphicsConfiguration kittyGraphics,
    Ansi256PaletteStrategy ansi256PaletteStrategy, RegionalIndicatorWidth regionalIndicatorWidth,
    BidiPresentationState initialBidiState, std::int64_t maximumBidiParagraphRows,
    bool initialBidiArrowKeySwap, std::optional<std::string> featureReport,
    std::int64_t maximumOscBytes, KittyClipboardPolicy kittyClipboardPolicy,
    std::int64_t kittyClipboardWriteLimitBytes, std::int64_t kittyClipboardMaximumRepresentations,
    std::int64_t kittyClipboardMaximumAliases)
    : cols(cols),
      rows(rows),
      convertEol(convertEol),
      termName(std::move(termName)),
      cursorStyle(cursorStyle),
      screenReaderMode(screenReaderMode),
      scrollback(scrollback),
      tabStopWidth(tabStopWidth),
      enableSixelReported(enableSixelReported),
      kittyGraphics(std::move(kittyGraphics)),
      ansi256PaletteStrategy(ansi256PaletteStrategy),
      regionalIndicatorWidth(regionalIndicatorWidth),
      initialBidiState(initialBidiState),
      maximumBidiParagraphRows(std::max<std::int64_t>(maximumBidiParagraphRows, 1)),
      initialBidiArrowKeySwap(initialBidiArrowKeySwap),
      featureReport(std::move(featureReport)),
      maximumOscBytes(maximumOscBytes),
      kittyClipboardPolicy(kittyClipboardPolicy),
      storedKittyClipboardWriteLimitBytes_(kittyClipboardWriteLimitBytes),
      storedKittyClipboardMaximumRepresentations_(kittyClipboardMaximumRepresentations),
      storedKittyClipboardMaximumAliases_(kittyClipboardMaximumAliases) {}

// The type of the tenth argument, a byte count instead of a graphics configuration, sets this
// overload apart. The clipboard limits are read through the clamping getters, so the values passed
// on are already in range.
TerminalOptions::TerminalOptions(
    std::int64_t cols, std::int64_t rows, bool convertEol, std::string termName,
    CursorStyle cursorStyle, bool screenReaderMode, std::int64_t scrollback,
    std::int64_t tabStopWidth, bool enableSixelReported, std::int64_t kittyImageCacheLimitBytes,
    Ansi256PaletteStrategy ansi256PaletteStrategy, RegionalIndicatorWidth regionalIndicatorWidth,
    BidiPresentationState initialBidiState, std::int64_t maximumBidiParagraphRows,
    bool initialBidiArrowKeySwap, std::optional<std::string> featureReport)
    : TerminalOptions(cols, rows, convertEol, std::move(termName), cursorStyle, screenReaderMode,
                      scrollback, tabStopWidth, enableSixelReported,
                      KittyGraphicsConfiguration(clampStorageLimit(kittyImageCacheLimitBytes), {},
                                                 std::nullopt),
                      ansi256PaletteStrategy, regionalIndicatorWidth, initialBidiState,
                      maximumBidiParagraphRows, initialBidiArrowKeySwap, std::move(featureReport),
                      defaultOptions().maximumOscBytes, defaultOptions().kittyClipboardPolicy,
                      defaultOptions().kittyClipboardWriteLimitBytes(),
                      defaultOptions().kittyClipboardMaximumRepresentations(),
                      defaultOptions().kittyClipboardMaximumAliases()) {}

// Must keep using the default constructor: the shorter one calls this function, and re-entering
// the initialisation of a local static is undefined behaviour.
const TerminalOptions& TerminalOptions::defaultOptions() {
    static const TerminalOptions defaults;
    return defaults;
}

// Replaces only the storage limit; the rest of the graphics configuration stays as it was.
void TerminalOptions::setKittyImageCacheLimitBytes(std::int64_t bytes) {
    kittyGraphics.storageLimitBytesPerScreen = clampStorageLimit(bytes);
}

}  // namespace tervix
