// How the local process host reports a failure.
#pragma once

#include <cstdint>
#include <string>

namespace tervix {

struct LocalProcessError {
    enum class Kind : std::uint8_t {
        forkFailed,          // code: errno
        writeChannelFailed,  // code: errno
        writeFailed,         // code: the error, bytesWritten: what got through
        alreadyRunning,
        notRunning,
    };
    Kind kind = Kind::notRunning;
    int code = 0;
    std::int64_t bytesWritten = 0;

    static LocalProcessError forkFailed(int errnum) { return {Kind::forkFailed, errnum, 0}; }
    static LocalProcessError writeChannelFailed(int errnum) {
        return {Kind::writeChannelFailed, errnum, 0};
    }
    static LocalProcessError writeFailed(int errnum, std::int64_t written) {
        return {Kind::writeFailed, errnum, written};
    }
    static LocalProcessError alreadyRunning() { return {Kind::alreadyRunning, 0, 0}; }
    static LocalProcessError notRunning() { return {Kind::notRunning, 0, 0}; }

    // "forkFailed(2)", "writeFailed(code: 5, bytesWritten: 3)", "notRunning"...
    std::string text() const;

    friend bool operator==(const LocalProcessError&, const LocalProcessError&) = default;
};

}  // namespace tervix
