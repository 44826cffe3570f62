/*
 * Saves or removes the imported terminal settings under their one key, through whichever store
 * implements the interface, and reads the in-memory store by kind.
 */
#include "app/core/config/user_defaults.h"

namespace app {

void UserDefaults::saveImportedTerminalSettings(const std::optional<std::string>& json) {
    if (json) {
        setString(kGhosttyTerminalSettings, *json);
    } else {
        remove(kGhosttyTerminalSettings);
    }
}

std::optional<std::string> MemoryUserDefaults::string(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    // A boolean under this key gives none, just like an absent key.
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

std::optional<bool> MemoryUserDefaults::boolean(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&it->second)) return *b;
    return std::nullopt;
}

}  // namespace app
