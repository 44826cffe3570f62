/*
 * Turns a terminal buffer into text, one newline-ended line per row: lineText() tidies a row and
 * screenText() joins the rows and adds the cursor.
 */
#include "tools/screen_text.h"

namespace tools {
namespace {

std::string lineText(tervix::BufferLine& line) {
    // A wide character shows once; its trailing half adds no blank.
    std::string text = line.translateToString(true, 0, -1, true);
    // Trailing blanks go first; NULs left inside become spaces, which keeps later text in place.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

}  // namespace

std::string screenText(tervix::Terminal& terminal, bool withScrollback) {
    std::string out;
    tervix::Buffer& buffer = terminal.buffer();
    if (withScrollback)
        for (int i = 0; i < buffer.yBase(); ++i)
            out += lineText(buffer.lines()[i]) + "\n";
    for (int r = 0; r < terminal.rows(); ++r)
        out += lineText(buffer.lines()[buffer.yBase() + r]) + "\n";
    out += "cursor " + std::to_string(buffer.y()) + " " + std::to_string(buffer.x()) + "\n";
    return out;
}

}  // namespace tools
