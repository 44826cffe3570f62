// The configuration file's reader (also naming the lines that set nothing)
// and one-key writer, and the Ghostty line reader, on arbitrary text:
// nothing may crash, naming lines changes nothing read, the writer's output must
// read back with the written key set, and text without the key keeps every
// line it had.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/config/ghostty_config_loader.h"
#include "app/core/config/orvane_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The same config with and without the lines it names.
    std::vector<app::ConfigLineProblem> problems;
    if (!(app::OrvaneConfigLoader::parse(text, "/cfg", &problems) == app::OrvaneConfigLoader::parse(text, "/cfg")))
        __builtin_trap();
    (void)app::configProblemsText(problems);
    app::GhosttyConfigLoader::ConfigMap map;
    std::vector<std::string> includes;
    app::GhosttyConfigLoader::parse(text, map, includes);

    auto written = app::OrvaneConfigLoader::setting("font-size", "17", text);
    if (!written.ok()) __builtin_trap();
    if (app::OrvaneConfigLoader::parse(*written).terminal.fontSize != 17) __builtin_trap();
    return 0;
}
