/*
 * Parses the app's configuration text into an OrvaneConfig, reports the lines it could not use,
 * and rewrites the text with one key set. load reads the file and passes it to parse, which splits
 * it into lines and hands each key and value to apply; a later line overwrites an earlier one.
 * apply answers with a reason or nothing, parse adds the line number, and configProblemsText turns
 * the collected list into a message. setting works on text alone and leaves saving to its caller;
 * it shares palettePieces with apply, so both split a palette value the same way.
 */
#include "app/core/config/orvane_config.h"

#include <algorithm>
#include <system_error>

#include "app/core/config/config_file_read.h"
#include "app/core/config/config_folder.h"
#include "app/core/config/config_text.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// Index text and colour text of a palette value: split once at "=",
// empty pieces dropped; one piece serves as both.
std::optional<std::pair<std::string_view, std::string_view>> palettePieces(std::string_view value) {
    while (!value.empty() && value.front() == '=') value.remove_prefix(1);
    // A value that is empty or holds nothing but "=" has no pieces.
    if (value.empty()) return std::nullopt;
    const std::size_t split = value.find('=');
    if (split == std::string_view::npos) return std::pair{value, value};
    std::string_view colour = value.substr(split + 1);
    // "4=#74a0eb" gives "4" and "#74a0eb"; "4=" has no second piece, so "4" serves as both, just
    // as a plain "4" does. The pieces are views into the caller's text and must not outlive it.
    if (colour.empty()) colour = value.substr(0, split);
    return std::pair{value.substr(0, split), colour};
}

// The place of a key and value in the file: the key, or for "palette" the
// key and the index text as written.
std::string slot(std::string_view key, std::string_view value) {
    if (key != "palette") return std::string(key);
    auto pieces = palettePieces(value);
    // The index is part of the place, so "palette = 4=#74a0eb" has the place "palette 4" and
    // setting it leaves the line for index 5 alone. The index is compared as text, so "04" and "4"
    // are different places.
    return "palette " + std::string(pieces ? trimConfigBlanks(pieces->first) : std::string_view());
}

// The value as the reasons quote it, cut when long.
std::string quoted(std::string_view value) {
    constexpr std::size_t kLongest = 40;
    if (value.size() <= kLongest) return "\"" + std::string(value) + "\"";
    // The limit is in bytes, so the cut may fall inside a UTF-8 character and then moves back to
    // its first byte. With a two-byte character at offsets 39 and 40, the cut goes from 40 to 39
    // and the character is left out whole.
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    return "\"" + std::string(value.substr(0, cut)) + "\u2026\"";
}

// Builds the reason in one form for every key, such as: font-size "big" is not a number.
std::string isNot(std::string_view key, std::string_view value, std::string_view what) {
    return std::string(key) + " " + quoted(value) + " is not " + std::string(what);
}

}  // namespace

// Every line with text starts with "#", so a file created from this sets nothing and reports no
// problem. The ranges and words named here repeat those in apply and have to change with them.
// setting passes over comment lines, so it adds a new line at the end rather than uncommenting one
// of these.
const std::string_view OrvaneConfigLoader::kTemplate =
    "# Orvane configuration. Changes apply as soon as you save.\n"
    "# Lines starting with # are comments. Remove the # to use a setting.\n"
    "\n"
    "# Theme: any Ghostty theme name, or different ones per appearance.\n"
    "# Themes are read from ~/.config/ghostty/themes, Orvane's built-in themes and /usr/share/ghostty/themes.\n"
    "# Command Palette > Change Theme\u2026 previews them live and writes this line.\n"
    "# theme = Gruvbox Dark\n"
    "# theme = light:Gruvbox Light,dark:Gruvbox Dark\n"
    "\n"
    "# Colors (override the theme). light-/dark- prefixes target one appearance.\n"
    "# foreground = #d7dce2\n"
    "# background = #14191f\n"
    "# cursor-color = #74a0eb\n"
    "# selection-background = #2c3e57\n"
    "# selection-foreground = #ffffff\n"
    "# palette = 4=#74a0eb\n"
    "# accent-color = #3a69cc\n"
    "\n"
    "# Terminal font\n"
    "# font-family = JetBrains Mono\n"
    "# font-size = 13\n"
    "\n"
    "# Window opacity, 0.0 to 1.0. Below 1 the desktop shows through, blurred.\n"
    "# window-opacity = 1.0\n"
    "\n"
    "# Panes: gap between panes and space around the terminal text, in points.\n"
    "# pane-gap = 8\n"
    "# pane-padding = 12\n"
    "# pane-corner-radius = 14\n"
    "# Opacity of panes without focus, 0.0 to 1.0.\n"
    "# unfocused-pane-opacity = 0.7\n"
    "\n"
    "# Width of the vertical tab sidebar, 140 to 480.\n"
    "# sidebar-width = 194\n"
    "# Side of the window the vertical tab sidebar sits on: left or right.\n"
    "# sidebar-position = left\n"
    "# Where a tab's other pane icons peek out from behind its icon: right, left, down or up.\n"
    "# tab-icon-stack = right\n"
    "\n"
    "# Background image\n"
    "# background-image = ~/Pictures/wallpaper.png\n"
    "# background-image-enabled = true\n"
    "# Dither filter: none, floyd-steinberg, atkinson, bayer, pico-8 or c64.\n"
    "# background-image-filter = none\n";

