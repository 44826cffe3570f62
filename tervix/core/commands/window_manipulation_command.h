// A window request of XTWINOPS (CSI Ps ; Ps ; Ps t) that the terminal hands
// to its host. Actions carry their numbers; the report kinds ask the host
// for the bytes of a reply, which the terminal composes itself when the host
// has none.
#pragma once

#include <cstdint>

namespace tervix {

struct WindowManipulationCommand {
    enum class Kind : std::uint8_t {
        moveWindowTo,    // first = x, second = y
        resizeWindowTo,  // first = width, second = height (pixels)
        resizeTo,        // first = cols, second = rows; for hosts, never sent
        resizeTerminal,  // first = cols, second = rows
        resizeToLines,   // first = lines; for hosts, never sent
        deiconifyWindow,
        iconifyWindow,
        bringToFront,
        sendToBack,
        refreshWindow,
        restoreMaximizedWindow,
        maximizeWindow,
        maximizeWindowVertically,
        maximizeWindowHorizontally,
        undoFullScreen,
        switchToFullScreen,
        toggleFullScreen,
        reportTerminalState,     // never sent
        reportTerminalPosition,  // never sent
        reportTextAreaPosition,  // never sent
        reportTextAreaPixelDimension,
        reportTerminalWindowPixelDimension,
        reportSizeOfScreenInPixels,
        reportCellSizeInPixels,
        reportTextAreaCharacters,
        reportScreenSizeCharacters,
        reportIconLabel,    // never sent
        reportWindowTitle,  // never sent
    };

    Kind kind = Kind::refreshWindow;
    int first = 0;
    int second = 0;

    static constexpr WindowManipulationCommand moveWindowTo(int x, int y) {
        return {Kind::moveWindowTo, x, y};
    }
    static constexpr WindowManipulationCommand resizeWindowTo(int width, int height) {
        return {Kind::resizeWindowTo, width, height};
    }
    static constexpr WindowManipulationCommand resizeTo(int cols, int rows) {
        return {Kind::resizeTo, cols, rows};
    }
    static constexpr WindowManipulationCommand resizeTerminal(int cols, int rows) {
        return {Kind::resizeTerminal, cols, rows};
    }
    static constexpr WindowManipulationCommand resizeToLines(int lines) {
        return {Kind::resizeToLines, lines, 0};
    }
    static constexpr WindowManipulationCommand of(Kind kind) { return {kind, 0, 0}; }

    friend constexpr bool operator==(const WindowManipulationCommand&,
                                     const WindowManipulationCommand&) = default;
};

}  // namespace tervix
