/*
 * Scans Markdown once from left to right, swaps each formula for a numbered image link, and later
 * turns such a link back into its formula. The extracting loop stops at the three bytes that can
 * open something and asks the scanner for a match there; code is copied as it is, a formula goes
 * into the list, and the loop resumes behind the match. The scanner and the table-row check keep
 * remembered searches and line positions that stay cheap and right only while the positions asked
 * for grow. A link's number is the formula's place in the list, so both must be kept together.
 */
#include "app/core/preview/math_markdown.h"

#include <array>
#include <charconv>

#include "app/core/preview/unicode_classes.h"

namespace app::MathMarkdown {

namespace {

namespace uc = unicode_classes;
constexpr auto npos = std::string_view::npos;

// Finds a closing delimiter; remembers the last answer, so that many
// openers without a closer cost one pass, not one pass each.
class Finder {
  public:
    explicit Finder(std::string_view needle) : needle_(needle) {}
    std::size_t find(std::string_view text, std::size_t from) {
        // A search from 10 that hit at 40 also answers one from 25, while one from 41 has to
        // search again; "not found" holds for every later start. This needs the same text on each
        // call, as both users here pass it.
        if (searched_ && from >= from_ && (found_ == npos || from <= found_)) return found_;
        searched_ = true;
        from_ = from;
        found_ = from > text.size() ? npos : text.find(needle_, from);
        return found_;
    }

  private:
    std::string_view needle_;
    bool searched_ = false;
    std::size_t from_ = 0, found_ = npos;
};

// A recognised stretch of text. The end is a position in the whole text, one past the closing
// delimiter, and the formula is the untrimmed content between the delimiters.
struct Match {
    std::size_t end = 0;
    bool code = false;
    std::string formula;  // for a formula
    bool display = false;
};

// The position in this list also selects the end tags and their finders in Scanner, so all of
// these must keep the same order.
constexpr std::array<std::string_view, 3> kEnvironments = {"equation", "align", "gather"};

class Scanner {
  public:
    explicit Scanner(std::string_view text) : t_(text) {}

    // Needs p inside the text. A "$$" that finds no closer falls through to inlineDollars, which
    // refuses it because its content would start with "$".
    std::optional<Match> at(std::size_t p) {
        const char c = t_[p];
        if (c == '`') return code(p);
        if (c == '$') {
            if (auto m = doubleDollars(p)) return m;
            return inlineDollars(p);
        }
        if (c == '\\' && p + 1 < t_.size()) {
            const char n = t_[p + 1];
            if (n == '[') return between(p, bracketsClose_, 2, true);
            if (n == 'b') return environment(p);
            if (n == '(') return between(p, parensClose_, 2, false);
        }
        return std::nullopt;
    }

  private:
    bool startsWith(std::size_t p, std::string_view s) const { return t_.substr(p, s.size()) == s; }

    std::optional<Match> code(std::size_t p) {
        if (startsWith(p, "```")) {
            const std::size_t close = fenceClose_.find(t_, p + 3);
            return Match{close == npos ? t_.size() : close + 3, true, {}, false};
        }
        // The closing backtick must be on the same line. An empty pair matches too, as a span of
        // two bytes.
        for (std::size_t i = p + 1; i < t_.size(); ++i) {
            if (t_[i] == '\n') return std::nullopt;
            if (t_[i] == '`') return Match{i + 1, true, {}, false};
        }
        return std::nullopt;
    }

    std::optional<Match> doubleDollars(std::size_t p) {
        if (!startsWith(p, "$$")) return std::nullopt;
        // Searching from p + 3 demands at least one byte of content. In "$$x$$" at 0 the closer is
        // found at 3, the content is the byte at 2 and the end is 5.
        const std::size_t close = dollarsClose_.find(t_, p + 3);
        if (close == npos) return std::nullopt;
        return Match{close + 2, false, std::string(t_.substr(p + 2, close - p - 2)), true};
    }

