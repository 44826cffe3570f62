// The Ghostty import: which files are read, includes with their limits and
// cycles, files that are no regular files, and the settings taken over.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "app/core/config/ghostty_config_loader.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace {

using config_test::TempFolder;
namespace fs = std::filesystem;

// A throwaway home with the loader's search folders all pointed inside it, so the Ghostty files of
// whoever runs the tests cannot change a result.
struct ImportHome {
    TempFolder home;
    GhosttyConfigLoader loader;
    ImportHome() {
        loader.home = home.path();
        loader.xdg = home.path() / "xdg";
        loader.orvaneThemes = home.path() / "app-themes";
        loader.bundledThemes = home.path() / "ghostty-themes";
    }
    fs::path config() const { return loader.xdg / "ghostty/config"; }
    std::string unreadable(const fs::path& p) const { return "Could not read Ghostty config: " + p.string(); }
};

// Each case builds its files in a fresh home, loads them, and compares either the error's exact
// text or the number of files read.
TEST(GhosttyImport, IncludesAndTheirLimits) {
    struct Case {
        const char* name;
        std::function<void(ImportHome&)> make;
        // The error's text; empty for success.
        std::function<std::string(const ImportHome&)> error;
        // Counts the top-level files together with their includes; ignored when the case expects
        // an error.
        std::size_t files = 0;
    };
    const auto none = [](const ImportHome&) { return std::string(); };
    const Case cases[] = {
        {"only config", [](ImportHome& h) { h.home.write("xdg/ghostty/config", "font-size = 14\n"); }, none, 1},
        {"nothing to import", [](ImportHome&) {},
         [](const ImportHome&) { return std::string("No Ghostty config file was found."); }},
        {"both files of the folder, and the other platform's folder",
         [](ImportHome& h) {
             // These three are alternatives by place but not by effect: all that exist are read,
             // so the count is 3.
             h.home.write("xdg/ghostty/config.ghostty", "font-size = 10\n");
             h.home.write("xdg/ghostty/config", "font-size = 11\n");
             h.home.write("Library/Application Support/com.mitchellh.ghostty/config", "font-size = 12\n");
         },
         none, 3},
        {"an include cycle is read once per chain",
         [](ImportHome& h) {
             // config and a include each other, and a also includes itself. The detour through
             // ../ghostty has to be recognised as the same config, or the count would pass 2.
             h.home.write("xdg/ghostty/config", "config-file = a\nfont-size = 9\n");
             h.home.write("xdg/ghostty/a", "config-file = ../ghostty/config\nconfig-file = a\nfont-size = 14\n");
         },
         none, 2},
        {"an optional include that is missing",
         [](ImportHome& h) { h.home.write("xdg/ghostty/config", "font-size = 14\nconfig-file = ?missing\n"); }, none, 1},
        {"a missing include that is not optional",
         [](ImportHome& h) { h.home.write("xdg/ghostty/config", "font-size = 14\nconfig-file = missing\n"); },
         [](const ImportHome& h) { return h.unreadable(h.loader.xdg / "ghostty/missing"); }},
        {"a file of exactly 1 MiB",
         [](ImportHome& h) {
             std::string text = "font-size = 14\n";
             // Pads with one long comment line to 1048576 bytes, the largest size still accepted.
             // The case after this one goes a single byte further and is refused.
             text.resize(1 << 20, '#');
             h.home.write("xdg/ghostty/config", text);
         },
         none, 1},
        {"an include over the size limit",
         [](ImportHome& h) {
             h.home.write("xdg/ghostty/config", "config-file = big\n");
             // The error names the include that is too big, not the config that asked for it.
             h.home.write("xdg/ghostty/big", std::string((1 << 20) + 1, '#'));
         },
         [](const ImportHome& h) { return h.unreadable(h.loader.xdg / "ghostty/big"); }},
        {"an include that is not UTF-8",
         [](ImportHome& h) {
             h.home.write("xdg/ghostty/config", "config-file = latin1\n");
             // The byte 0xe9 is an accented e in Latin-1; followed by a line feed it is no valid
             // UTF-8 sequence.
             h.home.write("xdg/ghostty/latin1", "font-family = Caf\xe9\n");
         },
         [](const ImportHome& h) { return h.unreadable(h.loader.xdg / "ghostty/latin1"); }},
        {"32 files in a chain",
         [](ImportHome& h) {
             h.home.write("xdg/ghostty/config", "config-file = f1\n");
             // The loop writes f1 to f30, each pointing at the next, and f31 ends the chain. With
             // config that makes 32 files, the most allowed.
             for (int i = 1; i < 31; ++i)
                 h.home.write("xdg/ghostty/f" + std::to_string(i), "config-file = f" + std::to_string(i + 1) + "\n");
             h.home.write("xdg/ghostty/f31", "font-size = 14\n");
         },
         none, 32},
        {"the 33rd file",
         [](ImportHome& h) {
             h.home.write("xdg/ghostty/config", "config-file = f1\n");
             // One link longer than the case before: config and f1 to f32 make 33.
             for (int i = 1; i < 32; ++i)
                 h.home.write("xdg/ghostty/f" + std::to_string(i), "config-file = f" + std::to_string(i + 1) + "\n");
             h.home.write("xdg/ghostty/f32", "font-size = 14\n");
         },
         [](const ImportHome&) { return std::string("Ghostty config includes too many files."); }},
        {"a FIFO is refused without waiting for a writer",
         [](ImportHome& h) {
             // The question mark forgives an include that is missing, not one that exists and
             // cannot be read, so the pipe is still an error. A blocking open would hang the test
             // here.
             h.home.write("xdg/ghostty/config", "font-size = 14\nconfig-file = ?pipe\n");
             // Inside this lambda a failed ASSERT leaves just the lambda; the loop below would
             // still go on to load.
             ASSERT_EQ(::mkfifo((h.loader.xdg / "ghostty/pipe").c_str(), 0600), 0);
         },
         [](const ImportHome& h) { return h.unreadable(h.loader.xdg / "ghostty/pipe"); }},
        {"a device is refused",
         [](ImportHome& h) { h.home.write("xdg/ghostty/config", "config-file = /dev/zero\n"); },
         [](const ImportHome& h) { return h.unreadable("/dev/zero"); }},
        {"a folder is refused",
         [](ImportHome& h) {
             h.home.write("xdg/ghostty/config", "config-file = sub\n");
             fs::create_directories(h.loader.xdg / "ghostty/sub");
         },
         [](const ImportHome& h) { return h.unreadable(h.loader.xdg / "ghostty/sub"); }},
        {"an include through a symbolic link is listed resolved",
         [](ImportHome& h) {
             // Only the count is compared in this case; the resolved paths themselves are compared
             // in ReadingOrderCyclesAndResolvedPaths.
             h.home.write("real/shared", "font-size = 14\n");
             h.home.write("xdg/ghostty/config", "config-file = link\n");
             fs::create_symlink(h.home.path() / "real/shared", h.loader.xdg / "ghostty/link");
         },
         none, 2},
    };
    for (const Case& c : cases) {
        ImportHome h;
        c.make(h);
        Result<GhosttyImport> result = h.loader.load();
        // Asked for after make has run, with the same home, because the expected text holds paths
        // inside this case's own temporary folder.
        const std::string expected = c.error(h);
        if (!expected.empty()) {
            EXPECT_EQ(result.message(), expected) << c.name;
            continue;
        }
        // Has to be an ASSERT, since the next line reads the value, which a failed result does not
        // have.
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.message();
        EXPECT_EQ(result->files.size(), c.files) << c.name;
    }
}

