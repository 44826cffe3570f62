// A Markdown preview's page on arbitrary text: formulas taken out, the rest
// rendered by cmark-gfm, formula links put back. Every formula must come back
// from its link, and the page may hold no script and no "javascript:" link
// whatever the text holds (raw HTML never passes through).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/preview/markdown_html.h"
#include "app/core/preview/math_markdown.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const app::MathMarkdown::Extracted extracted = app::MathMarkdown::extract(text);
    for (std::size_t i = 0; i < extracted.formulas.size(); ++i) {
        for (const char* kind : {"inline", "display"}) {
            const auto formula = app::MathMarkdown::formula(
                "orvane-math:" + std::string(kind) + "/" + std::to_string(i), extracted.formulas);
            check(formula && formula->latex == extracted.formulas[i]);
        }
    }
    check(!app::MathMarkdown::formula("orvane-math:inline/" + std::to_string(extracted.formulas.size()),
                                      extracted.formulas));

    const std::string page = lower(app::MarkdownHtml::render(extracted.markdown, extracted.formulas));
    check(page.find("<script") == std::string::npos);
    check(page.find("href=\"javascript:") == std::string::npos);
    check(page.find("src=\"javascript:") == std::string::npos);
    return 0;
}
