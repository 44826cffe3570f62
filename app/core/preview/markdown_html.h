// A Markdown preview's HTML, through cmark-gfm with GitHub's tables,
// strike-through, autolinks, task lists and tag filter. Raw HTML in the
// document is never passed through (it becomes a comment), nor are
// "javascript:"-like links. A formula link becomes an element holding the
// formula's TeX as escaped text, which the page's typesetter reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app::MarkdownHtml {

// The body of the page: `markdown` and `formulas` as MathMarkdown::extract
// gave them. A formula is <span class="math display|inline">TeX</span>.
std::string render(std::string_view markdown, const std::vector<std::string>& formulas);

// Text for an HTML element's content or an attribute value.
std::string escaped(std::string_view text);

}  // namespace app::MarkdownHtml
