// The view's fonts and colours as the frame capture takes them: immutable
// objects compared by identity, so a frame copies nothing when they stay.
#pragma once

#include <QColor>

#include <memory>

#include "tervix/core/frame/frame_view_capture.h"
#include "tervix/render/font_face.h"

namespace tervix {

class TerminalViewFont final : public FrameFont,
                               public ViewFont,
                               public std::enable_shared_from_this<TerminalViewFont> {
  public:
    explicit TerminalViewFont(std::shared_ptr<render::FontFace> face) : face_(std::move(face)) {}

    double pointSize() const override { return face_->pointSize(); }
    bool hasGlyph(char32_t scalar) const override { return face_->hasGlyph(scalar); }
    std::size_t cacheHash() const override { return static_cast<std::size_t>(face_->id()); }
    FrameFontReference immutableCopy() const override { return shared_from_this(); }
    const std::shared_ptr<render::FontFace>& face() const { return face_; }

  private:
    std::shared_ptr<render::FontFace> face_;
};

class TerminalViewColor final : public ViewColor {
  public:
    explicit TerminalViewColor(QColor color) : color_(color) {}
    static ViewColorReference make(QColor color) {
        return std::make_shared<const TerminalViewColor>(color);
    }
    static ViewColorReference fromTerminal(Color color);

    std::optional<FrameColor> srgb(const std::string& appearanceName) const override;
    // Each channel clamped to 0 ... 1 and scaled to 16 bits; the terminal's
    // grey for a colour that is not valid.
    Color terminalColor() const override;
    const QColor& color() const { return color_; }

  private:
    QColor color_;
};

}  // namespace tervix
