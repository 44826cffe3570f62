// The pure text work of file previews: resolving a link from a pane to a
// file, taking TeX formulas out of Markdown, Org as Markdown, the Markdown
// page's HTML, and the line a page may paste at a prompt.
#include <gtest/gtest.h>

#include <string>

#include "app/core/preview/file_preview.h"
#include "app/core/preview/markdown_html.h"
#include "app/core/preview/math_markdown.h"
#include "app/core/preview/org_markdown.h"
#include "app/core/preview/prompt_text.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace preview_text_test {

TEST(FilePreviewResolve, LinksFromAPane) {
    const std::optional<std::string> cwd = "/work/src";
    const std::string home = "/home/ada";
    struct Case {
        const char* link;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///tmp/a.md", "/tmp/a.md"},
        {"file://localhost/tmp/x%20y.md", "/tmp/x y.md"},
        {"file://elsewhere/tmp/a.md", std::nullopt},
        {"https://example.org/a.md", std::nullopt},
        {"mailto:ada@example.org", std::nullopt},
        {"(notes.md),", "/work/src/notes.md"},
        {"`notes.md`", "/work/src/notes.md"},
        {"notes.md.", "/work/src/notes.md"},
        {"~/x.txt", "/home/ada/x.txt"},
        {"~x.txt", "/work/src/~x.txt"},
        {"src/a.rs:12:5", "/work/src/src/a.rs:12:5"},
        {"a.rs:12", std::nullopt},  // reads as a URL scheme
        {"a/../b.md", "/work/src/b.md"},
        {"./notes.md", "/work/src/notes.md"},
        {"../up.md", "/work/up.md"},
        {".bashrc", "/work/src/.bashrc"},
        {"/etc/../etc/hosts", "/etc/hosts"},
        {"  \n'' ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePreview::resolve(c.link, cwd, home), c.path) << c.link;
    EXPECT_EQ(FilePreview::resolve("notes.md", std::nullopt, home), std::nullopt);
}

// A link or word as compilers and grep print it, with a line, a column, a
// message or the matched line after the name, opens the file it names; a
// name that holds such a suffix itself is found as it is. What names no
// file, or a directory, opens nothing, and a URL is never a file.
TEST(FilePreviewLocate, ALineAfterTheNameOpensTheFile) {
    const config_test::TempFolder d;
    d.write("src/file3.c", "int x;\n");
    d.write("notes.md", "# notes\n");
    d.write("src/odd:7", "named with a colon\n");
    std::filesystem::create_directories(d.path() / "dir");
    const std::string cwd = d.path().string();
    const std::string file3 = (d.path() / "src/file3.c").string();
    const struct {
        std::string link;
        std::optional<std::string> path;
    } cases[] = {
        {"src/file3.c", file3},
        {"src/file3.c:12", file3},
        {"src/file3.c:12:5", file3},
        {"(src/file3.c:12),", file3},
        {file3 + ":40", file3},
        {"notes.md:3", (d.path() / "notes.md").string()},
        {"src/odd:7", (d.path() / "src/odd:7").string()},
        {"src/odd:7:2:", (d.path() / "src/odd:7").string()},
        // grep -Hn, grep -rn ., grep -H and compilers
        {"src/file3.c:11:int", file3},
        {"./src/file3.c:11:int", file3},
        {"src/file3.c:int", file3},
        {"src/file3.c:", file3},
        {"src/file3.c:11:5:", file3},
        {"src/file3.c:11:", file3},
        {"src/file3.c:1:2:3", file3},
        {"./src/../src/file3.c:11:5:", file3},
        {"src/missing.c:12", std::nullopt},
        {"src/missing.c:12:int", std::nullopt},
        {"src/file3.c:1234567890", file3},  // grep -H: the line holds that number
        {"dir:3", std::nullopt},
        {"dir:3:x", std::nullopt},
        {":3", std::nullopt},
        {"file://" + file3 + ":12", file3},
        {"https://example.org/src/file3.c:12", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FilePreview::locate(c.link, cwd, "/home/ada"), c.path) << c.link;
    // A relative link needs the pane's directory.
    EXPECT_EQ(FilePreview::locate("src/file3.c:12", std::nullopt, "/home/ada"), std::nullopt);
}

TEST(FilePreviewResolve, ExtensionsAndTheUnsupportedMessage) {
    EXPECT_EQ(FilePreview::extension("/a/Index.HTM"), "htm");
    EXPECT_EQ(FilePreview::extension("/a/Makefile"), "");
    EXPECT_EQ(FilePreview::extension("/a.d/.bashrc"), "");
    EXPECT_TRUE(FilePreview::isTextExtension(FilePreview::extension("/a/notes.LOG")));
    EXPECT_FALSE(FilePreview::isTextExtension("bin"));
    EXPECT_EQ(FilePreview::unsupportedMessage("/a/Makefile"),
              "No preview available for .file files yet.");
    EXPECT_EQ(FilePreview::unsupportedMessage("/a/x.BIN"),
              "No preview available for .bin files yet.");
}

TEST(MathMarkdown, FormulasBecomeLinksAndCodeStaysUntouched) {
    using MathMarkdown::extract;
    EXPECT_EQ(extract("Use `$x$` here"), (MathMarkdown::Extracted{"Use `$x$` here", {}}));
    EXPECT_EQ(extract("```\n$x$ and $$y$$"), (MathMarkdown::Extracted{"```\n$x$ and $$y$$", {}}));
    EXPECT_EQ(extract("$$a$$"),
              (MathMarkdown::Extracted{"\n\n![](orvane-math:display/0)\n\n", {"a"}}));
    EXPECT_EQ(extract("\\begin{align*} a &= b \\end{align}").formulas,
              std::vector<std::string>{"\\begin{aligned} a &= b \\end{aligned}"});
    EXPECT_EQ(extract("\\begin{equation}E=mc^2\\end{equation}").formulas,
              std::vector<std::string>{"E=mc^2"});
    EXPECT_EQ(extract("\\[ x \\]\nthen \\(y\\) and $z$."),
              (MathMarkdown::Extracted{
                  "\n\n![](orvane-math:display/0)\n\n\nthen ![](orvane-math:inline/1) and "
                  "![](orvane-math:inline/2).",
                  {"x", "y", "z"}}));
    for (const char* none : {"$ x$", "$x $", "a$x$", "\\$x$", "$x$5", "costs $5 and $10", "$x\\$"})
        EXPECT_TRUE(extract(none).formulas.empty()) << none;
    for (const char* one : {"$x$", "$a+b$", "($x$)", "$\\alpha$,"})
        EXPECT_EQ(extract(one).formulas.size(), 1u) << one;
    // Many openers without closers stay linear and change nothing.
    std::string hostile;
    for (int i = 0; i < 100000; ++i)
        hostile += "\\[ \\( \\begin{gather} $ `";
    EXPECT_TRUE(extract(hostile).formulas.empty());
}

TEST(MathMarkdown, LinksNameFormulasOfTheList) {
    const std::vector<std::string> list = {"a", "b", "c", "d", "e"};
    EXPECT_EQ(MathMarkdown::formula("orvane-math:display/1", list),
              (MathMarkdown::Formula{"b", true}));
    EXPECT_EQ(MathMarkdown::formula("orvane-math:inline/4", list),
              (MathMarkdown::Formula{"e", false}));
    for (const char* bad :
         {"orvane-math:display/7", "orvane-math:display/x", "orvane-math:display/-1",
          "orvane-math:display", "other:display/0", "orvane-math:a/b/0"})
        EXPECT_FALSE(MathMarkdown::formula(bad, list)) << bad;
}

TEST(OrgMarkdown, LinesAndInlineMarkup) {
    using OrgMarkdown::convert;
    struct Case {
        const char* org;
        const char* markdown;
    } cases[] = {
        {"*** Notes :work:", "### Notes :work:"},
        {"******** deep", "###### deep"},
        {"*bold* and /it/ and =v= and ~c~ and +s+", "**bold** and *it* and `v` and `c` and ~~s~~"},
        {"a*b*c", "a*b*c"},
        {"(/x/)", "(*x*)"},
        {"  * item", "  * item"},
        {"[[file:notes.org][Notes]]", "[Notes](<notes.org>)"},
        {"[[notes.org]]", "[notes.org](<notes.org>)"},
        {"#+BEGIN_SRC sh :results output\necho *x*\n#+END_EXAMPLE\nafter",
         "```sh\necho *x*\n```\nafter"},
        {":PROPERTIES:\n:ID: 1\n:END:\nshown", "shown"},
        {":END:\nhidden\n:end:\nshown", "shown"},
        {"#+begin_quote\ntext\n\n* Head\n| a |\n#+end_quote", "> text\n> \n# Head\n| a |"},
        {"|---+---|", "|---|---|"},
        {"#+TITLE: My Doc\n#+AUTHOR: X\n# comment\n#\nbody", "# My Doc\nbody"},
        {"  + nested", "  - nested"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.org), c.markdown) << c.org;
}

TEST(MarkdownHtml, TablesCodeAndFormulasButNoRawHtml) {
    const auto doc = MathMarkdown::extract(
        "| a | b |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint x;\n```\n\n<script>alert(1)</script>\n\n"
        "[x](javascript:alert(1)) $a<b$\n");
    const std::string html = MarkdownHtml::render(doc.markdown, doc.formulas);
    EXPECT_NE(html.find("<table>"), std::string::npos);
    EXPECT_NE(html.find("<pre lang=\"cpp\"><code>int x;"), std::string::npos) << html;
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("javascript:"), std::string::npos) << html;
    EXPECT_NE(html.find("<span class=\"math inline\">a&lt;b</span>"), std::string::npos) << html;

    // Formulas in table cells, alone or beside text, keep their place; the
    // description of an image shows no element.
    const auto table = MathMarkdown::extract("| $y$ | x $z^2$ **$w$** |\n|---|---|\n| $$q$$ | ![$k$](p.png) |\n");
    const std::string cells = MarkdownHtml::render(table.markdown, table.formulas);
    for (const char* cell : {"<th><span class=\"math inline\">y</span></th>",
                             "<th>x <span class=\"math inline\">z^2</span> <strong><span class=\"math inline\">w</span></strong></th>",
                             "<td><span class=\"math display\">q</span></td>\n<td><img src=\"p.png\" alt=\"\" /></td>"})
        EXPECT_NE(cells.find(cell), std::string::npos) << cell << "\n" << cells;
    EXPECT_EQ(cells.find('\xFF'), std::string::npos) << cells;
}

// A display formula stays a paragraph of its own, except in a table row,
// whose cells it would split into a broken row, a stray formula and a
// paragraph: there it stays in its cell.
TEST(MarkdownHtml, DisplayFormulasInTableRowsStayInTheirCells) {
    struct Case {
        const char* markdown;
        const char* html;
    };
    const Case cases[] = {
        {"| kind | formula | note |\n|---|---|---|\n| display | $$\\sum_{i=1}^n i$$ | block |\n",
         "<tr>\n<td>display</td>\n<td><span class=\"math display\">\\sum_{i=1}^n i</span></td>\n"
         "<td>block</td>\n</tr>"},
        {"a | b\n--|--\n\\[x\\] | \\begin{align}y\\end{align}\n",
         "<tr>\n<td><span class=\"math display\">x</span></td>\n<td><span class=\"math display\">"
         "\\begin{aligned}y\\end{aligned}</span></td>\n</tr>"},
        {"| $$a$$ | b |\n|---|---|\n| c | d |\n",
         "<th><span class=\"math display\">a</span></th>\n<th>b</th>"},
        // Outside a table a display formula still ends the paragraph.
        {"Sum: $$n$$ done\n", "<p>Sum:</p>\n<p><span class=\"math display\">n</span></p>\n<p>done</p>"},
    };
    for (const Case& c : cases) {
        const auto doc = MathMarkdown::extract(c.markdown);
        const std::string html = MarkdownHtml::render(doc.markdown, doc.formulas);
        EXPECT_NE(html.find(c.html), std::string::npos) << c.markdown << "\n" << html;
    }
}

// Where the tree could take no formula node: a table cell (the formula was
// left a broken image) and an image whose description holds a formula and
// whose address names one (the page crashed).
TEST(MarkdownHtml, FormulasInTableCellsAndImageDescriptions) {
    struct Case {
        const char* markdown;
        const char* html;
    };
    const Case cases[] = {
        {"$x$ | a\n--- | ---\n$y<1$ | b\n",
         "<th><span class=\"math inline\">x</span></th>"},
        {"$x$ | a\n--- | ---\n$y<1$ | b\n",
         "<td><span class=\"math inline\">y&lt;1</span></td>"},
        {"![$x$](orvane-math:inline/0 \"t\") $$z$$", "<span class=\"math inline\">x</span>"},
        {"![$x$](orvane-math:inline/0 \"t\") $$z$$", "<span class=\"math display\">z</span>"},
        {"![cat](cat.png) ![](orvane-math:inline/9)", "<img src=\"cat.png\" alt=\"cat\" />"},
    };
    for (const Case& c : cases) {
        const auto doc = MathMarkdown::extract(c.markdown);
        const std::string html = MarkdownHtml::render(doc.markdown, doc.formulas);
        EXPECT_NE(html.find(c.html), std::string::npos) << c.markdown << "\n" << html;
        // A link to a formula the list has is never left as an image.
        for (std::size_t i = 0; i < doc.formulas.size(); ++i)
            EXPECT_EQ(html.find("src=\"orvane-math:inline/" + std::to_string(i)), std::string::npos) << html;
    }
}

TEST(PromptText, OneLineThatNeverPressesReturn) {
    EXPECT_EQ(promptText("ls -la\n"), "ls -la");
    EXPECT_EQ(promptText("a\t\tb"), "a b");
    EXPECT_EQ(promptText("  x \x1b[31m\r\n y\u200b"), "x [31m y");
    EXPECT_EQ(promptText(" \t\n "), std::nullopt);
    EXPECT_EQ(promptText(std::string(2000, 'z'))->size(), 500u);
    // Cut after 500 user-perceived characters, never inside one.
    std::string flags;
    for (int i = 0; i < 600; ++i)
        flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // a flag: two scalars
    EXPECT_EQ(promptText(flags)->size(), 500u * 8);
}

}  // namespace preview_text_test
}  // namespace app
