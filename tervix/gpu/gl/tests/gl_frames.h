// Terminal frames drawn by the device's own encoder into a framebuffer of
// the test's and read back, as a renderer draws them into a surface.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_offscreen_framebuffer.h"
#include "tervix/gpu/gl/gl_terminal_frame_encoder.h"
#include "tervix/gpu/gl/gpu_buffer_pool.h"

namespace tervix::gpu_testing {

// How far a GL frame may be from the painter's drawing of the same screen:
// the tolerance and share the CPU executor is held to against the painter.
inline constexpr int painterTolerance = 40;
inline constexpr double painterShare = 0.01;

// An encoder of the device drawing into a framebuffer of its own, through a
// pool completed once each frame has been read back.
class GlFrames {
  public:
    explicit GlFrames(std::shared_ptr<GlGpuDevice> device)
        : device_(std::move(device)), pool_(*device_->bufferFactory()) {
        device_->withContext([&] {
            auto made =
                GlTerminalFrameEncoder::create(device_->bufferFactory(), device_->graveyard());
            if (made)
                encoder_ = std::move(*made);
            else
                error_ = made.message();
        });
    }
    ~GlFrames() {
        device_->withContext([&] {
            target_.reset();
            encoder_.reset();
            device_->graveyard()->drain();
        });
    }

    bool ready() const { return encoder_ != nullptr; }
    const std::string& error() const { return error_; }
    GlTerminalFrameEncoder& encoder() { return *encoder_; }

    // Premultiplied RGBA, top row first.
    QImage draw(const std::shared_ptr<TerminalSnapshot>& snapshot, bool blinkOn = true) {
        const SnapshotRenderContext& context = *snapshot->renderContext;
        const double scale = context.renderingScale;
        const QSize size(static_cast<int>(std::ceil(context.viewBounds.width * scale)),
                         static_cast<int>(std::ceil(context.viewBounds.height * scale)));
        QImage image;
        device_->withContext([&] {
            if (!target_ || target_->size() != size) target_ = GlOffscreenFramebuffer::create(size);
            ASSERT_TRUE(target_);
            const PreparedSnapshot prepared{snapshot, context};
            GpuDrawableFrame frame;
            frame.framebuffer = target_->name();
            frame.geometry = {QRectF(0, 0, context.viewBounds.width, context.viewBounds.height),
                              size, scale};
            pool_.beginFrame();
            ASSERT_TRUE(encoder_->encode({prepared, frame, pool_, blinkOn}));
            const std::optional<std::uint64_t> batch = pool_.commitFrame();
            image = target_->read();
            if (batch) pool_.recycler().complete(*batch);
        });
        image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }

  private:
    std::shared_ptr<GlGpuDevice> device_;
    GpuBufferPool pool_;
    std::unique_ptr<GlTerminalFrameEncoder> encoder_;
    std::unique_ptr<GlOffscreenFramebuffer> target_;
    std::string error_;
};

}  // namespace tervix::gpu_testing
