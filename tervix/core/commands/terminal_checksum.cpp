// DECRQCRA: the checksum of a rectangle of the screen, which test programs
// use to read back what the screen shows. Only a process the host trusts
// gets a real sum; everyone else gets "0000", so the reply cannot be used to
// read another program's output off the screen.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

constexpr std::uint32_t kSpace = 0x20;

// The scalar values of the text a cell shows, summed; a cell with nothing to
// show counts as a space, so blank regions still give a non-zero sum.
std::uint32_t cellSum(PackedCell cell, const CellArena& arena) {
    switch (cell.tag()) {
        case PackedCell::tagScalar: {
            const std::uint32_t scalar = cell.content();
            if (scalar == 0) return kSpace;
            return isValidScalar(scalar) ? scalar : kSpace;
        }
        case PackedCell::tagGrapheme: {
            const auto scalars = arena.graphemeScalars(cell.content());
            if (scalars.empty() || scalars.front() == 0) return kSpace;
            std::uint32_t sum = 0;
            for (const std::uint32_t s : scalars)
                sum += s;
            return sum;
        }
        default:
            return kSpace;
    }
}

}  // namespace

void Terminal::cmdDECRQCRA(const CsiParameters& p) {
    // A lone 0 is what CSI * y arrives as: the parser does not tell an
    // omitted parameter from 0, and the request without one is id 1.
    const int id = p.count() == 1 && p[0] == 0 ? 1 : p[0];

    std::uint32_t sum = 0;
    auto d = delegate();
    if (d && p.count() >= 3 && d->allowsScreenReads(*this)) {
        const auto area = getRectangleFromRequest(std::span<const int>(p.begin() + 2, p.end()));
        if (area) {
            const CellArena& arena = *cellArena_;
            auto& lines = buffer_->lines();
            for (int row = area->top; row <= area->bottom; ++row) {
                const int index = buffer_->yBase() + row;
                if (index < 0 || index >= lines.count()) {
                    sum += kSpace * static_cast<std::uint32_t>(area->right - area->left + 1);
                    continue;
                }
                const BufferLine& line = lines[index];
                const int count = line.count();
                for (int col = area->left; col <= area->right; ++col) {
                    // Columns past the stored cells read the last one.
                    const PackedCell cell =
                        count > 0 ? line.cells()[std::min(col, count - 1)] : PackedCell(0);
                    sum += cellSum(cell, arena);
                }
            }
        }
    }

    // Lower-case hex, at least four digits; a 32-bit sum has at most eight.
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "%04x", static_cast<unsigned>(sum));
    sendResponse((modes_.send8bit() ? std::string("\x90") : std::string("\x1bP")) +
                 std::to_string(id) + "!~" + hex.data() +
                 (modes_.send8bit() ? std::string("\x9c") : std::string("\x1b\\")));
}

}  // namespace tervix
