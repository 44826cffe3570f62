// The configuration file: every key with its good and bad values, the size
// and encoding limits, and the writer that keeps the user's text.
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "app/core/config/config_text.h"
#include "app/core/config/orvane_config.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace {

using config_test::TempFolder;

// The whole config is compared, so a key that also touched some other field fails its case. Lines
// apply from top to bottom. A later bad value leaves the earlier one standing for some keys
// (font-size 13 survives 72.5, 5 and nan) and puts others back to unset (cursor-style bar followed
// by beam), so both behaviours have cases.
TEST(OrvaneConfigParse, KeysValuesAndWhatABadValueDoes) {
    struct Case {
        const char* text;
        std::function<void(OrvaneConfig&)> expect;  // changes from the defaults
    };
    const Case cases[] = {
        {"", [](OrvaneConfig&) {}},
        {"Font-Size = 72", [](OrvaneConfig& c) { c.terminal.fontSize = 72; }},
        {"font-size = 13\nfont-size = 72.5\nfont-size = 5\nfont-size = nan",
         [](OrvaneConfig& c) { c.terminal.fontSize = 13; }},
        {"font-size = 13 # big", [](OrvaneConfig&) {}},
        {"font-family = Mono # mine",
         [](OrvaneConfig& c) {
             // A # after a value belongs to the value and starts no comment. The family keeps it
             // here, while "font-size = 13 # big" in the case above is no number and sets nothing.
             c.terminal.fontFamily = "Mono # mine";
             c.fontFamilyLine = 1;
         }},
        {"font-family = \"Fira Code\"",
         [](OrvaneConfig& c) {
             c.terminal.fontFamily = "Fira Code";
             c.fontFamilyLine = 1;
         }},
        {"font-family = \"",
         [](OrvaneConfig& c) {
             // A lone quote has no partner to strip, so it stays as the value instead of becoming
             // an empty one.
             c.terminal.fontFamily = "\"";
             c.fontFamilyLine = 1;
         }},
        {"font-family = A\nfont-family =", [](OrvaneConfig&) {}},
        {"sidebar-width = 139.9", [](OrvaneConfig&) {}},
        {"sidebar-width = 0x1p8", [](OrvaneConfig& c) { c.style.sidebarWidth = 256; }},
        {"window-opacity = 0", [](OrvaneConfig& c) { c.style.windowOpacity = 0; }},
        {"window-opacity = 1\nunfocused-pane-opacity = 0,5", [](OrvaneConfig& c) { c.style.windowOpacity = 1; }},
        {"pane-gap = 24\r\npane-padding = 12\fpane-corner-radius = 41\u0085sidebar-position = RIGHT",
         [](OrvaneConfig& c) {
             // Four settings share one string, parted by CR LF, a form feed and U+0085, which
             // shows that each of these ends a line. The 41 for pane-corner-radius changes
             // nothing, and RIGHT is accepted in capitals.
             c.style.paneGap = 24;
             c.style.panePadding = 12;
             c.style.sidebarOnRight = true;
         }},
        {"tab-icon-stack = Down\ntab-icon-stack = sideways", [](OrvaneConfig& c) { c.style.tabIconStack = "down"; }},
        {"foreground = #102030\nforeground = 10203",
         [](OrvaneConfig& c) { c.terminal.light.foreground = c.terminal.dark.foreground = 0x102030; }},
        {"foreground = ##AABBCC#\nlight-foreground = #010101\nlight-foreground = nope",
         [](OrvaneConfig& c) {
             // The extra # signs around AABBCC are ignored and both appearances take the colour.
             // Then light-foreground sets the light one to 010101 and nope clears it, so the light
             // one ends unset and does not fall back to AABBCC. A bad foreground in the case above
             // left the earlier colour standing.
             c.terminal.dark.foreground = 0xAABBCC;
         }},
        {"dark-background = 000001\ncursor-color = #0000ff\nselection-background = #111111\n"
         "selection-foreground = #222222\naccent-color = #3a69cc",
         [](OrvaneConfig& c) {
             // The # is optional: 000001 is read as the number 1. The dark- prefix leaves the
             // light set alone, while the unprefixed terminal colours below write to both.
             c.terminal.dark.background = 1;
             c.terminal.light.cursor = c.terminal.dark.cursor = 0xFF;
             c.terminal.light.selectionBackground = c.terminal.dark.selectionBackground = 0x111111;
             c.terminal.light.selectionForeground = c.terminal.dark.selectionForeground = 0x222222;
             c.style.accent = 0x3A69CC;
         }},
        {"cursor-style = BLOCK_HOLLOW\ncursor-style-blink = off",
         [](OrvaneConfig& c) {
             c.terminal.cursorStyle = "block";
             c.terminal.cursorBlink = false;
         }},
        {"cursor-style = bar\ncursor-style = beam\ncursor-style-blink = yes\ncursor-style-blink = maybe",
         [](OrvaneConfig&) {}},
        {"background-image-filter = ATKINSON", [](OrvaneConfig& c) { c.backgroundImageFilter = BackgroundFilter::atkinson; }},
        {"background-image-filter = sepia", [](OrvaneConfig& c) { c.backgroundImageFilter = BackgroundFilter::none; }},
        {"background-image-enabled = 1", [](OrvaneConfig& c) { c.backgroundImageEnabled = true; }},
        {"palette = 16=#ffffff\npalette = -1=#ffffff\npalette = 4\npalette =", [](OrvaneConfig&) {}},
        {"palette = 0=#010203\npalette = 4 = 0000FF\npalette = 04=#000004",
         [](OrvaneConfig& c) {
             // Spaces around the second equals sign are accepted, and 04 is the same entry as 4,
             // so the later line replaces 0x0000FF with 0x000004 and the map holds two entries.
             c.terminal.light.palette = c.terminal.dark.palette = {{0, 0x010203}, {4, 0x000004}};
         }},
        {"theme = light:Catppuccin Latte,dark:Catppuccin Mocha",
         [](OrvaneConfig& c) {
             c.theme = "light:Catppuccin Latte,dark:Catppuccin Mocha";
             c.themeLine = 1;
         }},
        {"theme = A\ntheme =", [](OrvaneConfig&) {}},
        {"no equals here\n= value only\nunknown-key = 3\n  # font-size = 20", [](OrvaneConfig&) {}},
    };
    for (const Case& c : cases) {
        OrvaneConfig expected;
        c.expect(expected);
        EXPECT_EQ(OrvaneConfigLoader::parse(c.text), expected) << c.text;
    }
}

