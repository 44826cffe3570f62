/*
 * Rewrites Org text as Markdown, line by line, for the Markdown preview to render. Each line is
 * classified by its trimmed, lower-cased form, under three flags that remember an open code block,
 * drawer or quote; the first matching case wins, so the order of the cases matters. Headings,
 * table cells and ordinary text then pass through the inline rewriting, a fixed chain of passes,
 * each working on the result of the one before. Code lines skip it, and drawers, comments and
 * unknown keywords leave no output line.
 */
#include "app/core/preview/org_markdown.h"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

#include "app/core/preview/unicode_classes.h"

namespace app::OrgMarkdown {

namespace {

namespace uc = unicode_classes;
constexpr auto npos = std::string_view::npos;

bool opensEmphasis(int c) {
    return uc::isSpace(c) || c == '(' || c == '"' || c == '\'' || c == '{' || c == '-';
}

// The test against 128 keeps the cast to char from turning a larger code point into an ASCII
// character that happens to be listed.
bool closesEmphasis(int c) {
    if (c < 0) return false;
    static constexpr std::string_view kAfter = ".,:;!?'\")}]-";
    return uc::isSpace(c) || (c < 128 && kAfter.find(char(c)) != npos);
}

// One marker's pass: marker, content that starts and ends with neither
// white space nor the marker and holds no marker, marker; only after the
// start of the line or an opening character, only before its end or a
// closing one.
std::string emphasis(std::string_view line, char marker, std::string_view open,
                     std::string_view close) {
    std::string out;
    out.reserve(line.size() + 8);
    std::size_t cursor = 0;
    // "/usr/bin" stays as it is: the "/" at 0 finds the next at 4, but "b" follows that one, and
    // the "/" at 4 cannot open after "r". In "/a/ b" the pair at 0 and 2 matches and only the
    // content between is kept.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != marker) continue;
        if (i > 0 && !opensEmphasis(uc::scalarBefore(line, i))) continue;
        const std::size_t start = i + 1;
        const int first = uc::scalarAt(line, start);
        if (first < 0 || first == marker || uc::isSpace(first) || first == '\n') continue;
        const std::size_t end = line.find(marker, start);
        if (end == npos) break;  // no later marker closes anything either
        if (line.substr(start, end - start).find('\n') != npos) continue;
        std::size_t firstLength = 0;
        uc::scalarAt(line, start, &firstLength);
        // Content of one character is both first and last, and its white space was already tested.
        if (end - start > firstLength && uc::isSpace(uc::scalarBefore(line, end))) continue;
        if (end + 1 < line.size() && !closesEmphasis(uc::scalarAt(line, end + 1))) continue;
        out.append(line, cursor, i - cursor);
        out += open;
        out.append(line, start, end - start);
        out += close;
        cursor = end + 1;
        // The loop's increment then steps past the closing marker, which therefore cannot open
        // another pair.
        i = end;
    }
    out.append(line, cursor, npos);
    return out;
}

// "[[" target "]" "[" label "]]" (labelled) or "[[" target "]]" (bare);
// a leading "file:" is dropped when a target remains.
std::string links(std::string_view line, bool labelled) {
    std::string out;
    std::size_t cursor = 0;
    std::size_t i = 0;
    // "[[file:a.org][A]]" becomes "[A](<a.org>)" in the labelled pass and "[[a.org]]" becomes
    // "[a.org](<a.org>)" in the bare one. The angle brackets let an address hold spaces.
    while ((i = line.find("[[", i)) != npos) {
        const std::size_t targetStart = i + 2;
        const std::size_t targetEnd = line.find(']', targetStart);
        // Without a "]" from here on, no later "[[" can be closed either.
        if (targetEnd == npos) break;
        if (targetEnd == targetStart) {
            ++i;
            continue;
        }
        std::size_t end = npos;
        std::string_view label;
        if (labelled) {
            if (line.substr(targetEnd, 2) == "][") {
                const std::size_t labelStart = targetEnd + 2;
                const std::size_t labelEnd = line.find(']', labelStart);
                if (labelEnd != npos && labelEnd > labelStart && line.substr(labelEnd, 2) == "]]") {
                    label = line.substr(labelStart, labelEnd - labelStart);
                    end = labelEnd + 2;
                }
            }
        } else if (line.substr(targetEnd, 2) == "]]") {
            end = targetEnd + 2;
        }
        // Not the form this pass handles. Moving on by one byte, not two, lets a "[[" that
        // overlaps this one be tried.
        if (end == npos) {
            ++i;
            continue;
        }
        std::string_view target = line.substr(targetStart, targetEnd - targetStart);
        if (target.substr(0, 5) == "file:" && target.size() > 5) target.remove_prefix(5);
        out.append(line, cursor, i - cursor);
        out += '[';
        out += labelled ? label : target;
        out += "](<";
        out += target;
        out += ">)";
        cursor = i = end;
    }
    out.append(line, cursor, npos);
    return out;
}

// Spaces, tabs and the other space separators; not line breaks.
std::string_view trimBlanks(std::string_view s) {
    // Works in whole characters: n is the byte length of the one just read, so a wide space of
    // three bytes is removed entirely. A negative value ends the trimming.
    std::size_t n = 0;
    while (!s.empty()) {
        const int c = uc::scalarAt(s, 0, &n);
        if (c < 0 || !u_isblank(c)) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        const int c = uc::scalarBefore(s, s.size(), &n);
        if (c < 0 || !u_isblank(c)) break;
        s.remove_suffix(n);
    }
    return s;
}

// For comparing keywords only; text that is shown comes from the line itself. The length does not
// change, so offsets found here also fit the trimmed line. The unsigned parameter matters because
// tolower is undefined for negative values other than EOF.
std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// ":PROPERTIES:", ":LOGBOOK:", ":END:": letters and underscores between colons.
bool isDrawerLine(std::string_view s) {
    // The shortest name has one letter, so "::" is no drawer.
    if (s.size() < 3 || s.front() != ':' || s.back() != ':') return false;
    return std::all_of(s.begin() + 1, s.end() - 1, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    });
}

}  // namespace

