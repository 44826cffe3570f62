// Selected text, row by row, as the selection code hands it out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tervix {

struct LineFragment {
    std::optional<std::string> text;
    int line = 0;      // the buffer row the text came from
    int location = 0;  // the column where it starts
    int length = 0;    // the number of characters of text
};

class Line {
  public:
    std::vector<LineFragment> fragments;
    int length = 0;  // the sum of the fragments' lengths

    // "2/4: [ab][cd][" for fragments ab and cd; a line feed shows as \n.
    std::string debugDescription() const {
        if (fragments.empty()) return "[]";
        std::string out = std::to_string(fragments.size()) + "/" + std::to_string(length) + ": [";
        for (const auto& fragment : fragments) {
            if (fragment.text) out += *fragment.text == "\n" ? "\\n" : *fragment.text;
            out += "][";
        }
        return out;
    }
};

}  // namespace tervix