// The folder default reads the member `home`, since the parameter has already been moved from.
// This works because `home` is declared before `xdg` and so is initialised first; swapping the
// declarations would break it.
OrvaneConfigLoader::OrvaneConfigLoader(fs::path home_, std::optional<fs::path> folder)
    : home(std::move(home_)), xdg(folder ? std::move(*folder) : xdgConfigHome(home)) {}

std::string configProblemsText(std::vector<ConfigLineProblem> problems) {
    // The list is the function's own copy, so the caller's order is untouched. The sort is stable,
    // which keeps two problems of one line in the order they were noted.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const ConfigLineProblem& a, const ConfigLineProblem& b) { return a.line < b.line; });
    std::vector<std::string> items;
    for (const ConfigLineProblem& p : problems)
        items.push_back("line " + std::to_string(p.line) + ": " + p.why);
    if (items.empty()) return {};
    const std::string file = OrvaneConfigLoader::kFileName;
    if (items.size() == 1) return file + ": " + items.front();
    // The count is of problems, so two on the same line count as two.
    std::string text = file + ": " + std::to_string(items.size()) + " unusable lines";
    for (const std::string& item : items)
        text += "\n" + item;
    return text;
}

Result<std::optional<OrvaneConfig>> OrvaneConfigLoader::load(std::vector<ConfigLineProblem>* problems) const {
    const fs::path path = file();
    std::error_code ec;
    // A missing file is a normal state and gives an empty result, so this check has to come before
    // the read, whose failure is reported as an error. The form with an error code does not throw.
    if (!fs::exists(path, ec)) return std::optional<OrvaneConfig>();
    Result<std::string> text = readConfigFile(path);
    if (!text.ok()) return GhosttyConfigError::unreadable(path.string());
    // A relative background image path is taken from the folder that holds the file.
    return std::optional<OrvaneConfig>(parse(*text, xdg, problems));
}

OrvaneConfig OrvaneConfigLoader::parse(std::string_view text, const std::optional<fs::path>& relativeTo,
                                       std::vector<ConfigLineProblem>* problems) {
    OrvaneConfig config;
    int number = 0;
    const auto note = [&](std::string why) {
        if (problems) problems->push_back(ConfigLineProblem{number, std::move(why)});
    };
    for (const ConfigLine& raw : configLinesWithEnds(text)) {
        // Counted before any line is skipped, so blank and comment lines keep the numbers in step
        // with an editor. `note` captures the counter by reference and reports its value at the
        // time.
        ++number;
        const std::string_view line = trimConfigBlanks(raw.text);
        if (line.empty() || line.front() == '#') continue;
        // Only the first "=" splits the line, so "palette = 4=#74a0eb" gives the key "palette" and
        // the value "4=#74a0eb".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            note(quoted(line) + " has no \"=\"");
            continue;
        }
        const std::string key = asciiLower(trimConfigBlanks(line.substr(0, eq)));
        std::string_view value = trimConfigBlanks(line.substr(eq + 1));
        // One pair of quotes comes off after trimming, so blanks inside the quotes survive. The
        // length check keeps a lone quote from counting as both ends; a pair with nothing between
        // gives an empty value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (key.empty()) {
            note("no setting name before \"=\"");
            continue;
        }
        if (auto why = apply(key, value, config, relativeTo)) note(std::move(*why));
        if (key == "theme") config.themeLine = config.theme ? number : 0;
        if (key == "font-family") config.fontFamilyLine = config.terminal.fontFamily ? number : 0;
    }
    return config;
}

// None means the text is neither, which flag reports as a problem and stores as unset.
std::optional<bool> OrvaneConfigLoader::boolean(std::string_view text) {
    const std::string lower = asciiLower(text);
    if (lower == "true" || lower == "yes" || lower == "1" || lower == "on") return true;
    if (lower == "false" || lower == "no" || lower == "0" || lower == "off") return false;
    return std::nullopt;
}

