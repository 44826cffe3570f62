/*
 * Builds a small environment for a launched program from fixed terminal settings and a short list
 * of variables copied from the host process. Host variables outside that list are not passed on.
 */
#include "tervix/host/local_process_environment.h"

#include <cstdlib>

namespace tervix {

std::vector<std::string> localProcessEnvironment(const std::optional<std::string>& termName,
                                                 bool trueColor) {
    std::vector<std::string> env;
    env.push_back("TERM=" + termName.value_or("xterm-256color"));
    if (trueColor) env.emplace_back("COLORTERM=truecolor");
    const bool localeSet = std::getenv("LC_ALL") != nullptr ||
                           std::getenv("LC_CTYPE") != nullptr || std::getenv("LANG") != nullptr;
    // Without any locale a program would fall back to ASCII.
    if (!localeSet) env.emplace_back("LANG=en_US.UTF-8");
    // Unset names are skipped. LANG cannot appear twice, as the default above is added only when
    // the host has none.
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_ALL", "LC_CTYPE", "LANG", "HOME"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

}  // namespace tervix