TEST(GhosttyImport, ReadingOrderCyclesAndResolvedPaths) {
    ImportHome h;
    h.home.write("xdg/ghostty/config.ghostty", "font-size = 10\nfont-family = Old\n");
    h.home.write("xdg/ghostty/config", "config-file = a\nfont-size = 11\n");
    h.home.write("xdg/ghostty/a", "config-file = ./config\nfont-size = 12\n");
    h.home.write("real/b", "font-family = Linked\n");
    h.home.write("xdg/ghostty/a", "config-file = ./config\nconfig-file = b\nfont-size = 12\n");
    // b is reached through a link in the config folder, so its listed path must be the one under
    // real.
    fs::create_symlink(h.home.path() / "real/b", h.loader.xdg / "ghostty/b");
    auto result = h.loader.load();
    ASSERT_TRUE(result.ok()) << result.message();
    // The temporary folder may itself lie behind a symbolic link, as on macOS, so the expected
    // paths are resolved before they are compared with the loader's.
    const fs::path g = fs::canonical(h.loader.xdg / "ghostty");
    EXPECT_EQ(result->files, (std::vector<fs::path>{g / "config.ghostty", g / "config", g / "a",
                                                    fs::canonical(h.home.path() / "real/b")}));
    // An include wins over the file that includes it, wherever its line is.
    EXPECT_EQ(result->settings.fontSize, 12);
    // Old comes from config.ghostty, which is read first; b, two includes below config, replaces
    // it. Neither config nor a names a family.
    EXPECT_EQ(result->settings.fontFamily, "Linked");
}