std::optional<std::string> OrvaneConfigLoader::apply(std::string_view key, std::string_view value,
                                                     OrvaneConfig& config, const std::optional<fs::path>& relativeTo) {
    GhosttyTerminalSettings& t = config.terminal;
    OrvaneStyle& style = config.style;
    // An empty optional with a name, because the conditional expressions below need a common type
    // and std::nullopt has none with the std::string of a reason.
    const std::optional<std::string> used;
    const auto notColour = [&] { return isNot(key, value, "a colour (#RRGGBB)"); };
    // A key that sets one colour of both appearances ignores a bad value.
    const auto both = [&](std::optional<Colour> GhosttyColors::*field) -> std::optional<std::string> {
        const auto c = parseHexColour(value);
        if (!c) return notColour();
        t.light.*field = c;
        t.dark.*field = c;
        return std::nullopt;
    };
    // A key of one appearance unsets its colour on a bad value.
    const auto one = [&](std::optional<Colour>& field) -> std::optional<std::string> {
        field = parseHexColour(value);
        return field ? used : notColour();
    };
    const auto flag = [&](std::optional<bool>& field) -> std::optional<std::string> {
        // A bad value also clears what an earlier line set, as with the keys of one appearance.
        field = boolean(value);
        return field ? used : isNot(key, value, "true or false");
    };
    const auto number = [&](double low, double high, auto set) -> std::optional<std::string> {
        const auto n = parseConfigNumber(value);
        if (!n) return isNot(key, value, "a number");
        // Both ends are allowed. The test is written as "not inside", so a NaN, which fails every
        // comparison, would be refused too. A refused number leaves the field as an earlier line
        // set it.
        if (!(*n >= low && *n <= high))
            return isNot(key, value, "between " + formatConfigNumber(low) + " and " + formatConfigNumber(high));
        set(*n);
        return used;
    };
    const auto oneOf = [&](std::initializer_list<std::string_view> words, const char* listed,
                           auto set) -> std::optional<std::string> {
        // `set` receives the lower-case word, so "Right" is stored as "right"; with no match it is
        // not called and the earlier value stays.
        const std::string lower = asciiLower(value);
        for (std::string_view word : words)
            if (lower == word) {
                set(lower);
                return used;
            }
        return isNot(key, value, listed);
    };

    if (key == "font-family") {
        // An empty value is a valid way to take back a font set further up, not a problem to
        // report.
        t.fontFamily = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "font-size") {
        return number(6, 72, [&](double n) { t.fontSize = n; });
    } else if (key == "foreground") {
        // Writes both appearances, so the order of lines matters: "light-foreground" followed by
        // "foreground" ends with the second colour in light as well.
        return both(&GhosttyColors::foreground);
    } else if (key == "background") {
        return both(&GhosttyColors::background);
    } else if (key == "cursor-color") {
        return both(&GhosttyColors::cursor);
    } else if (key == "selection-foreground") {
        return both(&GhosttyColors::selectionForeground);
    } else if (key == "selection-background") {
        return both(&GhosttyColors::selectionBackground);
    } else if (key == "cursor-style") {
        // cursorShape folds case and turns "block_hollow" into "block"; any word it does not know
        // unsets the style and is reported.
        t.cursorStyle = GhosttyTerminalSettings::cursorShape(value);
        if (!t.cursorStyle) return isNot(key, value, "block, bar or underline");
    } else if (key == "cursor-style-blink") {
        return flag(t.cursorBlink);
    } else if (key == "light-background") {
        return one(t.light.background);
    } else if (key == "dark-background") {
        return one(t.dark.background);
    } else if (key == "light-foreground") {
        return one(t.light.foreground);
    } else if (key == "dark-foreground") {
        return one(t.dark.foreground);
    } else if (key == "background-image") {
        const std::string expanded = expandTilde(std::string(value));
        // Absolute paths, and any path when no folder is given, are stored as they are. Otherwise
        // "a.png" with the folder "/home/u/.config" becomes "/home/u/.config/a.png". Whether the
        // image exists is not checked here.
        if ((!expanded.empty() && expanded.front() == '/') || !relativeTo)
            config.backgroundImage = expanded;
        else
            config.backgroundImage = expanded.empty() ? relativeTo->string() : (*relativeTo / expanded).string();
    } else if (key == "background-image-enabled") {
        return flag(config.backgroundImageEnabled);
    } else if (key == "background-image-filter") {
        Result<BackgroundFilter> filter = kBackgroundFilterNames.read(json::Value(asciiLower(value)));
        // Unlike a bad true or false value, an unknown filter name is stored as `none` instead of
        // leaving the field unset, and it is still reported.
        config.backgroundImageFilter = filter.ok() ? *filter : BackgroundFilter::none;
        if (!filter.ok()) return isNot(key, value, "none, floyd-steinberg, atkinson, bayer, pico-8 or c64");
    } else if (key == "theme") {
        config.theme = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "accent-color") {
        return one(style.accent);
    } else if (key == "window-opacity") {
        return number(0, 1, [&](double n) { style.windowOpacity = n; });
    } else if (key == "unfocused-pane-opacity") {
        return number(0, 1, [&](double n) { style.unfocusedPaneOpacity = n; });
    } else if (key == "pane-gap") {
        return number(0, 64, [&](double n) { style.paneGap = n; });
    } else if (key == "pane-padding") {
        return number(0, 64, [&](double n) { style.panePadding = n; });
    } else if (key == "pane-corner-radius") {
        return number(0, 40, [&](double n) { style.paneCornerRadius = n; });
    } else if (key == "sidebar-width") {
        return number(140, 480, [&](double n) { style.sidebarWidth = n; });
    } else if (key == "sidebar-position") {
        return oneOf({"left", "right"}, "left or right", [&](const std::string& side) { style.sidebarOnRight = side == "right"; });
    } else if (key == "tab-icon-stack") {
        return oneOf({"right", "left", "down", "up"}, "right, left, down or up",
                     [&](const std::string& stack) { style.tabIconStack = stack; });
    } else if (key == "palette") {
        const std::string_view expected = "an index from 0 to 15, \"=\" and a colour (4=#74a0eb)";
        auto pieces = palettePieces(value);
        if (!pieces) return isNot(key, value, expected);
        auto index = parseDecimalInteger(trimConfigBlanks(pieces->first));
        auto c = parseHexColour(pieces->second);
        // The index is checked before it is narrowed to int, and nothing is stored unless both
        // pieces are good, so a bad line leaves an earlier colour for that index in place.
        if (!index || *index < 0 || *index > 15 || !c) return isNot(key, value, expected);
        t.light.palette[static_cast<int>(*index)] = *c;
        t.dark.palette[static_cast<int>(*index)] = *c;
    } else {
        // The key arrives in lower case from parse and is quoted that way, whatever the file has.
        return quoted(key) + " is not a setting";
    }
    return used;
}

