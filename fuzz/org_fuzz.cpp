// An Org preview's page on arbitrary text: the Org document as Markdown, then
// the Markdown page's path (formulas out, cmark-gfm, formulas back). Nothing
// may crash, and a line's inline markup never grows it without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/preview/markdown_html.h"
#include "app/core/preview/math_markdown.h"
#include "app/core/preview/org_markdown.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string markdown = app::OrgMarkdown::convert(text);
    // Each rewrite adds a few characters per mark at most: linear, not more.
    check(markdown.size() <= 16 * text.size() + 64);
    const std::string line = app::OrgMarkdown::inlineMarkup(text);
    check(line.size() <= 16 * text.size() + 64);
    const auto extracted = app::MathMarkdown::extract(markdown);
    (void)app::MarkdownHtml::render(extracted.markdown, extracted.formulas);
    return 0;
}
