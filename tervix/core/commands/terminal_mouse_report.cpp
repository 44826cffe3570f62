// Pointer events as the program asked for them: the button-flags word, the
// five report encodings, and the filtered entry point for hosts.
#include <algorithm>
#include <limits>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// Builds the byte packets for pointer events and hands them to the delegate. There are two ways
// in: sendEvent and sendMotion take a ready flags word, such as encodeButton makes, and send
// without checking the mouse mode, while sendHostMouse checks position, button and mode first.
// Both end in mousePacketBytes, which picks the format by mouseProtocol_. Coordinates stay
// zero-based until there, and each format adds its own offset.
void appendDecimal(std::vector<std::uint8_t>& out, long long value) {
    const std::string text = std::to_string(value);
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

// A release has code 3, which loses the button, so bits 8 and 9 carry it along for sendEvent:
// button 1 gives 259 (256 + 3) and button 2 gives 515 (512 + 3). Any other button gives plain 3,
// which sendEvent reads as button 0. Modifier bits are added only if the mouse mode sends them.
int Terminal::encodeButton(int button, bool release, bool shift, bool meta, bool control) const {
    int flags = 0;
    if (release) {
        flags = button == 1 ? 259 : button == 2 ? 515 : 3;
    } else {
        static constexpr int codes[] = {0, 1, 2, 0, 64, 65, 66, 67};
        flags = button >= 1 && button <= 7 ? codes[button] : 0;
    }
    if (sendsModifiers(mouseMode_)) {
        if (shift) flags |= 4;
        if (meta) flags |= 8;
        if (control) flags |= 16;
    }
    return flags;
}

void Terminal::encodeMouseUtf(std::vector<std::uint8_t>& data, int ch) {
    // One coordinate is one UTF-8 character of at most two bytes; larger
    // values are clamped to the largest two-byte one, U+07FF.
    ch = std::clamp(ch, 0, 2047);
    if (ch < 128) {
        data.push_back(static_cast<std::uint8_t>(ch));
        return;
    }
    // Splits the value into its upper five and lower six bits: 200 becomes 0xC3 0x88.
    data.push_back(static_cast<std::uint8_t>(0xC0 | (ch >> 6)));
    data.push_back(static_cast<std::uint8_t>(0x80 | (ch & 0x3F)));
}

std::vector<std::uint8_t> Terminal::mousePacketBytes(int buttonFlags, bool release,
                                                     int originalButton, int x, int y,
                                                     int pixelX, int pixelY) const {
    std::vector<std::uint8_t> out;
    if (modes_.send8bit()) {
        out.push_back(0x9B);
    } else {
        out.push_back(0x1B);
        out.push_back('[');
    }
    // The SGR forms name the button released; the others send code 3.
    const int sgrFlags = release ? (originalButton | (buttonFlags & ~3)) : buttonFlags;
    switch (mouseProtocol_) {
        case MouseProtocolEncoding::x10:
            out.push_back('M');
            out.push_back(static_cast<std::uint8_t>(std::min(buttonFlags + 32, 255)));
            // The cap of 222 keeps the largest coordinate at 255, one byte; farther cells all
            // report that same edge.
            out.push_back(static_cast<std::uint8_t>(std::clamp(x, 0, 222) + 33));
            out.push_back(static_cast<std::uint8_t>(std::clamp(y, 0, 222) + 33));
            break;
        case MouseProtocolEncoding::utf8:
            out.push_back('M');
            encodeMouseUtf(out, buttonFlags + 32);
            encodeMouseUtf(out, x + 33);
            encodeMouseUtf(out, y + 33);
            break;
        case MouseProtocolEncoding::sgr:
        case MouseProtocolEncoding::sgrPixel: {
            const bool pixels = mouseProtocol_ == MouseProtocolEncoding::sgrPixel;
            out.push_back('<');
            // Releasing button 1 with shift arrives as flags 7; clearing the low two bits leaves
            // 4, and the button makes it 5. The final m then marks the release.
            appendDecimal(out, sgrFlags);
            out.push_back(';');
            appendDecimal(out, static_cast<long long>(pixels ? pixelX : x) + 1);
            out.push_back(';');
            appendDecimal(out, static_cast<long long>(pixels ? pixelY : y) + 1);
            out.push_back(release ? 'm' : 'M');
            break;
        }
        case MouseProtocolEncoding::urxvt:
            appendDecimal(out, buttonFlags + 32);
            out.push_back(';');
            appendDecimal(out, static_cast<long long>(x) + 1);
            out.push_back(';');
            appendDecimal(out, static_cast<long long>(y) + 1);
            out.push_back('M');
            break;
    }
    return out;
}

void Terminal::sendEvent(int buttonFlags, int x, int y) {
    sendEvent(buttonFlags, x, y, x, y);
}

void Terminal::sendEvent(int buttonFlags, int x, int y, int pixelX, int pixelY) {
    // The low byte holds the report flags, the two bits above it the released button. The mask
    // 0x63 includes 32 and 64, so motion without a button (35) or wheel code 67 is not taken for a
    // release though its low bits are 3.
    const auto bytes = mousePacketBytes(buttonFlags & 0xFF, (buttonFlags & 0x63) == 3,
                                        (buttonFlags >> 8) & 3, x, y, pixelX, pixelY);
    if (auto d = delegate()) d->send(*this, bytes);
}

void Terminal::sendMotion(int buttonFlags, int x, int y, int pixelX, int pixelY) {
    // Added, not or-ed, so the flags must not carry the motion bit yet: 32 + 32 would be 64, the
    // code of wheel up.
    sendEvent(buttonFlags + 32, x, y, pixelX, pixelY);
}

std::uint32_t Terminal::hostPointerModes() const {
    // Packs the state into one word: mode in the low bits, protocol from bit 3, then three flags
    // from bit 6. The fields stay apart only while mode and protocol each fit in three bits.
    std::uint32_t modes = static_cast<std::uint32_t>(mouseMode_) |
                          (static_cast<std::uint32_t>(mouseProtocol_) << 3);
    if (modes_.mouseShiftCapture()) modes |= 64;
    if (modes_.alternateScrollMode()) modes |= 128;
    if (isCurrentBufferAlternate()) modes |= 256;
    return modes;
}

bool Terminal::sendHostMouse(TerminalMouseAction action, TerminalMouseButton button,
                             std::uint32_t modifiers, std::int64_t col, std::int64_t row,
                             std::int64_t pixelX, std::int64_t pixelY) {
    constexpr std::int64_t maxPixel = std::numeric_limits<int>::max();
    // The ranges are checked while the values are still 64 bits wide, so the casts of position to
    // int below lose nothing. Modifier bit 8 is accepted but adds nothing to the flags.
    if (col < 0 || col >= cols_ || row < 0 || row >= rows_ || pixelX < 0 || pixelY < 0 ||
        pixelX >= maxPixel || pixelY >= maxPixel || modifiers > 15)
        return false;
    const bool pointerButton = button == TerminalMouseButton::left ||
                               button == TerminalMouseButton::middle ||
                               button == TerminalMouseButton::right;
    const auto buttonCode = [&]() -> int {
        switch (button) {
            case TerminalMouseButton::left:
                return 0;
            case TerminalMouseButton::middle:
                return 1;
            case TerminalMouseButton::right:
                return 2;
            case TerminalMouseButton::none:
                return 3;
            case TerminalMouseButton::wheelUp:
                return 64;
            case TerminalMouseButton::wheelDown:
                return 65;
            case TerminalMouseButton::wheelLeft:
                return 66;
            case TerminalMouseButton::wheelRight:
                return 67;
        }
        return 0;
    };
    int flags = 0;
    bool release = false;
    switch (action) {
        case TerminalMouseAction::press:
            if (!pointerButton || mouseMode_ == MouseMode::off) return false;
            flags = buttonCode();
            break;
        case TerminalMouseAction::release:
            if (!pointerButton || !sendsModifiers(mouseMode_)) return false;
            flags = 3;
            release = true;
            break;
        case TerminalMouseAction::move:
            // Motion without a button needs anyEvent; with a pointer button, buttonEventTracking
            // is enough. The codes come to 35 without a button and 32 for a left drag.
            if (button == TerminalMouseButton::none) {
                if (mouseMode_ != MouseMode::anyEvent) return false;
            } else if (!pointerButton || (mouseMode_ != MouseMode::buttonEventTracking &&
                                          mouseMode_ != MouseMode::anyEvent)) {
                return false;
            }
            flags = buttonCode() + 32;
            break;
        case TerminalMouseAction::wheel:
            if (pointerButton || button == TerminalMouseButton::none ||
                mouseMode_ == MouseMode::off)
                return false;
            flags = buttonCode();
            break;
    }
    if (sendsModifiers(mouseMode_)) {
        // The button codes and the motion bit leave 4, 8 and 16 free, so adding equals setting
        // bits: wheel up with modifiers 5 gives 64 + 4 + 16 = 84.
        if (modifiers & 1) flags += 4;
        if (modifiers & 2) flags += 8;
        if (modifiers & 4) flags += 16;
    }
    const auto bytes =
        mousePacketBytes(flags, release, static_cast<int>(button), static_cast<int>(col),
                         static_cast<int>(row), static_cast<int>(pixelX), static_cast<int>(pixelY));
    if (auto d = delegate()) d->send(*this, bytes);
    // True means the mouse mode wanted the event; it is returned even when there is no delegate to
    // send to.
    return true;
}

}  // namespace tervix
