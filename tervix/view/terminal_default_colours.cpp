/*
 * Copies a terminal's default foreground and background into its view, turning each into an opaque
 * Qt colour on the way.
 */
#include "tervix/view/terminal_default_colours.h"

#include <QColor>

#include "tervix/core/frame/frame_color.h"
#include "tervix/view/terminal_view.h"

namespace tervix {
namespace {

QColor qColour(const Color& colour) {
    const FrameColor c = FrameColor::fromTerminalColor(colour);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue));
}

}  // namespace

void useTerminalDefaultColours(TerminalView& view) {
    if (!view.terminal()) return;
    Terminal& terminal = *view.terminal();
    // Both are read in one hold of the lock, so they belong together; the setters run after it, as
    // each takes that lock itself.
    const auto [foreground, background] = terminal.terminalLock().withLock(
        [&] { return std::pair{terminal.foregroundColor(), terminal.backgroundColor()}; });
    view.setNativeForegroundColor(qColour(foreground));
    view.setNativeBackgroundColor(qColour(background));
}

}  // namespace tervix
