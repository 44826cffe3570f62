// Find-in-terminal: matches on logical lines that span wrapped rows, plain
// and regular-expression modes, stepping through matches with wrap-around,
// and the row-text cache with its age limit.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/search/search_service.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

struct Hit {
    int col;
    int row;
    int size;
    friend bool operator==(const Hit&, const Hit&) = default;
};

std::optional<Hit> hit(const std::optional<SearchResult>& result) {
    if (!result) return std::nullopt;
    return Hit{result->col, result->row, result->size};
}

std::ostream& operator<<(std::ostream& out, const std::optional<Hit>& h) {
    if (!h) return out << "no match";
    return out << "col " << h->col << " row " << h->row << " size " << h->size;
}

// Rows fed with CR LF between them, on a terminal of the given width.
struct SearchFixture {
    TerminalFixture fixture;
    SearchService service;

    explicit SearchFixture(int cols = 10, int rows = 5)
        : fixture(sized(cols, rows)), service(fixture.t()) {}

    SearchFixture& lines(const std::vector<std::string>& rows) {
        std::string bytes;
        for (std::size_t i = 0; i < rows.size(); ++i)
            bytes += (i ? "\r\n" : "") + rows[i];
        fixture.feed(bytes);
        return *this;
    }
};

constexpr SearchOptions kPlain{};
constexpr SearchOptions kCaseSensitive{true, false, false};
constexpr SearchOptions kRegex{false, true, false};
constexpr SearchOptions kWholeWord{false, false, true};

TEST(SearchTest, MatchAcrossAWrappedRowStartsOnTheFirstRowAndRunsIntoTheNext) {
    SearchFixture s;
    s.fixture.feed("xxxxxxxhello");  // "xxxxxxxhel" wraps to "lo"
    const auto result = s.service.findNext("hello", kPlain);
    EXPECT_EQ(hit(result), (Hit{7, 0, 5}));
    ASSERT_TRUE(s.service.lastSelection);
    EXPECT_EQ(s.service.lastSelection->start, (Position{7, 0}));
    EXPECT_EQ(s.service.lastSelection->end, (Position{2, 1}));

    // Searching from the continuation row still sees the whole logical line.
    EXPECT_EQ(hit(s.service.findNext("lo", kPlain)), (Hit{0, 1, 2}));
    // Backwards from there, the match on the first row is found.
    EXPECT_EQ(hit(s.service.findPrevious("hel", kPlain)), (Hit{7, 0, 3}));
}

TEST(SearchTest, WideCharacterMovedToTheNextRowLeavesNoBlankInTheText) {
    SearchFixture s(5, 5);
    s.fixture.feed("abcd\xe6\xbc\xa2x");  // the wide character does not fit column 4
    // "d" and the wide character are adjacent in the text; the match covers
    // the blank it left and both of its halves.
    EXPECT_EQ(hit(s.service.findNext("d\xe6\xbc\xa2", kPlain)), (Hit{3, 0, 4}));
    EXPECT_EQ(hit(s.service.findNext("\xe6\xbc\xa2x", kPlain)), (Hit{0, 1, 3}));
}

TEST(SearchTest, WideCharacterInTheLastColumnStaysBeforeAWrappedWideCharacter) {
    SearchFixture s(5, 5);
    s.fixture.feed("abc\xe6\xbc\xa2\xe5\xad\x97");  // 漢 in columns 3-4, 字 wraps
    EXPECT_EQ(hit(s.service.findNext("c\xe6\xbc\xa2\xe5\xad\x97", kPlain)), (Hit{2, 0, 5}));
}

struct LineCase {
    const char* name;
    std::string line;
    std::string term;
    SearchOptions options;
    std::optional<Hit> expected;
    std::string matchedTerm = "";  // the result's term when it is not the term
};

TEST(SearchTest, SingleLineCases) {
    const std::vector<LineCase> cases = {
        {"case-insensitive by default", "say Hello", "hello", kPlain, Hit{4, 0, 5}},
        {"case-sensitive misses", "say Hello", "hello", kCaseSensitive, std::nullopt},
        {"case-sensitive finds", "say Hello", "Hello", kCaseSensitive, Hit{4, 0, 5}},
        {"precomposed text, decomposed term", "caf\xc3\xa9!", "cafe\xcc\x81", kPlain,
         Hit{0, 0, 4}},
        {"decomposed text, precomposed term", "xcafe\xcc\x81", "caf\xc3\xa9", kPlain,
         Hit{1, 0, 4}},
        {"case folded and canonical", "CAF\xc3\x89", "cafe\xcc\x81", kPlain, Hit{0, 0, 4}},
        {"accent is not ignored", "cafe", "caf\xc3\xa9", kPlain, std::nullopt},
        {"a letter does not match inside a composed one", "caf\xc3\xa9", "cafe", kPlain,
         std::nullopt},
        {"after a wide character", "\xe6\xbc\xa2\xe5\xad\x97" "ab", "ab", kPlain,
         Hit{4, 0, 2}},
        {"whole word between separators", "a-cat", "cat", kWholeWord, Hit{2, 0, 3}},
        {"underscore is a word character", "a_cat", "cat", kWholeWord, std::nullopt},
        {"only the first occurrence is tested", "concatenate cat", "cat", kWholeWord,
         std::nullopt},
        {"regex matched text becomes the term", "id=42;", "[0-9]+", kRegex, Hit{3, 0, 2}, "42"},
        {"regex is case-insensitive", "ERROR here", "err(or)?", kRegex, Hit{0, 0, 5}, "ERROR"},
        {"empty first regex match finds nothing", "abx", "x*", kRegex, std::nullopt},
        {"invalid regex finds nothing", "a(b", "(", kRegex, std::nullopt},
    };
    for (const LineCase& c : cases) {
        SearchFixture s(20, 3);
        s.lines({c.line});
        const auto result = s.service.findNext(c.term, c.options);
        EXPECT_EQ(hit(result), c.expected) << c.name;
        if (result) {
            EXPECT_EQ(result->term, c.matchedTerm.empty() ? c.term : c.matchedTerm) << c.name;
        }
    }
}

