// The delegate a terminal talks to while it replays history (output the
// program wrote earlier, fed again only to rebuild the screen). It passes on
// what rebuilds the screen and the view's state (images, colours, cursor,
// modes, redraws) and answers the terminal's own questions, but drops every
// reply for the program and everything that acts outside the terminal:
// clipboard, bell, notifications, titles, directories, program status,
// window operations, downloads. The program asked its questions long ago; an
// answer now would be typed into whatever reads the pane today.
#pragma once

#include <memory>

#include "tervix/core/terminal/terminal_delegate.h"

namespace tervix {

class ReplayDelegate final : public TerminalDelegate {
  public:
    // `host`: the terminal's own delegate, looked up on every call.
    explicit ReplayDelegate(const std::weak_ptr<TerminalDelegate>& host) : host_(host) {}

    // Rebuilding the screen and the view's state.
    void showCursor(Terminal& source) override;
    void hideCursor(Terminal& source) override;
    void bufferActivated(Terminal& source) override;
    void synchronizedOutputChanged(Terminal& source, bool active) override;
    void scheduleSynchronizedOutputTimeout(Terminal& source, std::uint32_t milliseconds) override;
    void selectionChanged(Terminal& source) override;
    void mouseModeChanged(Terminal& source) override;
    void cursorStyleChanged(Terminal& source, CursorStyle newStyle) override;
    void colorChanged(Terminal& source, std::optional<int> idx) override;
    void setForegroundColor(Terminal& source, Color color) override;
    void setBackgroundColor(Terminal& source, Color color) override;
    void setCursorColor(Terminal& source, std::optional<Color> color) override;
    void createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes, int width,
                               int height) override;
    void createImage(Terminal& source, std::span<const std::uint8_t> data, ImageSizeRequest width,
                     ImageSizeRequest height, bool preserveAspectRatio) override;

    // Questions the terminal asks; the answers act on nothing.
    bool isProcessTrusted(Terminal& source) override;
    bool allowsScreenReads(Terminal& source) override;
    std::optional<CellPixelSize> cellSizeInPixels(Terminal& source) override;
    std::pair<Color, Color> getColors(Terminal& source) override;
    ByteSet terminalControlBytesForPaste(Terminal& source) override;
    KittyClipboardCapabilities kittyClipboardCapabilities(Terminal& source) override;

    // Dropped: replies, and what acts outside the terminal.
    void send(Terminal&, std::span<const std::uint8_t>) override {}
    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal&,
                                                           const WindowManipulationCommand&) override {
        return std::nullopt;
    }
    // DECCOLM: the host would hand the new size on to the program's side.
    void sizeChanged(Terminal&) override {}
    bool kittyClipboardSendPasteEvent(Terminal&, std::span<const std::uint8_t>) override {
        return true;
    }

  private:
    const std::weak_ptr<TerminalDelegate>& host_;
};

}  // namespace tervix
