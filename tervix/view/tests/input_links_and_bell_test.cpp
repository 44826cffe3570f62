// Links under the pointer (highlight, click, OSC 8 parameters), the rules
// for opening them, and the bell's rate limit.
#include <gtest/gtest.h>

#include <set>

#include "tervix/view/input/bell_policy.h"
#include "tervix/view/input/link_input.h"
#include "tervix/view/input/link_opener.h"
#include "tervix/view/tests/input_test_host.h"

namespace tervix::view {
namespace {

using namespace testing;

// Checks which link a cell gives, when it may open and how its text becomes a URL or a file, and
// then the pace of the bell. The link tests feed text through a host, point at or click cells, and
// read what the link input asked of its actions and how many frames it requested. The opener tests
// resolve link text directly against a made-up set of files, so nothing has to exist on disk. The
// bell test passes its times in by hand and never waits.
class RecordingLinkActions : public LinkActions {
  public:
    std::vector<ClickedLink> opened;
    std::vector<std::optional<std::string>> previews;
    int trackingChanges = 0;
    void requestOpenLink(const ClickedLink& link) override { opened.push_back(link); }
    void showUrlPreview(const std::optional<std::string>& url) override { previews.push_back(url); }
    void trackingInterestChanged() override { ++trackingChanges; }
};

struct LinkFixture {
    TestInputHost host;
    RecordingLinkActions actions;
    // This holds references to the two members above, so it must stay declared after them.
    LinkInput links{host, actions};
};

using Ranges = LinkInput::RowRanges;

TEST(LinkInput, HoverHighlightsAndClickOpensTheMatch) {
    LinkFixture f;
    f.links.setLinkHighlightMode(LinkHighlightMode::hover);
    f.host.feed("see https://example.com/x here");
    // Feeding the text marks its row as changed. Clearing that first means the later check sees
    // only the redraw that hovering asked for.
    f.host.term->clearUpdateRange();
    const int frames = f.host.frames;

    f.links.updateHoverLink({8, 0}, std::nullopt);
    ASSERT_TRUE(f.links.linkHighlightRange());
    // The range is half open: the URL starts after the four characters of "see " and is 21 long,
    // so it ends before column 25.
    EXPECT_EQ(*f.links.linkHighlightRange(), (Ranges{{0, {4, 25}}}));
    EXPECT_EQ(f.host.frames, frames + 1);
    EXPECT_TRUE(f.host.term->getUpdateRange().has_value()) << "the row is redrawn";

    f.links.updateHoverLink({12, 0}, std::nullopt);
    EXPECT_EQ(f.host.frames, frames + 1) << "moving within the link draws nothing";

    EXPECT_TRUE(f.links.openLinkForClick({10, 0}, false));
    ASSERT_EQ(f.actions.opened.size(), 1u);
    // A URL found in plain text has no parameters and is not marked explicit, unlike an OSC 8
    // link.
    EXPECT_EQ(f.actions.opened[0], (ClickedLink{"https://example.com/x", {}, false}));

    f.links.updateHoverLink({1, 0}, std::nullopt);
    EXPECT_FALSE(f.links.linkHighlightRange());
    EXPECT_FALSE(f.links.openLinkForClick({1, 0}, false));
}

// The hover highlight follows the text under it: refreshed before a frame,
// it is dropped or found again where that text changed, and kept, with
// nothing redrawn, where it did not.
TEST(LinkInput, HoverHighlightIsFoundAgainWhenTheTextUnderItChanges) {
    // The pointer stays at column 8 of the first row throughout. The replacement link is 32
    // characters long, so its range runs from 4 to 36; keeping the old end of 25 would show that
    // the range was not found anew.
    const struct {
        const char* name;
        std::string output;
        std::optional<Ranges> highlight;
    } cases[] = {
        {"the screen cleared", "\x1b[H\x1b[2J", std::nullopt},
        {"the row overwritten", "\r\x1b[Kplain words on this row", std::nullopt},
        {"another link written under the pointer", "\rsee https://other.test/a/longer/path",
         Ranges{{0, {4, 36}}}},
        {"the link scrolled away",
         [] {
             std::string lines;
             for (int i = 0; i < 30; ++i)
                 lines += "\r\nplain line";
             return lines;
         }(),
         std::nullopt},
        {"the alternate screen", "\x1b[?1049h", std::nullopt},
        {"output on another row", "\r\n\r\nmore text", Ranges{{0, {4, 25}}}},
    };
    for (const auto& c : cases) {
        LinkFixture f;
        f.links.setLinkHighlightMode(LinkHighlightMode::hover);
        f.host.feed("see https://example.com/x here");
        f.links.updateHoverLink({8, 0}, std::nullopt);
        ASSERT_TRUE(f.links.linkHighlightRange()) << c.name;
        f.host.feed(c.output);
        // The count is taken after the output, so that only frames asked for by the refresh are
        // compared.
        const int frames = f.host.frames;
        f.links.refreshHighlight();
        EXPECT_EQ(f.links.linkHighlightRange(), c.highlight) << c.name;
        // The expected redraw follows from the expected range: only a case that still ends with
        // the first link's range may draw nothing.
        const bool changed = c.highlight != Ranges{{0, {4, 25}}};
        EXPECT_EQ(f.host.frames, frames + (changed ? 1 : 0)) << c.name;
        // Nothing changed since: nothing more to do.
        f.links.refreshHighlight();
        EXPECT_EQ(f.host.frames, frames + (changed ? 1 : 0)) << c.name;
    }
}

TEST(LinkInput, ModifierModesNeedTheModifier) {
    LinkFixture f;
    f.host.feed("https://example.com\r\n\x1b]8;;https://explicit.test/\x1b\\osc8\x1b]8;;\x1b\\");
    // hoverWithModifier is the default.
    f.links.updateHoverLink({3, 0}, std::nullopt);
    EXPECT_FALSE(f.links.linkHighlightRange());
    EXPECT_FALSE(f.links.openLinkForClick({3, 0}, false));
    // The pointer has not moved since the last call; only the modifier differs, and that is enough
    // to bring up the highlight.
    f.links.updateHoverLink({3, 0}, true);
    EXPECT_TRUE(f.links.linkHighlightRange());
    EXPECT_TRUE(f.links.openLinkForClick({3, 0}, true));

    // always: OSC 8 links open without hovering, plain URLs never.
    f.links.setLinkHighlightMode(LinkHighlightMode::always);
    // Changing the mode drops the old highlight at once, without waiting for the pointer to move.
    EXPECT_FALSE(f.links.linkHighlightRange());
    EXPECT_FALSE(f.links.openLinkForClick({3, 0}, false));
    EXPECT_TRUE(f.links.openLinkForClick({1, 1}, false));
    EXPECT_EQ(f.actions.opened.back().link, "https://explicit.test/");
}

TEST(LinkInput, Osc8LinkWithIdAndParameters) {
    LinkFixture f;
    f.links.setLinkHighlightMode(LinkHighlightMode::always);
    f.host.feed("\x1b]8;id=a1:x=1:bad;https://h.test/a;b?c=d\x1b\\link\x1b]8;;\x1b\\");
    const auto link = f.links.linkForClick({2, 0}, false);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->link, "https://h.test/a;b?c=d") << "a URL is never cut at a later ;";
    // The parameters are split at colons, and "bad" is dropped because it has no equals sign,
    // without harm to the two good ones.
    EXPECT_EQ(link->params, (LinkParams{{"id", "a1"}, {"x", "1"}}));
    EXPECT_TRUE(link->isExplicit);

