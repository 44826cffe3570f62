// What the input components need of the terminal view. The view implements
// these small interfaces; the components never see a widget, so their logic
// runs and is tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tervix/core/storage/bidi_presentation_state.h"

namespace tervix {
class Terminal;
class SelectionService;
}  // namespace tervix

namespace tervix::view {

// The view's geometry in points: one cell, the view's bounds, and the
// device pixels per point.
struct CellMetrics {
    double cellWidth = 0;
    double cellHeight = 0;
    double viewWidth = 0;
    double viewHeight = 0;
    double scale = 1;
};

class InputViewHost {
  public:
    virtual ~InputViewHost() = default;

    // Read and changed under terminal().terminalLock() only.
    virtual Terminal& terminal() = 0;
    virtual SelectionService& selection() = 0;
    // The input sender: bytes the view encodes itself (keys, text, cursor
    // keys, clipboard answers), in call order. Never called with the
    // terminal lock held.
    virtual void sendInput(std::span<const std::uint8_t> bytes) = 0;
    // Straight to the view delegate's send, for reports the host builds.
    virtual void sendToDelegate(std::span<const std::uint8_t> bytes) = 0;
    virtual void requestFrame() = 0;
    // None until the fonts are known.
    virtual std::optional<CellMetrics> cellMetrics() const = 0;
    virtual BidiHostPolicy bidiHostPolicy() const { return BidiHostPolicy::respectTerminal; }
};

}  // namespace tervix::view