Result<std::string> OrvaneConfigLoader::setting(std::string_view key, std::string_view value, std::string_view text) {
    // Checked first, because a line break in the value would start a second line that parse reads
    // as a setting of its own.
    if (holdsControlCharacter(key) || holdsControlCharacter(value))
        return Error("A setting cannot hold a line break or control character");
    // An "=" in the name would move the place where parse splits the line, and a leading "#" would
    // make the line a comment. The emptiness test has to come before front(), which needs at least
    // one character.
    if (trimConfigBlanks(key).empty() || key.find('=') != std::string_view::npos || key.front() == '#')
        return Error("Not a setting name: " + std::string(key));

    // File keys are lower-cased before the comparison and this one is not, so the caller passes
    // the key in lower case for it to match.
    const std::string target = slot(key, value);
    const std::string line = std::string(key) + " = " + std::string(value);
    const std::vector<ConfigLine> lines = configLinesWithEnds(text);
    std::string out;
    out.reserve(text.size() + line.size() + 1);
    bool replaced = false;
    bool droppedLast = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ConfigLine& l = lines[i];
        const std::string_view trimmed = trimConfigBlanks(l.text);
        const std::size_t eq = trimmed.find('=');
        // Blank lines, comments and lines without "=" never match, so they are copied through
        // unchanged with their own line ends.
        if (!trimmed.empty() && trimmed.front() != '#' && eq != std::string_view::npos &&
            slot(asciiLower(trimConfigBlanks(trimmed.substr(0, eq))), trimmed.substr(eq + 1)) == target) {
            if (!replaced) {
                out += line;
                // The new line takes over the old one's line end, which keeps the file's style and
                // adds no break to a last line that had none.
                out += l.end;
                replaced = true;
            } else {
                // Later duplicates have to go, because parse lets the last line win and an old
                // value below would undo the change. Only a duplicate that was the very last line
                // leaves a break to remove.
                droppedLast = i + 1 == lines.size();
            }
            continue;
        }
        out += l.text;
        out += l.end;
    }
    if (!replaced) {
        // Relies on the splitter giving at least one line even for empty text. When the last line
        // has text, a break is needed first: "font-size = 13" becomes that line, a break, the new
        // line and a final break.
        if (!lines.back().text.empty()) out += '\n';
        out += line;
        out += '\n';
    } else if (droppedLast && !out.empty()) {
        // The text ended without a break; so does the new one.
        const std::vector<ConfigLine> written = configLinesWithEnds(out);
        // After a final break the splitter's last entry is an empty line, so the break to remove
        // belongs to the entry before it. Setting the theme in "theme = a", "font-size = 13",
        // "theme = b" drops the third line, and the break after "13" then comes off by its own
        // length.
        if (written.size() >= 2) out.resize(out.size() - written[written.size() - 2].end.size());
    }
    return out;
}

}  // namespace app
