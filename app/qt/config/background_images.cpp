/*
 * Derives the source picture's path from the dithered file's folder.
 */
#include "app/qt/config/background_images.h"

#include <filesystem>

namespace app {

std::string BackgroundImages::sourceFile() const {
    return (std::filesystem::path(ditheredFile()).parent_path() / "background-source.png").string();
}

}  // namespace app
