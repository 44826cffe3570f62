/*
 * Builds the complete tagged line in memory, then writes it straight to the standard error
 * descriptor.
 */
#include "tervix/core/diagnostics/diagnostic_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tervix {

void logLine(std::string_view category, std::string_view message) {
    std::string line;
    // The 5 covers the two brackets, the colon, the space and the newline.
    line.reserve(kLogSubsystem.size() + category.size() + message.size() + 5);
    line += '[';
    line += kLogSubsystem;
    line += ':';
    line += category;
    line += "] ";
    line += message;
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    // A write may take only part of the line, so the loop goes on with the rest.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a failing standard error
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace tervix
