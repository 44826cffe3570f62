// A stream of cells each in its own random true colour, most also on their
// own random background, holding a letter or (with clusters) a cluster that
// rarely repeats: a Latin letter under one to three random combining marks or
// a Hebrew letter with one or two points. Every cell's bytes set its whole
// attribute, so what the cell shows follows from its own bytes alone: the
// slow reference that the tests compare a terminal's cells with.
#pragma once

#include <cstdint>
#include <string>

#include "tervix/core/storage/attribute.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix::testing_support {

struct StreamCell {
    std::u32string scalars;
    Attribute attribute;
};

class RandomCellStream {
  public:
    RandomCellStream(std::uint64_t seed, bool clusters) : state_(seed), clusters_(clusters) {}

    // Appends one cell's bytes to `out`; what the cell should show.
    StreamCell next(std::string& out) {
        StreamCell cell;
        const auto channel = [&] { return static_cast<std::uint8_t>(below(256)); };
        const std::uint8_t r = channel(), g = channel(), b = channel();
        cell.attribute.fg = Attribute::Color::trueColor(r, g, b);
        out += "\x1b[0;38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" +
               std::to_string(b);
        if (below(100) < 60) {
            const std::uint8_t br = channel(), bg = channel(), bb = channel();
            cell.attribute.bg = Attribute::Color::trueColor(br, bg, bb);
            out += ";48;2;" + std::to_string(br) + ";" + std::to_string(bg) + ";" +
                   std::to_string(bb);
        }
        out += 'm';
        if (!clusters_) {
            cell.scalars = static_cast<char32_t>('a' + below(26));
        } else if (below(100) < 70) {
            cell.scalars = static_cast<char32_t>((below(2) ? 'a' : 'A') + below(26));
            for (std::uint32_t marks = 1 + below(3); marks > 0; --marks)
                cell.scalars += static_cast<char32_t>(0x0300 + below(0x70));
        } else {
            cell.scalars = static_cast<char32_t>(0x05D0 + below(27));
            for (std::uint32_t points = 1 + below(2); points > 0; --points)
                cell.scalars += static_cast<char32_t>(0x05B0 + below(13));
        }
        out += utf8(cell.scalars);
        return cell;
    }

  private:
    std::uint32_t below(std::uint32_t n) {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) % n);
    }

    std::uint64_t state_;
    bool clusters_;
};

}  // namespace tervix::testing_support