    // Holding the modifier over it previews its target; releasing removes it.
    f.links.setLinkHighlightMode(LinkHighlightMode::hoverWithModifier);
    f.links.linkModifierChanged(true, Position{1, 0});
    // The release comes without a position and must still take the preview down, which is the
    // nullopt at the end of the list.
    f.links.linkModifierChanged(false, std::nullopt);
    EXPECT_EQ(f.actions.previews,
              (std::vector<std::optional<std::string>>{"https://h.test/a;b?c=d", std::nullopt}));
}

TEST(LinkInput, WideCharacterAndParsing) {
    LinkFixture f;
    f.host.feed("\x1b]8;;https://wide.test/\x1b\\\xe4\xbd\xa0\x1b]8;;\x1b\\");
    // The character is two columns wide, and column 1, its second half, must still find the link.
    // The payload begins with a semicolon because the parameters before it are empty.
    EXPECT_EQ(f.links.payloadString({1, 0}), ";https://wide.test/");
    EXPECT_EQ(f.links.payloadString({5, 0}), std::nullopt);

    EXPECT_EQ(LinkInput::urlAndParamsFrom("no separator"), std::nullopt);
    // A lone separator is valid and gives an empty URL, which differs from text with no separator,
    // where there is nothing to split.
    const auto empty = LinkInput::urlAndParamsFrom(";");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->first, "");
    const auto repeated = LinkInput::urlAndParamsFrom("k=1:k=2:=v:a==b;u");
    // The later value of a repeated key wins, an entry with an empty key is dropped, and a doubled
    // equals sign counts as one.
    EXPECT_EQ(repeated->second, (LinkParams{{"k", "2"}, {"a", "b"}}));
}

