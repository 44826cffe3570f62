// Checks that every resize must leave true, and the logical lines of a
// buffer (soft-wrapped rows joined), for the resize and reflow tests and the
// reflow fuzz target.
#pragma once

#include "tervix/core/tests/screen_rows.h"

#include <string>
#include <vector>

#include "tervix/core/buffer/buffer.h"

namespace tervix::testing_support {

// Empty when the buffer is consistent, otherwise what is wrong.
inline std::string resizeInvariantViolation(Buffer& b) {
    auto& lines = b.lines();
    const int count = lines.count();
    if (count > lines.maxLength()) return "more lines than the ring holds";
    if (lines.maxLength() != b.getCorrectBufferLength(b.rows())) return "ring length";
    if (count < b.rows()) return "fewer lines than rows";
    // One past the last column is the pending-wrap state.
    if (b.x() < 0 || b.x() > b.cols()) return "cursor column";
    if (b.y() < 0 || b.y() >= b.rows()) return "cursor row";
    if (b.yBase() < 0 || b.yBase() + b.rows() > count) return "screen outside the ring";
    if (b.yDisp() < 0 || b.yDisp() > b.yBase()) return "viewport";
    if (b.savedX < 0 || b.savedX > b.cols()) return "saved column";
    if (b.savedY < 0 || b.savedY >= b.rows()) return "saved row";
    if (b.scrollTop() != 0 || b.scrollBottom() != b.rows() - 1) return "scroll region";
    if (b.marginLeft() > b.marginRight() || b.marginRight() >= b.cols()) return "margins";
    if (static_cast<int>(b.tabStops.size()) != b.cols()) return "tab stops";
    for (int i = 0; i < count; ++i) {
        const BufferLine& line = lines[i];
        if (line.count() < b.cols()) return "line " + std::to_string(i) + " narrower than screen";
        for (int c = 0; c < line.count(); ++c) {
            const bool leading = line.cells()[c].isWideLeading();
            const bool trailingNext = c + 1 < line.count() && line.cells()[c + 1].isWideTrailing();
            if (leading != trailingNext && leading)
                return "split wide character on line " + std::to_string(i);
        }
    }
    return {};
}

// The text of each logical line (a row and the rows that continue it),
// trailing blanks of each row dropped. Random texts hold no spaces, so this
// loses nothing.
inline std::vector<std::string> logicalLines(Buffer& b) {
    std::vector<std::string> out;
    auto& lines = b.lines();
    for (int i = 0; i < lines.count(); ++i) {
        std::string text = lines[i].translateToString(true, 0, -1, true);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        if (lines[i].isWrapped() && !out.empty()) {
            out.back() += text;
        } else {
            out.push_back(text);
        }
    }
    return out;
}

// Every row of the ring joined by '|', trailing empty rows dropped.
inline std::string ringRows(Buffer& b) {
    std::vector<std::string> rows;
    for (int i = 0; i < b.lines().count(); ++i) {
        std::string text = b.lines()[i].translateToString(true, 0, -1, true);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        rows.push_back(text);
    }
    return joinRows(std::move(rows));
}

inline std::vector<std::string> withoutEmpty(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& s) { return s.empty(); });
    return lines;
}

}  // namespace tervix::testing_support
