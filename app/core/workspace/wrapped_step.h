// Stepping through a list that wraps at both ends: panes of a tab, workspaces,
// panes needing the person.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// The entry `step` places after the first occurrence of `current`, wrapping
// around; none when `current` is not in the list.
std::optional<std::string> wrappedStep(const std::vector<std::string>& order, const std::string& current, int step);

}  // namespace app
