#include "app/core/markdown_html.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <memory>
#include <mutex>

#include "app/core/math_markdown.h"

namespace app::MarkdownHtml {

namespace {

constexpr int kOptions = CMARK_OPT_DEFAULT | CMARK_OPT_GITHUB_PRE_LANG | CMARK_OPT_FOOTNOTES;

struct ParserFree {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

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
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_IMAGE)
            images.push_back(node);
    }
    cmark_iter_free(iter);
    for (cmark_node* image : images) {
        const char* url = cmark_node_get_url(image);
        const auto found = MathMarkdown::formula(url ? url : "", formulas);
        if (!found) continue;
        cmark_node* math = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
        const std::string open = std::string("<span class=\"math ") +
                                 (found->display ? "display" : "inline") + "\">" +
                                 escaped(found->latex);
        cmark_node_set_on_enter(math, open.c_str());
        cmark_node_set_on_exit(math, "</span>");
        cmark_node_replace(image, math);
        cmark_node_free(image);
    }
    char* html = cmark_render_html(document.get(), kOptions,
                                   cmark_parser_get_syntax_extensions(parser.get()));
    std::string out(html ? html : "");
    free(html);
    return out;
}

}  // namespace app::MarkdownHtml
