// The user's settings that outlive the app: small named values the store and
// the terminal store read at start-up and write when the person changes
// them. The Qt side keeps them in the desktop's settings file; tests keep
// them in memory.
//
// A value of the wrong kind reads as missing, so a hand-edited or older
// settings file gives the defaults instead of a surprise.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace app {

class UserDefaults {
  public:
    virtual ~UserDefaults() = default;

    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setBoolean(const std::string& key, bool value) = 0;
    virtual void remove(const std::string& key) = 0;

    // The keys.
    static constexpr const char* kAppearance = "appearance";
    static constexpr const char* kTabStripLayout = "tabStripLayout";
    static constexpr const char* kBackgroundImageEnabled = "backgroundImageEnabled";
    static constexpr const char* kGhosttyTerminalSettings = "ghosttyTerminalSettings";
    static constexpr const char* kAllowAgentControl = "allowAgentControl";
    static constexpr const char* kServerListenOnTailnet = "serverListenOnTailnet";
    // Whether a program in any pane, not only the focused one, may replace
    // the clipboard.
    static constexpr const char* kClipboardFromAnyPane = "clipboardFromAnyPane";

    // Whether agents may act on the app; off until the person allows it.
    bool allowAgentControl() const { return boolean(kAllowAgentControl).value_or(false); }
    // The imported terminal settings as stored (JSON); none when never imported.
    std::optional<std::string> importedTerminalSettings() const { return string(kGhosttyTerminalSettings); }
    // None forgets them.
    void saveImportedTerminalSettings(const std::optional<std::string>& json);
};

// Kept in memory, for tests and for runs that must not touch the person's
// settings.
class MemoryUserDefaults : public UserDefaults {
  public:
    std::optional<std::string> string(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override { values[key] = value; }
    void setBoolean(const std::string& key, bool value) override { values[key] = value; }
    void remove(const std::string& key) override { values.erase(key); }

    std::map<std::string, std::variant<std::string, bool>> values;
};

}  // namespace app
