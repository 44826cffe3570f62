// What the phone scans to pair: the connect address and its QR code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// "orvane://connect?address=" and the address byte for byte: the phone app
// reads it unescaped.
std::string pairingURL(std::string_view address);

// One module per cell, dark on white, without the quiet zone (the view
// draws the margin).
struct QRCode {
    int width = 0;
    std::vector<bool> dark;  // row by row
    bool at(int x, int y) const {
        return dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
    }
};

// The QR code of the text's UTF-8 bytes at error-correction level M; none
// when the encoder makes none (for example text too long for any version).
std::optional<QRCode> qrCode(std::string_view text);

}  // namespace app