class FakeFiles : public FileProbe {
  public:
    std::set<std::string> files;
    std::set<std::string> executables;
    // An executable counts as existing too, so a test lists it once, and its refusal cannot be for
    // a missing file.
    bool exists(const std::string& path) const override {
        return files.count(path) || executables.count(path);
    }
    bool isExecutable(const std::string& path) const override {
        return executables.count(path) > 0;
    }
};

TEST(LinkOpener, SchemesPathsPositionsAndRefusals) {
    FakeFiles files;
    files.files = {"/home/me/src/main.c", "/home/me/notes.txt", "/usr/share/a.desktop",
                   "/work/README"};
    files.executables = {"/home/me/bin/tool"};
    const std::optional<std::string> cwd = "file://host/home/me";
    const auto resolve = [&](std::string_view link, std::optional<std::string> dir) {
        return resolveLink(link, dir, "/home/me", files);
    };

    auto r = resolve("https://example.com/a", cwd);
    ASSERT_TRUE(r.target);
    EXPECT_EQ(r.target->url, "https://example.com/a");
    EXPECT_TRUE(resolve("mailto:me@example.com", cwd).target);
    // Schemes are compared without regard to case.
    EXPECT_TRUE(resolve("HTTP://example.com", cwd).target);

    r = resolve("src/main.c:12:3", cwd);
    ASSERT_TRUE(r.target);
    EXPECT_EQ(r.target->path, "/home/me/src/main.c");
    EXPECT_EQ(r.target->line, 12);
    EXPECT_EQ(r.target->column, 3);
    r = resolve("file:///home/me/notes.txt", std::nullopt);
    ASSERT_TRUE(r.target);
    EXPECT_EQ(r.target->url, "file:///home/me/notes.txt");
    // The tilde stands for the home directory passed in, so this path resolves without a working
    // directory.
    r = resolve("~/notes.txt:7", std::nullopt);
    ASSERT_TRUE(r.target);
    EXPECT_EQ(r.target->line, 7);
    EXPECT_EQ(r.target->column, std::nullopt);
    // Two steps up from /home/me reach the root, which gives /work/README.
    EXPECT_TRUE(resolve("../../work/README", cwd).target);

    // The first three have schemes that are not opened. The tool exists but is executable, the
    // .desktop file exists but can launch a program, and the last names no file.
    for (const char* refused : {"javascript:alert(1)", "ssh://host", "vscode://x/y",
                                "bin/tool", "/usr/share/a.desktop", "missing.txt"})
        EXPECT_TRUE(resolve(refused, cwd).refusal) << refused;
    EXPECT_TRUE(resolve("notes.txt", std::nullopt).refusal) << "no working directory";
}

