// The background picture's files and looks: the chosen picture is kept as a
// six-level ordered dither ("background-dither.png") beside its source
// ("background-source.png") in the app's support folder, and the filter
// looks reduce the source to coarse cells of a small palette.
#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "app/qt/config/background_images.h"

namespace app {

class BackgroundImageStore : public BackgroundImages {
  public:
    // The files lie in "Library/Application Support/Orvane" under `home`.
    explicit BackgroundImageStore(const std::string& home);

    std::string ditheredFile() const override { return ditheredFile_; }
    Result<QImage> saveDithered(const std::string& chosen) override;
    std::optional<QImage> dithered(const QImage& source, BackgroundFilter filter) const override;

    // The six-level ordered dither of the picture fitted within 1920 x 1200
    // (never enlarged); transparent pixels stay as they are.
    static std::optional<QImage> dither(const QImage& picture);
    // The size a picture is worked on at: within 1920 x 1200, never enlarged.
    static QSize fitted(QSize size);

  private:
    std::string ditheredFile_;
};

}  // namespace app
