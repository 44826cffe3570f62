/*
 * Collects the bytes of a DECRQSS request and answers from the terminal's current state. hook
 * clears the collector, put may then run several times as data arrives in pieces, and unhook
 * interprets the whole request and sends one reply, even when the request was discarded.
 */
#include "tervix/core/commands/decrqss.h"

#include <algorithm>
#include <string_view>

namespace tervix {
namespace {

int cursorStyleNumber(CursorStyle style) {
    // CursorStyle's declaration order is DECSCUSR's 1 to 6.
    return static_cast<int>(style) + 1;
}

}  // namespace

void Terminal::DECRQSS::hook(SequenceId /*id*/, const CsiParameters& /*parameters*/) {
    count_ = 0;
    isDiscarded_ = false;
}

void Terminal::DECRQSS::put(std::span<const std::uint8_t> data) {
    if (isDiscarded_) return;
    // count_ never exceeds the maximum, so the subtraction cannot wrap. With 60 bytes held, a
    // chunk of 5 exceeds the 4 left and discards the entire request, not just the excess.
    if (data.size() > maximumRequestBytes - count_) {
        isDiscarded_ = true;
        count_ = 0;
        return;
    }
    std::copy(data.begin(), data.end(), data_.begin() + static_cast<std::ptrdiff_t>(count_));
    count_ += data.size();
}

std::optional<std::string> Terminal::DECRQSS::answer(std::string_view request) const {
    const Buffer& b = terminal_.buffer();
    if (request == "\"q") return "\"q";      // DECSCA
    if (request == "\"p") return "65;1\"p";  // DECSCL
    if (request == "r") {                    // DECSTBM
        // Buffer rows count from zero and the reply from one, so a region of rows 0 to 23 reads
        // "1;24r".
        return std::to_string(b.scrollTop() + 1) + ";" + std::to_string(b.scrollBottom() + 1) + "r";
    }
    if (request == "m") return terminal_.currentAttribute().toSgr();  // SGR
    if (request == "s") {                                             // DECSLRM
        return std::to_string(b.marginLeft() + 1) + ";" + std::to_string(b.marginRight() + 1) + "s";
    }
    if (request == " q") {  // DECSCUSR
        return std::to_string(cursorStyleNumber(terminal_.options().cursorStyle)) + " q";
    }
    return std::nullopt;
}

void Terminal::DECRQSS::unhook() {
    const std::string_view collected(reinterpret_cast<const char*>(data_.data()), count_);
    const bool isText =
        !isDiscarded_ && std::none_of(collected.begin(), collected.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // The view still points into data_, so resetting count_ below does not affect it.
    const std::string_view request = isText ? collected : std::string_view();
    count_ = 0;
    isDiscarded_ = false;

    const std::optional<std::string> body = isText ? answer(request) : std::nullopt;
    if (!body) terminal_.info("Info: Unknown DCS + " + std::string(request));

    const bool eightBit = terminal_.modes().send8bit();
    std::string reply = eightBit ? "\x90" : "\x1bP";
    reply += body ? "1$r" + *body : "0$r";
    reply += eightBit ? "\x9c" : "\x1b\\";
    terminal_.sendResponse(reply);
}

}  // namespace tervix