// A path as compilers and grep print it, with a line, a column, a message
// or the matched line after the name, opens the file at that line; one
// that names no file is refused with the name it read.
TEST(LinkOpener, FileNamesAsCompilersAndGrepPrintThem) {
    FakeFiles files;
    files.files = {"/w/main.c", "/w/odd:7", "/src/main.c"};
    const std::optional<std::string> cwd = "/w";
    // In "main.c:11:int" the text after the line is not a number, so there is no column. The ten
    // digits in the last case are not taken as a line: they stay in the name, and the refusal
    // repeats them.
    const struct {
        std::string link;
        std::string path;  // empty: refused
        std::optional<int> line;
        std::optional<int> column;
        std::string reason;
    } cases[] = {
        {"main.c:11:int", "/w/main.c", 11, {}, ""},
        {"./main.c:11:int", "/w/main.c", 11, {}, ""},
        {"main.c:11:5:", "/w/main.c", 11, 5, ""},
        {"main.c:11:5: warning:", "/w/main.c", 11, 5, ""},
        {"../src/main.c:12:5:", "/src/main.c", 12, 5, ""},
        {"main.c:11", "/w/main.c", 11, {}, ""},
        {"odd:7:2:", "/w/odd:7", 2, {}, ""},
        {"nope.c:4", "", {}, {}, "no such file: /w/nope.c"},
        {"./nope.c:4:int x", "", {}, {}, "no such file: /w/nope.c"},
        {"nope.c:4:2:", "", {}, {}, "no such file: /w/nope.c"},
        {"main.c:1234567890:", "", {}, {}, "no such file: /w/main.c:1234567890:"},
    };
    for (const auto& c : cases) {
        const LinkResolution r = resolveLink(c.link, cwd, "/home/me", files);
        if (c.path.empty()) {
            ASSERT_TRUE(r.refusal) << c.link;
            EXPECT_EQ(r.refusal->reason, c.reason) << c.link;
            continue;
        }
        ASSERT_TRUE(r.target) << c.link << ": " << (r.refusal ? r.refusal->reason : "");
        EXPECT_EQ(r.target->path, c.path) << c.link;
        EXPECT_EQ(r.target->line, c.line) << c.link;
        EXPECT_EQ(r.target->column, c.column) << c.link;
    }
}

TEST(BellPolicy, RateLimitAndStyleChanges) {
    BellPolicy policy;
    // Times are in nanoseconds, so 100'000'000 is the limit of 100 ms.
    const std::uint64_t t = 5'000'000'000;
    EXPECT_TRUE(policy.shouldDeliver(t));
    EXPECT_FALSE(policy.shouldDeliver(t + 50'000'000)) << "a second bell within 100 ms";
    EXPECT_EQ(policy.suppressedCount(), 1);
    // The limit runs from the last bell that rang. The suppressed one came only 50 ms ago, and if
    // it counted, a steady stream of bells could stay silent for good.
    EXPECT_TRUE(policy.shouldDeliver(t + 100'000'000)) << "exactly 100 ms later rings";

    policy.setStyle(BellStyle::visual);
    EXPECT_TRUE(policy.shouldDeliver(t + 110'000'000)) << "a new style rings at once";
    policy.setStyle(BellStyle::visual);
    // Setting the style it already has must not restart the limit: this is 10 ms after the last
    // bell that rang.
    EXPECT_FALSE(policy.shouldDeliver(t + 120'000'000)) << "the same style keeps the limit";

    policy.setStyle(BellStyle::none);
    // Almost ten seconds have passed, so the rate limit cannot be the cause; the style alone
    // silences the bell.
    EXPECT_FALSE(policy.shouldDeliver(t + 10'000'000'000));

    EXPECT_EQ(bellStyleFromTagName("soundAndVisual"), BellStyle::soundAndVisual);
    // An unknown tag gives nullopt and not some default style, so the caller can tell the two
    // apart.
    EXPECT_EQ(bellStyleFromTagName("Sound"), std::nullopt);
    EXPECT_EQ(bellStyleDisplayName(BellStyle::soundAndVisual), "Sound and Visual");
}

}  // namespace
}  // namespace tervix::view