    // "\[" … "\]" and "\(" … "\)": at least one character between.
    std::optional<Match> between(std::size_t p, Finder& closer, std::size_t open, bool display) {
        const std::size_t close = closer.find(t_, p + open + 1);
        if (close == npos) return std::nullopt;
        return Match{close + 2, false, std::string(t_.substr(p + open, close - p - open)), display};
    }

    std::optional<Match> environment(std::size_t p) {
        if (!startsWith(p, "\\begin{")) return std::nullopt;
        std::size_t q = p + 7;
        for (std::size_t e = 0; e < kEnvironments.size(); ++e) {
            const std::string_view env = kEnvironments[e];
            if (!startsWith(q, env)) continue;
            std::size_t r = q + env.size();
            if (r < t_.size() && t_[r] == '*') ++r;
            // Refuses longer names such as "alignat". No listed name is the start of another, so
            // trying the rest would be pointless.
            if (r >= t_.size() || t_[r] != '}') return std::nullopt;
            const std::size_t body = r + 1;
            const std::size_t plain = plainEnd_[e].find(t_, body + 1),
                              starred = starEnd_[e].find(t_, body + 1);
            // Either form of the end tag closes the environment, whichever comes first. npos is
            // the largest value, so a missing one loses to any hit.
            const std::size_t close = std::min(plain, starred);
            if (close == npos) return std::nullopt;
            // For "\begin{align}x\end{align}" at 0 the body starts at 13, the close is at 14 and
            // the tag has 11 bytes, so the end is 25.
            const std::size_t end =
                close + (close == plain ? endTags_[e].size() : starTags_[e].size());
            std::string formula(t_.substr(body, close - body));
            // The alignment marks and line breaks of align and gather need an environment around
            // them once their own tags are cut off.
            if (env != "equation") formula = "\\begin{aligned}" + formula + "\\end{aligned}";
            return Match{end, false, std::move(formula), true};
        }
        return std::nullopt;
    }

    std::optional<Match> inlineDollars(std::size_t p) {
        // These tests keep prices and shell text from becoming formulas: "$5 and $6" fails because
        // a space precedes the second "$", and "$5-$6" because a digit follows it.
        const int before = uc::scalarBefore(t_, p);
        if (before == '\\' || before == '$' || uc::isWord(before)) return std::nullopt;
        const std::size_t start = p + 1;
        if (start >= t_.size()) return std::nullopt;
        const int first = uc::scalarAt(t_, start);
        if (first == '$' || uc::isSpace(first)) return std::nullopt;
        std::size_t close = start;
        while (close < t_.size() && t_[close] != '$' && t_[close] != '\n')
            ++close;
        if (close >= t_.size() || t_[close] != '$') return std::nullopt;
        std::size_t firstLength = 0;
        uc::scalarAt(t_, start, &firstLength);
        // With a single character between the dollars, first and last are the same one, already
        // tested for white space above.
        if (close - start > firstLength) {
            const int last = uc::scalarBefore(t_, close);
            if (last == '\\' || uc::isSpace(last)) return std::nullopt;
        }
        const int after = uc::scalarAt(t_, close + 1);
        if (after == '$' || uc::isDigit(after)) return std::nullopt;
        return Match{close + 1, false, std::string(t_.substr(start, close - start)), false};
    }