// Compares the whole settings record, so a line that should be ignored must leave no trace in any
// other field either.
TEST(GhosttyImport, SettingsAndColours) {
    struct Case {
        const char* config;
        std::function<void(GhosttyTerminalSettings&)> expect;
    };
    // Sizes 5 and 73 are out of range and leave the size unset, while 72 is taken. An empty
    // font-family clears the earlier one. Index 16 is dropped, and 04 means entry 4, so its later
    // colour replaces 0x0000FF. A palette line without a colour takes back the entry set before
    // it.
    const Case cases[] = {
        {"font-size = 14", [](GhosttyTerminalSettings& s) { s.fontSize = 14; }},
        {"font-size = 5\nfont-size = 73", [](GhosttyTerminalSettings&) {}},
        {"font-size = 72\nfont-family = A\nfont-family =", [](GhosttyTerminalSettings& s) { s.fontSize = 72; }},
        {"Font-Size = 14", [](GhosttyTerminalSettings&) {}},  // Ghostty's keys are exact
        {"cursor-style = BLOCK_HOLLOW\ncursor-style-blink = TRUE",
         [](GhosttyTerminalSettings& s) {
             // Values are matched in any letter case, unlike keys, and the hollow block becomes a
             // plain block. The next case shows that yes is not accepted for true.
             s.cursorStyle = "block";
             s.cursorBlink = true;
         }},
        {"cursor-style-blink = yes", [](GhosttyTerminalSettings&) {}},
        {"palette = 4=#0000ff\npalette = 5 = 0000FF\npalette = 16=#ffffff\npalette = 04=#000004",
         [](GhosttyTerminalSettings& s) { s.light.palette = s.dark.palette = {{4, 0x000004}, {5, 0xFF}}; }},
        {"palette = 4=#0000ff\npalette = 4", [](GhosttyTerminalSettings&) {}},
        {"background = \"#282c34\"\nforeground = red",
         [](GhosttyTerminalSettings& s) { s.light.background = s.dark.background = 0x282C34; }},
    };
    for (const Case& c : cases) {
        ImportHome h;
        h.home.write("xdg/ghostty/config", c.config);
        auto result = h.loader.load();
        ASSERT_TRUE(result.ok()) << result.message();
        GhosttyTerminalSettings expected;
        c.expect(expected);
        EXPECT_EQ(result->settings, expected) << c.config;
    }
}

// The two themes come from different folders: Alpha from Ghostty's own themes, Beta from the
// app's. Colours in the configuration are laid over both, whichever appearance the theme serves.
TEST(GhosttyImport, ThemesPerAppearanceWithTheConfigurationsColoursOnTop) {
    ImportHome h;
    h.home.write("xdg/ghostty/themes/Alpha", "foreground = #ffffff\nbackground = #101010\npalette = 4=#000044\n");
    h.home.write("app-themes/Beta", "background = #202020\nconfig-file = ?beta-extra\n");
    // Beta's include is found beside the theme file, not beside the configuration, and its cursor
    // colour ends up in the dark set alone.
    h.home.write("app-themes/beta-extra", "cursor-color = #303030\n");
    h.home.write("xdg/ghostty/config", "theme = light:Alpha,dark:Beta\nforeground = red\npalette = 4=#0000ff\n");
    auto result = h.loader.load();
    ASSERT_TRUE(result.ok()) << result.message();
    GhosttyColors light;
    light.background = 0x101010;  // the configuration's bad foreground unsets the theme's
    // The configuration's 0x0000FF replaces Alpha's 0x000044 and fills the same entry in the dark
    // set, where Beta has none.
    light.palette = {{4, 0xFF}};
    GhosttyColors dark;
    dark.background = 0x202020;
    dark.cursor = 0x303030;
    dark.palette = {{4, 0xFF}};
    EXPECT_EQ(result->settings.light, light);
    EXPECT_EQ(result->settings.dark, dark);
    EXPECT_TRUE(result->unresolvedThemes.empty());
    EXPECT_EQ(result->files.size(), 1u);  // theme files are not listed

    // Written over the same home and loaded with the same loader, so the file has to be read
    // afresh. A theme that is not found still leaves the load successful.
    h.home.write("xdg/ghostty/config", "theme = Missing\n");
    result = h.loader.load();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->unresolvedThemes, std::vector<std::string>{"Missing"});
    h.home.write("xdg/ghostty/config", "theme = dark:sub/name , light:/no/such/theme");
    result = h.loader.load();
    // The light name is listed before the dark one although the line gives them the other way
    // round, and the blanks around sub/name are gone.
    EXPECT_EQ(result->unresolvedThemes, (std::vector<std::string>{"/no/such/theme", "sub/name"}));
}

}  // namespace
}  // namespace app
