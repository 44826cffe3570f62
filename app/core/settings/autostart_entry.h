// Launching the app at login on a Linux desktop: an XDG autostart entry,
// "orvane.desktop" in the "autostart" folder of the configuration folder
// (XDG_CONFIG_HOME, else ~/.config). The app counts as registered while its
// entry is there and not hidden.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace app {

class AutostartEntry {
  public:
    // `configHome` is the XDG configuration folder.
    explicit AutostartEntry(std::filesystem::path configHome);
    // The folder for `home`: XDG_CONFIG_HOME when set and absolute, else
    // ".config" under the home folder.
    static std::filesystem::path configHomeFor(const std::string& home);

    std::filesystem::path file() const { return configHome_ / "autostart" / "orvane.desktop"; }

    bool enabled() const;
    // Writes the entry that starts `executable`; replaces an older one.
    Result<void> enable(const std::string& executable) const;
    // Removes the entry; nothing there is no failure.
    Result<void> disable() const;

    // The entry's text.
    static std::string text(const std::string& executable);
    // One argument of an Exec line, quoted by the desktop-entry rules when
    // it holds a reserved character, and escaped for the key's string value.
    static std::string execArgument(std::string_view argument);

  private:
    std::filesystem::path configHome_;
};

}  // namespace app
