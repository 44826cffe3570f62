// TeX formulas taken out of Markdown before it is rendered: each becomes an
// image link "![](orvane-math:<display|inline>/<index>)" (a display formula
// as a paragraph of its own, unless its line is a table row, where it stays
// in its cell) and its source goes into a list. Code spans and
// fences are copied untouched. A single left-to-right scan: long or hostile
// input costs linear time, with no backtracking.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::MathMarkdown {

struct Extracted {
    std::string markdown;
    std::vector<std::string> formulas;
    friend bool operator==(const Extracted&, const Extracted&) = default;
};

// Recognised, first match from the left, at one place in this order: code
// (a ``` fence to the next ``` or the end, or a `span` on one line), $$…$$,
// \[…\], \begin{equation|align|gather}[*]…\end{same}[*], \(…\), and $…$
// (not after "\", "$" or a word character, no space inside either end, not
// before a digit or "$").
Extracted extract(std::string_view markdown);

struct Formula {
    std::string latex;
    bool display = false;
    friend bool operator==(const Formula&, const Formula&) = default;
};

// The formula an "orvane-math:" link names in the list; none for any other
// link or an index out of range.
std::optional<Formula> formula(std::string_view url, const std::vector<std::string>& formulas);

}  // namespace app::MathMarkdown
