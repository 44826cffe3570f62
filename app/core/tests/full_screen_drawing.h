// A full-screen program's drawing for a 51-row window, as a pane's output:
// every row placed by an absolute move, then half the rows deleted inside a
// scroll region and the freed rows drawn anew. No newline, so the pane's
// output is exactly these bytes; fed at another size, the moves land
// elsewhere.
#pragma once

#include <string>

namespace app::test_drawings {

inline std::string drawingAt51Rows() {
    auto at = [](int row) { return "\x1b[" + std::to_string(row) + ";1H"; };
    auto number = [](int n) { return std::string(n < 10 ? "00" : "0") + std::to_string(n); };
    std::string out;
    for (int row = 1; row <= 50; ++row)
        out += at(row) + "LONG " + number(row) + " " + std::string(60, '-');
    out += "\x1b[1;50r\x1b[1;1H\x1b[25M\x1b[r";
    for (int row = 26; row <= 50; ++row)
        out += at(row) + "short" + std::to_string(row);
    return out + at(51) + "END";
}

}  // namespace app::test_drawings