// The order matters because passes create characters that others look for: "/" writes "*", so it
// must follow the "*" pass, or italics would become bold; "+" writes "~~", so it must follow the
// "~" pass. "*b* /i/" becomes "**b** *i*". Each pass builds a new string before s is replaced, so
// the view it reads stays valid.
std::string inlineMarkup(std::string_view line) {
    std::string s = emphasis(line, '=', "`", "`");
    s = emphasis(s, '~', "`", "`");
    s = emphasis(s, '*', "**", "**");
    s = emphasis(s, '/', "*", "*");
    s = emphasis(s, '+', "~~", "~~");
    s = links(s, true);
    return links(s, false);
}

std::string convert(std::string_view org) {
    std::vector<std::string> out;
    bool inBlock = false, inDrawer = false, inQuote = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t newline = org.find('\n', start);
        const std::string_view line = org.substr(start, newline == npos ? npos : newline - start);
        const std::string_view trimmed = trimBlanks(line);
        const std::string lower = lowered(trimmed);
        // Tested first, so that code lines looking like headings, keywords or drawers are copied
        // unchanged, indentation included. Either end keyword closes either kind of block.
        if (inBlock) {
            if (startsWith(lower, "#+end_src") || startsWith(lower, "#+end_example")) {
                out.emplace_back("```");
                inBlock = false;
            } else {
                out.emplace_back(line);
            }
        } else if (inDrawer) {
            // Drops everything up to and including the ":end:" line, in any case.
            if (lower == ":end:") inDrawer = false;
        } else if (startsWith(lower, "#+begin_src") || startsWith(lower, "#+begin_example")) {
            std::string fence = "```";
            if (startsWith(lower, "#+begin_src")) {
                // The second word names the language, as written.
                std::size_t word = 0, i = 0;
                // "#+BEGIN_SRC C :tangle no" gives "```C". Words are split at spaces only, and the
                // count rises only for non-empty ones.
                while (i < trimmed.size()) {
                    while (i < trimmed.size() && trimmed[i] == ' ')
                        ++i;
                    const std::size_t wordStart = i;
                    while (i < trimmed.size() && trimmed[i] != ' ')
                        ++i;
                    if (i > wordStart && ++word == 2) {
                        fence.append(trimmed, wordStart, i - wordStart);
                        break;
                    }
                }
            }
            out.push_back(std::move(fence));
            inBlock = true;
        } else if (startsWith(lower, "#+begin_quote")) {
            inQuote = true;
        } else if (startsWith(lower, "#+end_quote")) {
            inQuote = false;
        } else if (startsWith(lower, "#+title:")) {
            // 8 is the length of "#+title:", which the test above has already found. This case
            // must stay before the one for "#+", which would drop the title.
            std::string_view title = trimmed.substr(8);
            while (!title.empty() && (title.front() == ' ' || title.front() == '\t'))
                title.remove_prefix(1);
            while (!title.empty() && (title.back() == ' ' || title.back() == '\t'))
                title.remove_suffix(1);
            out.push_back("# " + inlineMarkup(title));
        } else if (startsWith(trimmed, "#+") || trimmed == "#" || startsWith(trimmed, "# ")) {
            // keyword and comment lines are not shown
        } else if (isDrawerLine(trimmed)) {
            // The opening line itself is dropped as well.
            inDrawer = true;
        } else if (std::size_t stars = line.find_first_not_of('*');
                   stars > 0 && stars != npos && line[stars] == ' ') {
            // Stars count only from the first column, so the untrimmed line is used: "** Plan"
            // becomes "## Plan", while an indented "* item" stays a list item and "*bold*" has no
            // space after its star. Markdown has six heading levels, so deeper ones share the
            // sixth.
            out.push_back(std::string(std::min<std::size_t>(stars, 6), '#') + " " +
                          inlineMarkup(line.substr(stars + 1)));
        } else if (startsWith(trimmed, "|")) {
            if (startsWith(trimmed, "|-")) {
                std::string row(trimmed);
                // Org joins the columns of a rule with "+", Markdown needs "|": "|---+---|"
                // becomes "|---|---|".
                std::replace(row.begin(), row.end(), '+', '|');
                out.push_back(std::move(row));
            } else {
                out.push_back(inlineMarkup(trimmed));
            }
        } else {
            std::string text(line);
            // A "+ " bullet after any indentation becomes "- ".
            std::size_t indent = 0, n = 0;
            while (indent < text.size() && uc::isSpace(uc::scalarAt(text, indent, &n)))
                indent += n;
            // The indent is at most the text's length, so compare cannot throw, even for an empty
            // line.
            if (text.compare(indent, 2, "+ ") == 0) text[indent] = '-';
            std::string rewritten = inlineMarkup(text);
            out.push_back(inQuote ? "> " + rewritten : std::move(rewritten));
        }
        // The end is tested after the line is handled, so an empty last line counts: "a\n" gives
        // "a" and "", which the join below turns back into "a\n".
        if (newline == npos) break;
        start = newline + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i) joined += '\n';
        joined += out[i];
    }
    return joined;
}

}  // namespace app::OrgMarkdown
