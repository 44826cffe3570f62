// Rows of a screen as one string for comparisons: "row1|row2", trailing
// empty rows dropped.
#pragma once

#include <string>
#include <vector>

namespace tervix {

inline std::string joinRows(std::vector<std::string> rows) {
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out += (i ? "|" : "") + rows[i];
    return out;
}

}  // namespace tervix