TEST(SearchTest, NeverWrittenCellsMatchSpaces) {
    SearchFixture s(20, 3);
    s.fixture.feed("a\x1b[3Cb");  // columns 1-3 never written
    EXPECT_EQ(hit(s.service.findNext("a   b", kPlain)), (Hit{0, 0, 5}));
}

TEST(SearchTest, NextAndPreviousWalkAllMatchesAndWrapAround) {
    SearchFixture s;
    s.lines({"foo", "bar", "xfoo", "", "foo"});
    std::vector<std::optional<Hit>> next;
    for (int i = 0; i < 4; ++i)
        next.push_back(hit(s.service.findNext("foo", kPlain)));
    EXPECT_EQ(next, (std::vector<std::optional<Hit>>{Hit{0, 0, 3}, Hit{1, 2, 3}, Hit{0, 4, 3},
                                                     Hit{0, 0, 3}}));
    std::vector<std::optional<Hit>> previous;
    for (int i = 0; i < 4; ++i)
        previous.push_back(hit(s.service.findPrevious("foo", kPlain)));
    EXPECT_EQ(previous, (std::vector<std::optional<Hit>>{Hit{0, 4, 3}, Hit{1, 2, 3},
                                                         Hit{0, 0, 3}, Hit{0, 4, 3}}));
}

TEST(SearchTest, SingleMatchIsFoundAgainAndALongerTermKeepsTheMatch) {
    SearchFixture s;
    s.lines({"", "needle"});
    EXPECT_EQ(hit(s.service.findNext("need", kPlain)), (Hit{0, 1, 4}));
    // One more character: the match stays where it is and grows.
    EXPECT_EQ(hit(s.service.findNext("needl", kPlain)), (Hit{0, 1, 5}));
    EXPECT_EQ(hit(s.service.findNext("needl", kPlain)), (Hit{0, 1, 5}));
    EXPECT_EQ(hit(s.service.findPrevious("needl", kPlain)), (Hit{0, 1, 5}));
}

TEST(SearchTest, EmptyTermForgetsTheSearchAndMissesClearTheSelection) {
    SearchFixture s;
    s.lines({"abc"});
    ASSERT_TRUE(s.service.findNext("abc", kPlain));
    EXPECT_FALSE(s.service.findNext("", kPlain));
    EXPECT_FALSE(s.service.lastSelection);
    EXPECT_FALSE(s.service.state().cachedSearchTerm);
    EXPECT_FALSE(s.service.state().lastSearchOptions);

    ASSERT_TRUE(s.service.findNext("abc", kPlain));
    EXPECT_FALSE(s.service.findNext("zzz", kPlain));
    EXPECT_FALSE(s.service.lastSelection);
    EXPECT_EQ(s.service.state().cachedSearchTerm, "zzz");
}

TEST(SearchTest, FindAllStopsAtTheLimitWithoutWrapping) {
    SearchFixture s(10, 6);
    s.lines({"ab ab", "x", "ab", "ab ab"});
    const auto all = s.service.findAll("ab", kPlain, 3);
    std::vector<Hit> hits;
    for (const auto& r : all)
        hits.push_back(*hit(r));
    EXPECT_EQ(hits, (std::vector<Hit>{{0, 0, 2}, {3, 0, 2}, {0, 2, 2}}));
    EXPECT_EQ(s.service.findAll("ab", kPlain, 100).size(), 5u);
    EXPECT_TRUE(s.service.findAll("ab", kPlain, 0).empty());
    EXPECT_FALSE(s.service.lastSelection);
}

TEST(SearchTest, RowTextsAreReusedWithinTheirAgeAndRebuiltAfterIt) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    TerminalFixture fixture(sized(10, 3));
    SearchService service(fixture.t(), [now] { return *now; });
    fixture.feed("alpha");
    ASSERT_TRUE(service.findNext("alpha", kPlain));

    // Output the service was not told about: the cached text still answers.
    fixture.feed("\x1b[Homega");
    *now += std::chrono::seconds(14);
    EXPECT_FALSE(service.findNext("omega", kPlain));
    // The 15 seconds run from the previous search, so it is still fresh.
    *now += std::chrono::seconds(14);
    EXPECT_FALSE(service.findNext("omega", kPlain));
    *now += std::chrono::seconds(15);
    EXPECT_TRUE(service.findNext("omega", kPlain));

    // Invalidation drops the texts at once.
    fixture.feed("\x1b[Hdelta");
    service.invalidate();
    EXPECT_TRUE(service.findNext("delta", kPlain));
    // A changed line count does too.
    fixture.feed("\r\n\r\n\r\n\r\nsigma");
    EXPECT_TRUE(service.findNext("sigma", kPlain));
}

}  // namespace
}  // namespace tervix
