// The VT400 rectangular area commands: copy (DECCRA), fill (DECFRA), erase
// (DECERA), selective erase (DECSERA) and column insert (DECIC), and the
// rule that turns a request's parameters into a screen rectangle.
//
// Apart from DECIC they write cells as they are, without repairing wide
// characters they cut, as the VT400 does. The rows they touch are marked for
// redraw like those of any other edit.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/parser/diagnostic_text.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

bool collectIs(std::span<const std::uint8_t> collect, std::uint8_t b) {
    return collect.size() == 1 && collect[0] == b;
}

std::span<const int> allParameters(const CsiParameters& p) {
    return {p.begin(), p.end()};
}

std::string byteList(std::span<const std::uint8_t> bytes) {
    std::string s = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(bytes[i]);
    }
    return s + "]";
}

// Column c of a line is its storage cell min(c, width - 1).
int storageColumn(const BufferLine& line, int c) {
    return std::min(c, line.count() - 1);
}

void writeCell(BufferLine& line, int c, PackedCell cell) {
    if (line.count() == 0) return;
    const int at = storageColumn(line, c);
    line.cells()[at] = cell;
    line.raiseUsedLength(at + 1);
    line.raiseGeneration();
}

}  // namespace

std::optional<Terminal::Rectangle> Terminal::getRectangleFromRequest(
    std::span<const int> parameters) const {
    const auto given = [&](std::size_t i) -> std::optional<int> {
        if (i < parameters.size() && parameters[i] >= 0) return parameters[i];
        return std::nullopt;
    };
    int top = std::max(given(0).value_or(1), 1);
    int left = std::max(given(1).value_or(1), 1);
    // An explicit 0 stays 0 and so names no area.
    int bottom = std::min(given(2).value_or(rows_), rows_);
    int right = std::min(given(3).value_or(cols_), cols_);
    if (modes_.originMode()) {
        top += buffer_->scrollTop();
        bottom += buffer_->scrollTop();
        left += buffer_->marginLeft();
        right += buffer_->marginLeft();
    }
    if (bottom < top || right < left) return std::nullopt;
    return Rectangle{std::min(top - 1, rows_ - 1), std::min(left - 1, cols_ - 1),
                     std::min(bottom - 1, rows_ - 1), std::min(right - 1, cols_ - 1)};
}

// ---- Dispatch by collected bytes ----

void Terminal::csiCopyRectangularArea(const CsiParameters& p,
                                      std::span<const std::uint8_t> collect) {
    if (collectIs(collect, '$')) cmdCopyRectangularArea(p);
}

void Terminal::csiX(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    if (collectIs(collect, '$')) return cmdFillRectangularArea(p);
    info("Not implemented CSI x with collect: collect=" + byteList(collect) +
         " and pars=" + parameterList(p));
}

void Terminal::csiZ(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    if (collectIs(collect, '$')) return cmdDECERA(p);
    // Locator reporting is not offered; the note is a diagnostic like the
    // others, so a program repeating the request cannot flood the output.
    if (collectIs(collect, '\'')) info("TODO: Enable Locator Reporting (DECELR)");
}

void Terminal::csiOpenBrace(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    if (collectIs(collect, '$')) return cmdSelectiveEraseRectangularArea(p);
    info("CSI # { not implemented - XTPUSHSGR with " + parameterList(p));
}

void Terminal::csiCloseBrace(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    if (collectIs(collect, '\'')) return cmdInsertColumns(p);
    info("CSI # } not implemented- XTPOPSGR with " + parameterList(p));
}

// ---- Commands ----

void Terminal::fillRectangle(const Rectangle& area, PackedCell cell) {
    Buffer& b = *buffer_;
    for (int row = area.top; row <= area.bottom; ++row) {
        BufferLine& line = b.lines()[b.yBase() + row];
        for (int c = area.left; c <= area.right; ++c)
            writeCell(line, c, cell);
    }
    updateRange(area.top);
    updateRange(area.bottom);
}

