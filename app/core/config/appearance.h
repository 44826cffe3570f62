// The terminal colours the app publishes to the daemon ("ui.appearance"),
// which the daemon echoes and broadcasts to its clients.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json/value.h"
#include "support/result.h"

namespace app {

// 0xRRGGBB, written as a plain JSON number.
using Colour = std::uint32_t;

struct MacAppearance {
    struct Colors {
        Colour background = 0;
        Colour foreground = 0;
        Colour accent = 0;
        Colour cursor = 0;
        std::optional<Colour> selection;
        std::vector<Colour> palette;  // the 16 ANSI colours, index 0 first

        static Result<Colors> read(const json::Value& value);
        json::Value toJson() const;
        friend bool operator==(const Colors&, const Colors&) = default;
    };

    std::string mode;  // "system", "light" or "dark": the user's choice
    Colors light;
    Colors dark;

    static Result<MacAppearance> read(const json::Value& value);
    json::Value toJson() const;
    friend bool operator==(const MacAppearance&, const MacAppearance&) = default;
};

}  // namespace app
