#include "app/core/markdown_html.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <charconv>
#include <memory>
#include <mutex>

#include "app/core/math_markdown.h"

namespace app::MarkdownHtml {

namespace {

// Invalid UTF-8 in the file becomes U+FFFD, which also keeps the formula
// markers below unique.
constexpr int kOptions = CMARK_OPT_DEFAULT | CMARK_OPT_GITHUB_PRE_LANG | CMARK_OPT_FOOTNOTES | CMARK_OPT_VALIDATE_UTF8;
constexpr char kMarker = '\xFF';

struct ParserFree {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

// An image's description is rendered as the text of its alt attribute,
// where no element may go.
bool insideImage(cmark_node* node) {
    for (cmark_node* up = cmark_node_parent(node); up; up = cmark_node_parent(up))
        if (cmark_node_get_type(up) == CMARK_NODE_IMAGE) return true;
    return false;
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

    // Formula images, collected first: the tree is not changed while walked.
    std::vector<cmark_node*> images;
    cmark_iter* iter = cmark_iter_new(document.get());
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_IMAGE && !insideImage(node))
            images.push_back(node);
    }
    cmark_iter_free(iter);
    // Each formula image becomes a text marker that the rendered HTML then
    // trades for the formula's element. A custom node would be neater, but a
    // table cell may hold only text-like nodes, so a formula in a cell would
    // be dropped. The marker's 0xFF bytes never occur in the document's own
    // text, which the parser has made valid UTF-8.
    std::vector<MathMarkdown::Formula> found;
    for (cmark_node* image : images) {
        const char* url = cmark_node_get_url(image);
        auto formula = MathMarkdown::formula(url ? url : "", formulas);
        if (!formula) continue;
        cmark_node* marker = cmark_node_new(CMARK_NODE_TEXT);
        const std::string literal = kMarker + std::to_string(found.size()) + kMarker;
        if (!cmark_node_set_literal(marker, literal.c_str()) || !cmark_node_replace(image, marker)) {
            cmark_node_free(marker);
            continue;
        }
        cmark_node_free(image);
        found.push_back(std::move(*formula));
    }
    char* html = cmark_render_html(document.get(), kOptions,
                                   cmark_parser_get_syntax_extensions(parser.get()));
    const std::string_view rendered(html ? html : "");
    std::string out;
    out.reserve(rendered.size());
    for (std::size_t at = 0;;) {
        const std::size_t open = rendered.find(kMarker, at);
        const std::size_t close = open == std::string_view::npos ? open : rendered.find(kMarker, open + 1);
        if (close == std::string_view::npos) {
            out += rendered.substr(at);
            break;
        }
        out += rendered.substr(at, open - at);
        std::size_t index = found.size();
        std::from_chars(rendered.data() + open + 1, rendered.data() + close, index);
        if (index < found.size()) {
            const MathMarkdown::Formula& f = found[index];
            out += std::string("<span class=\"math ") + (f.display ? "display" : "inline") + "\">" +
                   escaped(f.latex) + "</span>";
        }
        at = close + 1;
    }
    free(html);
    return out;
}

}  // namespace app::MarkdownHtml
