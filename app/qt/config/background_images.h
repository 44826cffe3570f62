// Where the background picture's files live and how a picture is dithered:
// the settings side of the app provides these; the store keeps the pictures
// and decides which one the window shows. Lives as long as the application.
#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "app/core/config/background_filter.h"
#include "support/result.h"

namespace app {

class BackgroundImages {
  public:
    virtual ~BackgroundImages() = default;
    // "background-dither.png"; "background-source.png" lies beside it.
    virtual std::string ditheredFile() const = 0;
    std::string sourceFile() const;
    // Reads the chosen image, writes both files and gives the dithered picture.
    virtual Result<QImage> saveDithered(const std::string& chosen) = 0;
    // Pure and safe off the main thread; none when it cannot render.
    virtual std::optional<QImage> dithered(const QImage& source, BackgroundFilter filter) const = 0;
};

}  // namespace app
