// The import of a Ghostty configuration on arbitrary files: the input is cut
// at NUL bytes into a configuration file, a theme file and a file the
// configuration may include ("config-file = inc"), all in a temporary
// configuration folder. The import, the theme list and the colours of a theme
// value must not crash; an import must come back unchanged from the JSON the
// app stores it as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/core/config/ghostty_config_loader.h"
#include "support/json/writer.h"

namespace {

namespace fs = std::filesystem;

void check(bool condition) {
    if (!condition) std::abort();
}

const fs::path& folder() {
    static const fs::path path = [] {
        std::string name = (fs::temp_directory_path() / "ghostty-import-fuzz.XXXXXX").string();
        if (!mkdtemp(name.data())) std::abort();
        fs::create_directories(fs::path(name) / "xdg/ghostty/themes");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder(), ec);
        });
        return fs::path(name);
    }();
    return path;
}

void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string_view piece(std::string_view& rest) {
    const std::size_t nul = rest.find('\0');
    const std::string_view out = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view config = piece(rest);
    const std::string_view theme = piece(rest);
    const std::string_view included = piece(rest);

    const fs::path ghostty = folder() / "xdg/ghostty";
    writeFile(ghostty / "config", config);
    writeFile(ghostty / "themes/t", theme);
    writeFile(ghostty / "inc", included);

    app::GhosttyConfigLoader loader;
    loader.home = folder();
    loader.xdg = folder() / "xdg";
    if (auto imported = loader.load(); imported.ok()) {
        const std::string stored = json::write(imported->settings.toJson());
        auto restored = app::GhosttyTerminalSettings::decode(stored);
        check(restored.ok() && *restored == imported->settings);
    }
    (void)loader.themes();
    (void)loader.themeColors("light:t,dark:t");
    (void)loader.themeColors(config);
    (void)app::GhosttyTerminalSettings::decode(config);
    return 0;
}
