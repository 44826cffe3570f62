/*
 * Loads a whole text file within a size limit, checks its encoding, and builds the error sentences
 * for Ghostty-format files. The bounded read comes first, so the encoding scan runs only over text
 * that was read in full.
 */
#include "app/core/config/config_file_read.h"

#include <cerrno>

#include <unicode/utf8.h>

#include "app/core/config/regular_file.h"

namespace app {

Result<std::string> readConfigFile(const std::filesystem::path& path, std::size_t limit) {
    Result<std::string> read = readRegularFile(path, limit);
    if (!read.ok()) return read.error().code == EFBIG ? Error("is larger than 1 MiB") : read.error();
    std::string text = std::move(*read);
    // Control characters are allowed in a file (tabs, breaks); only the
    // encoding is checked here.
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // U8_NEXT moves i past each scalar itself, so the loop has no step of its own; it sets c
    // negative for an ill-formed sequence.
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return Error("is not UTF-8");
    }
    return text;
}

namespace GhosttyConfigError {
Error unreadable(const std::string& path) { return Error("Could not read Ghostty config: " + path); }
Error notFound() { return Error("No Ghostty config file was found."); }
Error tooManyIncludes() { return Error("Ghostty config includes too many files."); }
}  // namespace GhosttyConfigError

}  // namespace app
