/*
 * Turns a failure into one line of text, adding the code or byte count only for the kinds that
 * carry one.
 */
#include "tervix/host/local_process_error.h"

namespace tervix {

std::string LocalProcessError::text() const {
    switch (kind) {
        case Kind::forkFailed:
            return "forkFailed(" + std::to_string(code) + ")";
        case Kind::writeChannelFailed:
            return "writeChannelFailed(" + std::to_string(code) + ")";
        case Kind::writeFailed:
            return "writeFailed(code: " + std::to_string(code) +
                   ", bytesWritten: " + std::to_string(bytesWritten) + ")";
        case Kind::alreadyRunning:
            return "alreadyRunning";
        case Kind::notRunning:
            return "notRunning";
    }
    // Reached only when kind holds a value outside the enumerators; such a value reads as
    // notRunning.
    return "notRunning";
}

}  // namespace tervix
