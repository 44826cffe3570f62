// The environment a program started in a terminal gets by default.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tervix {

// "NAME=value" entries: TERM (termName, "xterm-256color" when none),
// COLORTERM=truecolor when trueColor, then LOGNAME, USER, DISPLAY, LC_ALL,
// LC_CTYPE, LANG and HOME as this process has them, with LANG=en_US.UTF-8
// added when none of LC_ALL, LC_CTYPE and LANG is set. Nothing else of this
// process's environment is passed on.
std::vector<std::string> localProcessEnvironment(const std::optional<std::string>& termName,
                                                 bool trueColor);

}  // namespace tervix
