// A child's environment, prepared in the parent: starts from this process's
// environment (or empty) and takes overrides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace posix {

class Environment {
  public:
    Environment() = default;
    // A copy of this process's environment.
    static Environment inherited();

    // Replaces an existing value or adds the variable at the end.
    void set(std::string_view name, std::string_view value);
    std::optional<std::string_view> get(std::string_view name) const;

    // "NAME=value" entries, in order.
    const std::vector<std::string>& entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
};

}  // namespace posix
