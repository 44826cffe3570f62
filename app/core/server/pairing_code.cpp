/*
 * Builds the connect link and turns text into a grid of dark and light cells with libqrencode.
 */
#include "app/core/server/pairing_code.h"

#include <qrencode.h>

#include <memory>

namespace app {

std::string pairingURL(std::string_view address) {
    return "orvane://connect?address=" + std::string(address);
}

std::optional<QRCode> qrCode(std::string_view text) {
    // Version 0 lets the library pick the smallest version that holds the bytes.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QRCode out;
    out.width = code->width;
    const std::size_t cells =
        static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    out.dark.resize(cells);
    // Only the lowest bit tells dark from light; the others describe the module's role.
    for (std::size_t i = 0; i < cells; ++i)
        out.dark[i] = (code->data[i] & 1) != 0;
    return out;
}

}  // namespace app
