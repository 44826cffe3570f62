// The surface self-test: the same terminal contents drawn through the
// widget surface and the layer surface, read back and compared pixel by
// pixel, so a host can check that both draw alike and that something was
// drawn at all. It makes its own views, device and renderers and leaves
// nothing behind. Main thread; it runs the event loop while the surfaces
// come up.
#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "tervix/gpu/gl/gl_gpu_device.h"

namespace tervix {

struct GpuSurfaceComparison {
    int differingPixels = 0;
    int totalPixels = 0;
    // Pixels of the widget surface's image unlike its first pixel.
    int nonUniformPixels = 0;
    // Why nothing could be compared; none when it was.
    std::optional<std::string> unavailableReason;

    // Identical images that are not blank.
    bool matches() const {
        return !unavailableReason && differingPixels == 0 && nonUniformPixels > 0;
    }
};

inline constexpr const char* kSurfaceParityText =
    "Tervix surface parity check\r\n\x1b[31mred\x1b[32m green\x1b[34m blue\x1b[0m plain\r\n"
    "\x1b[1mbold\x1b[0m \x1b[4munderline\x1b[0m 0123456789\r\n";

// Colour is the first three bytes of a BGRA pixel; alpha is never compared.
GpuSurfaceComparison compareSurfaceImages(const QImage& widget, const QImage& layer);

// Width and height in pixels. The images read back are kept in the
// optional out-parameters (for a look at them). The terminal is drawn by
// the device's own encoder unless another is given (a test pattern).
GpuSurfaceComparison compareGpuSurfaces(int width, int height, QImage* widgetImage = nullptr,
                                        QImage* layerImage = nullptr,
                                        GlGpuDevice::GraveyardEncoderFactory encoders = nullptr);

}  // namespace tervix
