// The view's fonts and colours as the frame capture takes them: immutable
// objects compared by identity, so a frame copies nothing when they stay.
#pragma once

#include <QColor>

#include <memory>

#include "tervix/core/frame/frame_view_capture.h"
#include "tervix/render/terminal_font.h"

namespace tervix {

// One of this library's frame fonts (render::TerminalFont), which the
// drawing can draw with.
class TerminalViewFont final : public ViewFont {
  public:
    explicit TerminalViewFont(FrameFontReference font) : font_(std::move(font)) {}
    FrameFontReference immutableCopy() const override { return font_; }

  private:
    FrameFontReference font_;
};

class TerminalViewColor final : public ViewColor {
  public:
    explicit TerminalViewColor(QColor color) : color_(color) {}
    static ViewColorReference make(QColor color) {
        return std::make_shared<const TerminalViewColor>(color);
    }
    static ViewColorReference fromTerminal(Color color);
    static QColor qColor(Color color);

    std::optional<FrameColor> srgb(const std::string& appearanceName) const override;
    // Each channel clamped to 0 ... 1 and scaled to 16 bits; the terminal's
    // grey for a colour that is not valid.
    Color terminalColor() const override;
    const QColor& color() const { return color_; }

  private:
    QColor color_;
};

}  // namespace tervix