// Every line that sets nothing is named with its number and why; the good
// lines around it still apply, and so do comments, blank lines and keys
// whose bad value only unsets them (noted too).
TEST(OrvaneConfigParse, NamesEveryLineThatSetsNothingAndWhy) {
    const std::string text =
        "# my settings\n"
        "garbage\n"
        "=novalue\n"
        "colour-scheme = dark\n"
        "\n"
        "font-size = 99999999999999999999999\r\n"
        "pane-gap = 1e308\n"
        "sidebar-width = -5\n"
        "window-opacity = banana\n"
        "font-size = 14\n"
        "foreground = #12345\n"
        "cursor-style = blinky\n"
        "cursor-style-blink = sometimes\n"
        "tab-icon-stack = diagonal\n"
        "palette = 16=#ffffff\n"
        "background-image-filter = sepia\n"
        "light-background = " + std::string(60, 'x') + "\n";
    std::vector<ConfigLineProblem> problems;
    const OrvaneConfig config = OrvaneConfigLoader::parse(text, std::nullopt, &problems);
    EXPECT_EQ(config.terminal.fontSize, 14);
    EXPECT_EQ(config.backgroundImageFilter, BackgroundFilter::none);
    const std::vector<ConfigLineProblem> expected = {
        {2, "\"garbage\" has no \"=\""},
        {3, "no setting name before \"=\""},
        {4, "\"colour-scheme\" is not a setting"},
        {6, "font-size \"99999999999999999999999\" is not between 6 and 72"},
        {7, "pane-gap \"1e308\" is not between 0 and 64"},
        {8, "sidebar-width \"-5\" is not between 140 and 480"},
        {9, "window-opacity \"banana\" is not a number"},
        {11, "foreground \"#12345\" is not a colour (#RRGGBB)"},
        {12, "cursor-style \"blinky\" is not block, bar or underline"},
        {13, "cursor-style-blink \"sometimes\" is not true or false"},
        {14, "tab-icon-stack \"diagonal\" is not right, left, down or up"},
        {15, "palette \"16=#ffffff\" is not an index from 0 to 15, \"=\" and a colour (4=#74a0eb)"},
        {16, "background-image-filter \"sepia\" is not none, floyd-steinberg, atkinson, bayer, pico-8 or c64"},
        {17, "light-background \"" + std::string(40, 'x') + "\u2026\" is not a colour (#RRGGBB)"},
    };
    // The loop below indexes both lists by the expected length, so a shorter list has to stop the
    // test here.
    ASSERT_EQ(problems.size(), expected.size()) << configProblemsText(problems);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(problems[i].line, expected[i].line) << expected[i].why;
        EXPECT_EQ(problems[i].why, expected[i].why);
    }

    // The template and a file of good lines have nothing to say.
    problems.clear();
    OrvaneConfigLoader::parse(OrvaneConfigLoader::kTemplate, std::nullopt, &problems);
    OrvaneConfigLoader::parse("theme = A\nfont-size = 13\npalette = 4 = #74a0eb\nbackground-image =\n", std::nullopt,
                              &problems);
    EXPECT_TRUE(problems.empty()) << configProblemsText(problems);

    // A theme not found is added after the others, on the line that named it.
    const struct {
        std::vector<ConfigLineProblem> problems;
        std::string text;
    } texts[] = {
        {{}, ""},
        {{{2, "one"}}, "config.orvane: line 2: one"},
        {{{4, "Theme not found: X"}}, "config.orvane: line 4: Theme not found: X"},
        {{{2, "one"}, {7, "two"}}, "config.orvane: 2 unusable lines\nline 2: one\nline 7: two"},
        {{{2, "one"}, {7, "two"}, {5, "Theme not found: X"}},
         "config.orvane: 3 unusable lines\nline 2: one\nline 5: Theme not found: X\nline 7: two"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(configProblemsText(t.problems), t.text);
}

// A relative path is joined to the folder as it is, so .. stays in the result, and without a
// folder it is left alone. Absolute paths ignore the folder.
TEST(OrvaneConfigParse, BackgroundImagePathsAreTakenRelativeToTheFilesFolder) {
    EXPECT_EQ(OrvaneConfigLoader::parse("background-image = pics/a.png", "/cfg").backgroundImage, "/cfg/pics/a.png");
    EXPECT_EQ(OrvaneConfigLoader::parse("background-image = /abs/a.png", "/cfg").backgroundImage, "/abs/a.png");
    EXPECT_EQ(OrvaneConfigLoader::parse("background-image = ../a.png", "/cfg").backgroundImage, "/cfg/../a.png");
    EXPECT_EQ(OrvaneConfigLoader::parse("background-image = a.png").backgroundImage, "a.png");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (!home.empty() && home.front() == '/') {
        EXPECT_EQ(OrvaneConfigLoader::parse("background-image = ~/w.png", "/cfg").backgroundImage,
                  (std::filesystem::path(home) / "w.png").string());
    }
}

TEST(OrvaneConfigLoad, FolderSizeLimitEncodingAndFilesThatAreNoFiles) {
    TempFolder home;
    const OrvaneConfigLoader loader(home.path(), home.path() / "cfg");
    EXPECT_EQ(loader.xdg, home.path() / "cfg");
    auto missing = loader.load();
    ASSERT_TRUE(missing.ok());
    // A missing file is a success that holds no config, which keeps it apart from a file that
    // could not be read.
    EXPECT_FALSE(missing->has_value());

    const std::string unreadable = "Could not read Ghostty config: " + loader.file().string();
    std::string big = "font-size = 20\n";
    // The text is filled up to exactly 1,048,576 bytes. The filler is all #, so it reads as one
    // comment line and font-size still counts; one more byte, below, is refused.
    big.resize(1 << 20, '#');
    home.write("cfg/config.orvane", big);
    auto exact = loader.load();
    ASSERT_TRUE(exact.ok()) << exact.message();
    EXPECT_EQ((*exact)->terminal.fontSize, 20);

    home.write("cfg/config.orvane", big + "#");
    EXPECT_EQ(loader.load().message(), unreadable);
    // Neither 0xff nor 0xfe can occur in UTF-8, so the whole file is refused and not just this
    // line.
    home.write("cfg/config.orvane", "font-family = \xff\xfe\n");
    EXPECT_EQ(loader.load().message(), unreadable);

    // A FIFO where the file should be is refused at once instead of waiting
    // for a writer.
    std::filesystem::remove(loader.file());
    ASSERT_EQ(::mkfifo(loader.file().c_str(), 0600), 0);
    EXPECT_EQ(loader.load().message(), unreadable);
}

TEST(OrvaneConfigLoad, RelativeXdgConfigHomeIsIgnored) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because a later setenv may change what the pointer from getenv refers to.
    // The pointer itself still tells an unset variable from an empty one when the state is put
    // back.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(OrvaneConfigLoader("/home/u").xdg, std::filesystem::path("/home/u/.config"));
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(OrvaneConfigLoader("/home/u").xdg, std::filesystem::path("/home/u/.config"));
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(OrvaneConfigLoader("/home/u").xdg, std::filesystem::path("/x/cfg"));
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(OrvaneConfigWrite, TemplateIsTheCommentedFileAndSetsNothing) {
    // The exact size pins the template's text, so an edit that changes its length has to update
    // this number and perhaps the line count below.
    EXPECT_EQ(OrvaneConfigLoader::kTemplate.size(), 1573u);
    // configLines leaves out empty lines: 37 remain of 44.
    EXPECT_EQ(configLines(OrvaneConfigLoader::kTemplate).size(), 44u - 7u);  // seven empty lines
    EXPECT_EQ(OrvaneConfigLoader::parse(OrvaneConfigLoader::kTemplate), OrvaneConfig());
}

TEST(OrvaneConfigWrite, WritingKeepsEveryCommentOfTheTemplate) {
    const std::string tmpl(OrvaneConfigLoader::kTemplate);
    auto first = OrvaneConfigLoader::setting("font-size", "13", tmpl);
    ASSERT_TRUE(first.ok());
    // The template sets nothing, so the first write finds no line to replace and appends one; the
    // second finds that line and replaces it in place.
    EXPECT_EQ(*first, tmpl + "font-size = 13\n");
    auto second = OrvaneConfigLoader::setting("font-size", "14", *first);
    EXPECT_EQ(*second, tmpl + "font-size = 14\n");
    // Several keys, a palette entry and a theme later, the template's lines
    // are all still there, in order, as the first lines of the file.
    std::string text = *second;
    // Palette entries are told apart by index, so 1 is appended beside 4, and font-size keeps its
    // place while its value becomes 15.
    for (auto [key, value] : {std::pair{"theme", "light:A,dark:B"}, {"palette", "4=#74A0EB"}, {"pane-gap", "24"},
                              {"font-size", "15"}, {"palette", "1=#000001"}})
        text = OrvaneConfigLoader::setting(key, value, text).value();
    EXPECT_EQ(text.substr(0, tmpl.size()), tmpl);
    EXPECT_EQ(text.substr(tmpl.size()),
              "font-size = 15\ntheme = light:A,dark:B\npalette = 4=#74A0EB\npane-gap = 24\npalette = 1=#000001\n");
}

// The first matching line takes the new value in the standard spelling and the later ones go. Text
// without a final break gets one before an appended line. When the dropped line is the last and
// has no break, the break before it goes too, as in the case that ends in "a = 1".
TEST(OrvaneConfigWrite, ReplacesTheFirstLineDropsTheOthersAndKeepsLineEnds) {
    struct Case {
        const char* key;
        const char* value;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"font-size", "13", "", "font-size = 13\n"},
        {"font-size", "13", "a = 1", "a = 1\nfont-size = 13\n"},
        {"font-size", "13", "a = 1\n\n", "a = 1\n\nfont-size = 13\n"},
        {"font-size", "13", "x\n  Font-Size = 1\na = 1\nfont-size=2\nfont-size = 3\n",
         "x\nfont-size = 13\na = 1\n"},
        {"font-size", "13", "font-size = 1\na = 1\nfont-size = 2", "font-size = 13\na = 1"},
        {"palette", "4=#0000FF", "palette = 1=#111111\npalette = 4 = #444444\npalette = 04=#000004\n",
         "palette = 1=#111111\npalette = 4=#0000FF\npalette = 04=#000004\n"},
        // Every break the reader knows is one here too, and stays as written.
        {"theme", "B", "font-size = 12\rtheme = A\r\n", "font-size = 12\rtheme = B\r\n"},
        {"theme", "B", "font-size = 12\u2028theme = A", "font-size = 12\u2028theme = B"},
        {"theme", "B", "# theme = A\n", "# theme = A\ntheme = B\n"},
    };
    for (const Case& c : cases) {
        auto out = OrvaneConfigLoader::setting(c.key, c.value, c.before);
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(*out, c.after) << c.before;
    }
}