// DECCRA: CSI Pts;Pls;Pbs;Prs;Pps;Ptd;Pld;Ppd $ v
void Terminal::cmdCopyRectangularArea(const CsiParameters& p) {
    // Absent and 0 both mean the default here, unlike in the rectangle rule.
    const auto value = [&](int i, int fallback) {
        return i < p.count() && p[i] != 0 ? p[i] : fallback;
    };
    const int sourceTop = std::max(value(0, 1), 1);
    const int sourceLeft = std::max(value(1, 1), 1);
    const int sourceBottom = value(2, rows_);
    const int sourceRight = value(3, cols_);
    const int sourcePage = std::max(value(4, 1), 1);
    const int destinationTop = std::max(value(5, 1), 1);
    const int destinationLeft = std::max(value(6, 1), 1);
    const int destinationPage = std::max(value(7, 1), 1);
    if (sourcePage != 1 || destinationPage != 1) return;

    const std::array<int, 4> corners{sourceTop, sourceLeft, sourceBottom, sourceRight};
    const auto source = getRectangleFromRequest(corners);
    if (!source) return;

    // Not shifted by origin mode: the VT400 takes the destination as given.
    const int dt = std::min(destinationTop - 1, rows_ - 1);
    const int dl = std::min(destinationLeft - 1, cols_ - 1);
    const int width = std::min(cols_ - dl, source->right - source->left + 1);
    const int height = source->bottom - source->top + 1;

    // Everything is read before anything is written, so overlapping areas
    // copy what was there before the command.
    Buffer& b = *buffer_;
    std::vector<PackedCell> cells(static_cast<std::size_t>(width) * height);
    for (int k = 0; k < height; ++k) {
        BufferLine& line = b.lines()[b.yBase() + source->top + k];
        for (int j = 0; j < width; ++j) {
            cells[static_cast<std::size_t>(k) * width + j] =
                line.count() == 0 ? PackedCell()
                                  : line.cells()[storageColumn(line, source->left + j)];
        }
    }
    int lastRow = dt;
    for (int k = 0; k < height && dt + k < rows_; ++k) {
        BufferLine& line = b.lines()[b.yBase() + dt + k];
        for (int j = 0; j < width && dl + j < line.count(); ++j)
            writeCell(line, dl + j, cells[static_cast<std::size_t>(k) * width + j]);
        lastRow = dt + k;
    }
    updateRange(dt);
    updateRange(lastRow);
}

// DECFRA: CSI Pch;Pt;Pl;Pb;Pr $ x
void Terminal::cmdFillRectangularArea(const CsiParameters& p) {
    const std::uint32_t fill =
        isValidScalar(static_cast<std::uint32_t>(p[0])) ? static_cast<std::uint32_t>(p[0]) : ' ';
    const auto area = getRectangleFromRequest(allParameters(p).subspan(1));
    if (!area) return;
    fillRectangle(*area,
                  PackedCell::make(PackedCell::tagScalar, fill, curStyleID_, 0, false, 0, 0));
}

// DECERA: CSI Pt;Pl;Pb;Pr $ z
void Terminal::cmdDECERA(const CsiParameters& p) {
    const auto area = getRectangleFromRequest(allParameters(p));
    if (!area) return;
    fillRectangle(*area, PackedCell::make(PackedCell::tagScalar, ' ', curStyleID_, 0, false, 0, 0));
}

// DECSERA: CSI Pt;Pl;Pb;Pr $ {
void Terminal::cmdSelectiveEraseRectangularArea(const CsiParameters& p) {
    const auto area = getRectangleFromRequest(allParameters(p));
    if (!area) return;
    Buffer& b = *buffer_;
    for (int row = area->top; row <= area->bottom; ++row) {
        BufferLine& line = b.lines()[b.yBase() + row];
        if (line.count() == 0) continue;
        for (int c = area->left; c <= area->right; ++c) {
            const PackedCell cell = line.cells()[storageColumn(line, c)];
            if (cell.isProtected()) continue;
            // Only the character goes; colours and other attributes stay.
            if (const auto erased =
                    cellArena_->replacingContent(cell, U" ", PackedCell::WidthState::narrow))
                writeCell(line, c, *erased);
        }
    }
    updateRange(area->top);
    updateRange(area->bottom);
}

// DECIC: CSI Pn ' }
void Terminal::cmdInsertColumns(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int n = std::max(p[0], 1);
    // A pending wrap stays pending, as in xterm.
    const int x = b.cursorColumn();
    if (modes_.marginMode() && x < b.marginLeft()) return;
    if (x > b.marginRight()) return;
    const int right = rightEdge();
    if (x > right) return;
    // Inserted columns are plain blanks: neither the current attribute nor
    // the erase colour applies.
    const PackedCell blank =
        PackedCell::make(PackedCell::tagScalar, ' ',
                         cellArena_->intern(Attribute::empty).value_or(0), 0, false, 0, 0);
    for (int r = b.scrollTop(); r <= b.scrollBottom(); ++r) {
        BufferLine& line = b.lines()[b.yBase() + r];
        // Repairs the seams at x, right + 1 and, when cells move, at the
        // column whose cells are pushed past the margin; shifts the marks.
        line.insertPackedCells(x, n, right, blank);
        line.setIsWrapped(false);
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

}  // namespace tervix
