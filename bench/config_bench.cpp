// The configuration file and theme files: parsing a 1 MiB configuration
// file (the largest the app reads) as the app's own file and as a Ghostty
// file, writing one key into it, and listing a folder of 500 theme files.
//
//   build/release/bench/config_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/config/ghostty_config_loader.h"
#include "app/core/config/orvane_config.h"

namespace {

// Comments, blank lines and every kind of key, repeated up to 1 MiB.
const std::string& megabyteFile() {
    // Built on the first call and then shared by the benchmarks, which hold it by const reference,
    // so each of them reads the same bytes.
    static const std::string text = [] {
        const std::string block =
            "# Colours of the day\n"
            "theme = light:Catppuccin Latte,dark:Catppuccin Mocha\n"
            "foreground = #d7dce2\n"
            "background = #14191f\n"
            "palette = 4=#74a0eb\n"
            "font-family = \"JetBrains Mono\"\n"
            "font-size = 13.5\n"
            "\n"
            "window-opacity = 0.95\n"
            "pane-gap = 24\n"
            "cursor-style = block_hollow\n"
            "sidebar-position = right\n"
            "unknown-key = some value that is ignored\n";
        std::string out;
        while (out.size() + block.size() <= (1u << 20)) out += block;
        // The loop stops before a block would pass 1 MiB. The rest, shorter than one block, is
        // filled with # and forms a single comment line, as every block ends in a newline.
        out.resize(1u << 20, '#');
        return out;
    }();
    return text;
}

void BM_ParseOrvaneConfig1MiB(benchmark::State& state) {
    const std::string& text = megabyteFile();
    for (auto _ : state) benchmark::DoNotOptimize(app::OrvaneConfigLoader::parse(text, "/cfg"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOrvaneConfig1MiB)->Unit(benchmark::kMillisecond);

void BM_ParseGhosttyConfig1MiB(benchmark::State& state) {
    const std::string& text = megabyteFile();
    for (auto _ : state) {
        // A new map and include list for each round, so no parse meets the entries of the one
        // before; making and destroying them is part of the time.
        app::GhosttyConfigLoader::ConfigMap map;
        std::vector<std::string> includes;
        app::GhosttyConfigLoader::parse(text, map, includes);
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseGhosttyConfig1MiB)->Unit(benchmark::kMillisecond);

void BM_WriteOneKeyInto1MiB(benchmark::State& state) {
    const std::string& text = megabyteFile();
    // The key stands in every repeated block with the value 24, so the text holds it many times
    // over. The text itself is const, and each round starts from the same file.
    for (auto _ : state) benchmark::DoNotOptimize(app::OrvaneConfigLoader::setting("pane-gap", "8", text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteOneKeyInto1MiB)->Unit(benchmark::kMillisecond);

void BM_ListThemes500(benchmark::State& state) {
    namespace fs = std::filesystem;
    // mkdtemp writes the name it chose over the X's, so it needs a string it may change. The name
    // is unique, which keeps repeated calls of this function apart.
    std::string pattern = (fs::temp_directory_path() / "orvane-themes-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "xdg/ghostty/themes");
    fs::create_directories(root / "app-themes");
    // 400 of the user's, 100 of the app's (20 of them hidden by the user's).
    for (int i = 0; i < 400; ++i)
        std::ofstream(root / "xdg/ghostty/themes" / ("Theme " + std::to_string(i))) << "background = #101010\n";
    // Numbers 380 to 399 exist in both folders, so the 500 files carry 480 different names.
    for (int i = 380; i < 480; ++i)
        std::ofstream(root / "app-themes" / ("Theme " + std::to_string(i))) << "background = #202020\n";
    app::GhosttyConfigLoader loader;
    // All three places point into the temporary folder, so that the listing works on the files
    // made above.
    loader.home = root;
    loader.xdg = root / "xdg";
    loader.orvaneThemes = root / "app-themes";
    std::size_t listed = 0;
    for (auto _ : state) {
        auto themes = loader.themes();
        listed = themes.size();
        benchmark::DoNotOptimize(themes);
    }
    // Items are the theme files on disk, 400 + 100, and not the entries returned, which the listed
    // counter gives from the last round.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 500));
    state.counters["listed"] = static_cast<double>(listed);
    // Runs after the timed loop, so removing the files does not count towards the result.
    fs::remove_all(root);
}
BENCHMARK(BM_ListThemes500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
