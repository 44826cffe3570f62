#include "support/os_error.h"

#include <cstring>

namespace support {

std::string os_error_text(int errnum) {
    // strerrordesc_np ignores the locale and is thread-safe, so the text is the
    // same whatever the process's LANG is.
    const char* description = ::strerrordesc_np(errnum);
    std::string text = description ? description : "Unknown error " + std::to_string(errnum);
    text += " (os error ";
    text += std::to_string(errnum);
    text += ')';
    return text;
}

}  // namespace support
