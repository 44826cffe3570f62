// The app's configuration file, "config.orvane" in the user's configuration
// folder: lines of key "=" value with "#" comments. The parsed form, the
// reader, the one-key writer that keeps everything else as the user wrote
// it, and the commented template a missing file is created from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/config/background_filter.h"
#include "app/core/config/ghostty_settings.h"
#include "app/core/config/orvane_style.h"
#include "support/result.h"

namespace app {

struct OrvaneConfig {
    GhosttyTerminalSettings terminal;
    std::optional<std::string> theme;
    int themeLine = 0;  // the line that set `theme`, counted from 1; 0 when none did
    int fontFamilyLine = 0;  // the line that set `terminal.fontFamily`, likewise
    OrvaneStyle style;
    std::optional<std::string> backgroundImage;  // a path
    std::optional<bool> backgroundImageEnabled;
    std::optional<BackgroundFilter> backgroundImageFilter;

    friend bool operator==(const OrvaneConfig&, const OrvaneConfig&) = default;
};

// A line of the file that set nothing, and why: the person is told, since a
// typo otherwise goes unnoticed.
struct ConfigLineProblem {
    int line = 0;  // counted from 1, as an editor counts them
    std::string why;

    friend bool operator==(const ConfigLineProblem&, const ConfigLineProblem&) = default;
};

// The file's unusable lines for the person, in file order (the lines that
// set nothing and a theme not found, on the line that named it): one is
// said on a line of its own ("config.orvane: line 2: …"); more are counted
// on the first line ("config.orvane: 3 unusable lines"), then listed a line
// each. Empty when there are none.
std::string configProblemsText(std::vector<ConfigLineProblem> problems);

class OrvaneConfigLoader {
  public:
    static constexpr const char* kFileName = "config.orvane";
    static const std::string_view kTemplate;

    std::filesystem::path home;
    std::filesystem::path xdg;  // the folder that holds the file

    // `xdg` is `xdgConfigHome` when given, else XDG_CONFIG_HOME when it is
    // an absolute path, else ".config" in `home`.
    explicit OrvaneConfigLoader(std::filesystem::path home,
                                std::optional<std::filesystem::path> xdgConfigHome = std::nullopt);

    std::filesystem::path file() const { return xdg / kFileName; }
    // None when there is no file; the unreadable error (with the path) when
    // it cannot be read, is over 1 MiB or is not UTF-8.
    // `problems`, when given, gets the lines that set nothing.
    Result<std::optional<OrvaneConfig>> load(std::vector<ConfigLineProblem>* problems = nullptr) const;

    // Never fails: bad lines and values are skipped field by field, each
    // noted in `problems` when given.
    static OrvaneConfig parse(std::string_view text,
                              const std::optional<std::filesystem::path>& relativeTo = std::nullopt,
                              std::vector<ConfigLineProblem>* problems = nullptr);
    // The file's text with one key set: the first line that sets it (for
    // "palette", the same index) replaced, later ones dropped, or the line
    // appended. Refuses a key or value holding a line break or any other
    // control character, which would write keys of its own.
    static Result<std::string> setting(std::string_view key, std::string_view value, std::string_view text);

  private:
    // Why the value set nothing (the field may then be unset, as its key
    // says); none when it was used.
    static std::optional<std::string> apply(std::string_view key, std::string_view value, OrvaneConfig& config,
                                            const std::optional<std::filesystem::path>& relativeTo);
    static std::optional<bool> boolean(std::string_view text);
};

}  // namespace app
