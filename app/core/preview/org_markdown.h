// Org documents as Markdown, line by line: headings, source, example and
// quote blocks, drawers (dropped), keyword and comment lines, tables, "+"
// bullets, emphasis and links. What it does not know passes through as
// text. Scanners, not regular expressions: linear in the input.
#pragma once

#include <string>
#include <string_view>

namespace app::OrgMarkdown {

std::string convert(std::string_view org);

// One line with =verbatim=, ~code~, *bold*, /italic/, +strike+ and
// [[target][label]] / [[target]] links rewritten.
std::string inlineMarkup(std::string_view line);

}  // namespace app::OrgMarkdown
