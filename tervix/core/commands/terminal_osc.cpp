// OSC strings after collection: the code is split off and checked, the OSC
// is published to observers and then handled by a registered handler or the
// built-in table. Also the DCS and OSC hooks hosts install.
#include <algorithm>
#include <string>

#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/core/parser/osc_text.h"
#include "tervix/core/parser/program_status_osc.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::registerOscHandler(std::int64_t code, OscHandler handler) {
    if (handler) {
        oscHandlers_.insert_or_assign(code, std::move(handler));
    } else {
        oscHandlers_.erase(code);
    }
}

TerminalOscObservation Terminal::observeOscEvents(TerminalOscObserver observer) {
    return oscEventDispatcher_.observe(std::move(observer));
}

void Terminal::dispatchAccumulatedOsc(const OscString& osc) {
    const std::span<const std::uint8_t> bytes = osc.bytes;
    if (bytes.empty()) return;
    const auto semicolon = std::find(bytes.begin(), bytes.end(), std::uint8_t{';'});
    const auto codeLength = static_cast<std::size_t>(semicolon - bytes.begin());
    const auto code = parseDecimal(bytes.first(codeLength));
    if (!code) return;
    const std::span<const std::uint8_t> data =
        semicolon == bytes.end() ? bytes.subspan(bytes.size()) : bytes.subspan(codeLength + 1);
    // A report is honoured only in the exact form "7501;…", under its own
    // limit, with nothing dropped on the way in.
    if (*code == 7501 && (osc.ignoredPrefixBytes || !isProgramStatusOsc(bytes) ||
                          bytes.size() > kProgramStatusOscRule.limit)) {
        return;
    }
    dispatchOsc(*code, data, osc.terminator);
}

void Terminal::dispatchOsc(std::int64_t code, std::span<const std::uint8_t> data,
                           std::uint8_t terminator) {
    // Replayed history rebuilds the screen only: observers and the host's
    // own handlers saw these sequences when they were new.
    const bool replay = replaying();
    if (!replay) oscEventDispatcher_.publish(code, data, {buffer_->x(), buffer_->y()});

    if (const auto found = oscHandlers_.find(code); !replay && found != oscHandlers_.end()) {
        // A copy: the handler may register or remove handlers.
        const OscHandler handler = found->second;
        handler(data);
        return;
    }
    switch (code) {
        case 0:
        case 2:
            setTitle(utf8Text(data).value_or(std::string()));
            return;
        case 1:
            setIconTitle(utf8Text(data).value_or(std::string()));
            return;
        case 4:
            return oscChangeOrQueryColorIndex(data);
        case 6:
            return oscSetCurrentDocument(data);
        case 7:
            return oscSetCurrentDirectory(data);
        case 8:
            return oscHyperlink(data);
        case 9:
            if (handleProgressReport(oscTextOf(data))) return;
            break;
        case 10:
        case 11:
        case 12:
            return oscSetColors(data, static_cast<int>(code - 10));
        case 52:
            return oscClipboard(data);
        case 104:
            return oscResetColor(data);
        case 112:
            if (auto d = delegate()) d->setCursorColor(*this, std::nullopt);
            return;
        case 133:
            return oscSemanticPrompt(data);
        case 777:
            return oscNotification(data);
        case 1337:
            return osciTerm2(data);
        case 5522:
            // Its requests finish later on the protocol's own queue, after
            // the replay: a replayed one would prompt, write the clipboard
            // or answer a program that asked long ago.
            if (replay) return;
            return kittyClipboardProtocol().handle(data);
        case 7501:
            return oscProgramStatus(data, terminator);
        default:
            break;
    }
    info("Info: Tervix: Unknown OSC code: " + std::to_string(code));
}

std::string Terminal::oscIntroducer() const {
    return modes_.send8bit() ? std::string("\x9d") : std::string("\x1b]");
}

std::string Terminal::stringTerminator() const {
    return modes_.send8bit() ? std::string("\x9c") : std::string("\x1b\\");
}

void Terminal::setupStrings() {
    xtermTitleSetHex_ = false;
    xtermTitleQueryHex_ = false;
    xtermTitleSetUtf_ = false;
    xtermTitleQueryUtf_ = false;
    activeHyperlink_.reset();
    hostCurrentDirectory_.reset();
}

}  // namespace tervix