    std::string_view t_;
    Finder fenceClose_{"```"}, dollarsClose_{"$$"}, bracketsClose_{"\\]"}, parensClose_{"\\)"};
    // The tags must stay declared before the finders below: members are initialised in declaration
    // order, and the finders are built from these.
    std::array<std::string_view, 3> endTags_ = {"\\end{equation}", "\\end{align}", "\\end{gather}"};
    std::array<std::string_view, 3> starTags_ = {"\\end{equation*}", "\\end{align*}",
                                                 "\\end{gather*}"};
    std::array<Finder, 3> plainEnd_ = {Finder(endTags_[0]), Finder(endTags_[1]),
                                       Finder(endTags_[2])};
    std::array<Finder, 3> starEnd_ = {Finder(starTags_[0]), Finder(starTags_[1]),
                                      Finder(starTags_[2])};
};

// Whether a formula sits in a line that holds a "|" besides it: a table
// row, whose cells a display formula's blank lines would split. Positions
// asked for only grow, so the whole text is looked at once.
class TableRows {
  public:
    explicit TableRows(std::string_view text) : t_(text) {}
    bool holds(std::size_t start, std::size_t end) {
        // Catches up from the last call to this formula's start, keeping the start of the current
        // line and the latest "|". A "|" at or after that line start stands on the formula's own
        // line.
        for (; seen_ < start; ++seen_) {
            if (t_[seen_] == '\n') lineStart_ = seen_ + 1;
            if (t_[seen_] == '|') lastPipe_ = seen_;
        }
        if (lastPipe_ != npos && lastPipe_ >= lineStart_) return true;
        // Looks behind the formula for a "|" before the next line break. On the last line newline
        // is npos, so any later "|" counts.
        const std::size_t pipe = pipes_.find(t_, end), newline = newlines_.find(t_, end);
        return pipe != npos && pipe < newline;
    }

  private:
    std::string_view t_;
    std::size_t seen_ = 0, lineStart_ = 0, lastPipe_ = npos;
    Finder pipes_{"|"}, newlines_{"\n"};
};

}  // namespace

// "a $x$ b" becomes "a ![](orvane-math:inline/0) b" with "x" as formula 0. The cursor marks the
// first byte not yet copied, p the byte looked at.
Extracted extract(std::string_view text) {
    Extracted out;
    Scanner scanner(text);
    TableRows rows(text);
    std::size_t cursor = 0, p = 0;
    while (p < text.size()) {
        const char c = text[p];
        // All three openers are ASCII, which never occurs inside a multi-byte UTF-8 character, so
        // stepping by bytes cannot match in the middle of one.
        if (c != '`' && c != '$' && c != '\\') {
            ++p;
            continue;
        }
        auto match = scanner.at(p);
        if (!match) {
            ++p;
            continue;
        }
        out.markdown.append(text, cursor, p - cursor);
        if (match->code) {
            out.markdown.append(text, p, match->end - p);
        } else {
            // The link must be built before the formula is added: the list's size is then the
            // index the formula will get.
            const std::string link =
                "![](orvane-math:" + std::string(match->display ? "display" : "inline") + "/" +
                std::to_string(out.formulas.size()) + ")";
            out.formulas.emplace_back(unicode_classes::trimmed(match->formula));
            const bool ownParagraph = match->display && !rows.holds(p, match->end);
            out.markdown += ownParagraph ? "\n\n" + link + "\n\n" : link;
        }
        // A match covers at least two bytes, so the loop always advances, and nothing inside a
        // match is scanned again.
        cursor = p = match->end;
    }
    out.markdown.append(text, cursor, npos);
    return out;
}

std::optional<Formula> formula(std::string_view url, const std::vector<std::string>& formulas) {
    constexpr std::string_view kScheme = "orvane-math:";
    if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    std::vector<std::string_view> pieces;
    // Splits at "/" and drops empty pieces, so doubled or trailing slashes do no harm. Exactly two
    // pieces must remain.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (pieces.size() != 2 || pieces[1].empty()) return std::nullopt;
    std::size_t index = 0;
    const auto* begin = pieces[1].data();
    const auto* end = begin + pieces[1].size();
    if (*begin < '0' || *begin > '9') return std::nullopt;
    auto [ptr, ec] = std::from_chars(begin, end, index);
    // The whole piece must be a number: "12x" stops at the "x" and is refused, as are a number too
    // large for the type and an index past the list.
    if (ec != std::errc() || ptr != end || index >= formulas.size()) return std::nullopt;
    // Any first piece other than "display" counts as inline.
    return Formula{formulas[index], pieces[0] == "display"};
}

}  // namespace app::MathMarkdown