// A value is stored as one line, so a break inside it would be read back as a second setting. The
// escape character breaks no line and is refused too.
TEST(OrvaneConfigWrite, RefusesValuesThatWouldWriteLinesOfTheirOwn) {
    for (const char* value : {"A\ntheme = evil", "A\rB", "A\u0085B", "A\u2028B", "\x1b[2J", "A\vB"}) {
        auto out = OrvaneConfigLoader::setting("theme", value, "theme = A\n");
        EXPECT_FALSE(out.ok()) << value;
    }
    // Lines are split at the first equals sign, so this key would read back as font; an empty one
    // would leave a line without a name.
    EXPECT_FALSE(OrvaneConfigLoader::setting("font=size", "1", "").ok());
    EXPECT_FALSE(OrvaneConfigLoader::setting("", "1", "").ok());
}

// Qt sets the process locale from the user's; a decimal comma must neither
// be written nor stop a number from being read.
TEST(OrvaneConfigWrite, RoundTripUnderAGermanLocale) {
    // Passing null just asks for the current locale. The answer is copied because later setlocale
    // calls may overwrite it.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps generates de_DE.UTF-8";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 0.55);
    EXPECT_STREQ(printed, "0,55");  // the locale is really in force

    std::string text(OrvaneConfigLoader::kTemplate);
    text = OrvaneConfigLoader::setting("window-opacity", formatConfigNumber(0.55), text).value();
    text = OrvaneConfigLoader::setting("font-size", formatConfigNumber(13.5), text).value();
    text = OrvaneConfigLoader::setting("unfocused-pane-opacity", formatConfigNumber(0.7), text).value();
    const OrvaneConfig parsed = OrvaneConfigLoader::parse(text);
    // The locale is process-wide and is put back before the checks, so later tests do not run
    // under it.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(text.find("window-opacity = 0.55\n"), std::string::npos) << text;
    // Equality is exact: the written text has to read back to the very same double.
    EXPECT_EQ(parsed.style.windowOpacity, 0.55);
    EXPECT_EQ(parsed.terminal.fontSize, 13.5);
    EXPECT_EQ(parsed.style.unfocusedPaneOpacity, 0.7);
}

}  // namespace
}  // namespace app
