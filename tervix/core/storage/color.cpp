#include "tervix/core/storage/color.h"

#include <algorithm>
#include <cstdio>

namespace tervix {

namespace {

int hexValue(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

bool allHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return hexValue(static_cast<std::uint8_t>(c)) >= 0; });
}

// Widens a channel of `digits` hexadecimal digits to 16 bits the way X11
// colour texts do: one digit repeats in both bytes' high nibbles, two digits
// repeat as a byte, three digits are shifted up with their top nibble
// repeated below, four are taken as they are.
std::uint16_t scaleChannel(std::uint32_t value, int digits) {
    switch (digits) {
        case 1:
            return static_cast<std::uint16_t>(value * 0x1010);
        case 2:
            return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 255) * 257);
        case 3:
            return static_cast<std::uint16_t>((value * 16) | (value / 16));
        default:
            return static_cast<std::uint16_t>(value);
    }
}

// Reads one colour component from bytes[max(start, pos) .. end): up to four
// hexadecimal digits. A non-digit ends the component and is consumed; then a
// "/" at the read position is skipped too, so "rgb:ffff/0/0" and "rgb:f//0/0"
// both move on to the next component.
class ComponentReader {
  public:
    explicit ComponentReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    struct Component {
        std::uint32_t value = 0;
        int digits = 0;
    };

    Component read(std::size_t start, std::size_t end) {
        end = std::min(end, bytes_.size());
        pos_ = std::max(start, pos_);
        Component result;
        while (result.digits < 4 && pos_ < end) {
            const int digit = hexValue(bytes_[pos_]);
            ++pos_;
            if (digit < 0) break;
            result.value = result.value * 16 + static_cast<std::uint32_t>(digit);
            ++result.digits;
        }
        if (pos_ < end && bytes_[pos_] == '/') ++pos_;
        return result;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::string Color::formatAsXcolor() const {
    char text[24];
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", unsigned{red}, unsigned{green},
                  unsigned{blue});
    return text;
}

std::optional<Color> Color::parse(std::string_view text) {
    if (text.starts_with('#')) {
        const std::string_view digits = text.substr(1);
        const std::size_t n = digits.size();
        if ((n != 3 && n != 6 && n != 9 && n != 12) || !allHex(digits)) return std::nullopt;
    } else if (text.starts_with("rgb:")) {
        std::string_view rest = text.substr(4);
        int pieces = 0;
        while (true) {
            const std::size_t slash = rest.find('/');
            const std::string_view piece = rest.substr(0, slash);
            if (piece.empty() || piece.size() > 4 || !allHex(piece)) return std::nullopt;
            if (++pieces > 3) return std::nullopt;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (pieces != 3) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return parseColor(text);
}

std::optional<Color> Color::parseColor(std::span<const std::uint8_t> bytes) {
    ComponentReader reader(bytes);
    if (startsWith(bytes, "#")) {
        const std::size_t n = bytes.size() - 1;
        if (n != 3 && n != 6 && n != 9 && n != 12) return std::nullopt;
        const std::size_t width = n / 3;
        const int digits = static_cast<int>(width);
        std::uint16_t channels[3];
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t start = 1 + i * width;
            channels[i] = scaleChannel(reader.read(start, start + width).value, digits);
        }
        return Color(channels[0], channels[1], channels[2]);
    }
    if (startsWith(bytes, "rgb:")) {
        const auto r = reader.read(4, bytes.size());
        const auto g = reader.read(0, bytes.size());
        const auto b = reader.read(0, bytes.size());
        const int scale = std::max({r.digits, g.digits, b.digits});
        if (scale == 0) return std::nullopt;
        return Color(scaleChannel(r.value, scale), scaleChannel(g.value, scale),
                     scaleChannel(b.value, scale));
    }
    return std::nullopt;
}

}  // namespace tervix
