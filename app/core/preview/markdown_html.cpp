#include "app/core/preview/markdown_html.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <memory>
#include <mutex>

#include "app/core/preview/math_markdown.h"

namespace app::MarkdownHtml {

namespace {

constexpr int kOptions = CMARK_OPT_DEFAULT | CMARK_OPT_GITHUB_PRE_LANG | CMARK_OPT_FOOTNOTES;

struct ParserFree {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

// cmark's HTML for an image is <img src="URL" alt="…" [title="…"] />, its
// values escaped, so the first ">" after the address ends it; no other text
// of the page starts that way (text is escaped, raw HTML omitted). Formulas
// go in here rather than into the tree, where a table cell may hold no custom
// node and an image may hold another.
std::string withFormulas(std::string_view html, const std::vector<std::string>& formulas) {
    static constexpr std::string_view kImage = "<img src=\"";
    std::string out;
    out.reserve(html.size());
    std::size_t at = 0;
    for (std::size_t image; (image = html.find(kImage, at)) != std::string_view::npos;) {
        const std::size_t url = image + kImage.size();
        const std::size_t urlEnd = html.find('"', url);
        const std::size_t end = urlEnd == std::string_view::npos ? urlEnd : html.find('>', urlEnd);
        if (end == std::string_view::npos) break;
        const auto found = MathMarkdown::formula(html.substr(url, urlEnd - url), formulas);
        out.append(html.substr(at, (found ? image : end + 1) - at));
        if (found) {
            out += found->display ? "<span class=\"math display\">" : "<span class=\"math inline\">";
            out += escaped(found->latex);
            out += "</span>";
        }
        at = end + 1;
    }
    out.append(html.substr(at));
    return out;
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string render(std::string_view markdown, const std::vector<std::string>& formulas) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));

    char* html = cmark_render_html(document.get(), kOptions,
                                   cmark_parser_get_syntax_extensions(parser.get()));
    std::string out = withFormulas(html ? html : "", formulas);
    free(html);
    return out;
}

}  // namespace app::MarkdownHtml
