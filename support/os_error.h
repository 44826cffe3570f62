// Operating-system failures as text: the system's description of the error
// number followed by " (os error N)", the one form every failure of a system
// call takes in our messages ("No such process (os error 3)").
#pragma once

#include <string>

#include "support/result.h"

namespace support {

std::string os_error_text(int errnum);

// An Error carrying that text and the error number.
inline Error os_error(int errnum) {
    return Error(os_error_text(errnum), errnum);
}

}  // namespace support
