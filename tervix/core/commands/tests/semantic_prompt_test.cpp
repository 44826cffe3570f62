// OSC 133 marks, groups and input state, what the alternate screen and
// resets do to them, and the submission scanner.
#include <gtest/gtest.h>

#include <mutex>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {
namespace semantic_prompt_test {

using testing_support::RecordingDelegate;
using testing_support::sized;
using testing_support::TerminalFixture;

// Adds a counter of status callbacks to the recording delegate. The override drops the list it is
// handed, so a test can see that a report came but not what it said.
class StatusHost : public RecordingDelegate {
  public:
    int statusReports = 0;
    void programStatusChanged(Terminal&, const std::vector<TerminalProgramStatus>&) override {
        ++statusReports;
    }
};

// Holds the terminal lock for the whole life of the fixture, so test bodies feed and inspect the
// terminal without locking. The host is declared before the terminal because members are built in
// declaration order and the terminal's initializer uses it.
struct PromptFixture {
    std::shared_ptr<StatusHost> host = std::make_shared<StatusHost>();
    Terminal terminal{host, sized(20, 6, 100)};
    PromptFixture() { terminal.terminalLock().lock(); }
    // The destructor body runs before the members are destroyed, so the lock is released while the
    // terminal still exists.
    ~PromptFixture() { terminal.terminalLock().unlock(); }
    PromptFixture& feed(std::string_view bytes) {
        terminal.feed(bytes);
        return *this;
    }
    Buffer& b() { return terminal.buffer(); }
    // Turns the screen-relative cursor row into a row counted from the top of the scrollback, the
    // numbering that the mark queries use. With three lines scrolled off and the cursor on screen
    // row 5 this gives 8.
    int cursorRow() { return b().yBase() + b().y(); }
    // Reduces the marks of a row to their kinds, in the order the terminal returns them, so that a
    // test can compare the whole list at once. A row without marks gives an empty list.
    std::vector<SemanticPromptKind> kinds(int row) {
        std::vector<SemanticPromptKind> out;
        for (const auto& anchor : terminal.semanticPromptMarks(row))
            out.push_back(anchor.kind);
        return out;
    }
};

TEST(SemanticPrompt, SequencesAndOptions) {
    using K = SemanticPromptKind;
    using Click = SemanticPromptClickMode;
    struct Case {
        const char* name;
        const char* sequence;
        std::vector<K> marks;  // on the cursor row after it
        SemanticInputState input;
        Click clickMode;
    };
    // An unknown option is skipped and the rest of the command still counts, while a bad k value
    // discards the command, leaving no mark and the state idle. Marks and input state are
    // independent: k=r marks the row but stays idle, and k=c enters the prompt state without a
    // mark.
    const Case cases[] = {
        {"prompt start", "\x1b]133;A\x07", {K::initial}, SemanticInputState::prompt, Click::none()},
        {"unknown option ignored", "\x1b]133;A;foo=bar\x07", {K::initial},
         SemanticInputState::prompt, Click::none()},
        {"bad kind ignores all", "\x1b]133;A;k=x\x07", {}, SemanticInputState::idle, Click::none()},
        {"two-character command ignored", "\x1b]133;AB\x07", {}, SemanticInputState::idle,
         Click::none()},
        {"click events win", "\x1b]133;A;click_events=1;cl=m\x07", {K::initial},
         SemanticInputState::prompt, Click::clickEventsAbsolute()},
        {"cursor keys", "\x1b]133;A;cl=m\x07", {K::initial}, SemanticInputState::prompt,
         Click::cursorKeys(SemanticPromptCursorClickMode::multiple)},
        {"click events off", "\x1b]133;A;click_events=0\x07", {K::initial},
         SemanticInputState::prompt, Click::none()},
        {"right prompt only marks", "\x1b]133;A;k=r\x07", {K::right}, SemanticInputState::idle,
         Click::none()},
        {"continuation has no mark", "\x1b]133;A;k=c\x07", {}, SemanticInputState::prompt,
         Click::none()},
        {"P secondary keeps input state", "\x1b]133;P;k=s\x07", {K::secondary},
         SemanticInputState::idle, Click::none()},
        {"input starts", "\x1b]133;B\x07", {}, SemanticInputState::armed, Click::none()},
        {"output starts", "\x1b]133;C\x07", {}, SemanticInputState::submitted, Click::none()},
    };
    for (const auto& c : cases) {
        // Each case needs a new terminal, since marks, input state and click mode would otherwise
        // carry over from the case before.
        PromptFixture f;
        f.feed(c.sequence);
        EXPECT_EQ(f.kinds(f.cursorRow()), c.marks) << c.name;
        EXPECT_EQ(f.b().semanticInput, c.input) << c.name;
        EXPECT_EQ(f.b().semanticClickMode, c.clickMode) << c.name;
    }
}

TEST(SemanticPrompt, FreshLineAndCellClasses) {
    PromptFixture f;
    // "hello" leaves the cursor in column 5, so the A command first moves to a fresh line, row 1.
    // There "$ " fills columns 0-1 as prompt and "ls" columns 2-3 as input; "out" then lands on
    // row 2 as output.
    f.feed("hello\x1b]133;A\x07$ \x1b]133;B\x07ls\x1b]133;C\x07\r\nout");
    EXPECT_EQ(f.cursorRow(), 2);
    EXPECT_TRUE(f.kinds(0).empty());
    EXPECT_EQ(f.kinds(1), (std::vector{SemanticPromptKind::initial}));
    EXPECT_EQ(f.terminal.semanticContent({0, 1}),
              SemanticContent::prompt(SemanticPromptKind::initial));
    EXPECT_EQ(f.terminal.semanticContent({2, 1}), SemanticContent::input());
    EXPECT_EQ(f.terminal.semanticContent({0, 2}), SemanticContent::output());
    EXPECT_EQ(f.terminal.semanticContent({0, 0}), SemanticContent::none());
    // Positions are column first. Column 20 is one past the end of a 20-column row and row -1 lies
    // above the buffer; both give an empty result instead of a content class.
    EXPECT_FALSE(f.terminal.semanticContent({20, 1}));
    EXPECT_FALSE(f.terminal.semanticContent({0, -1}));
    EXPECT_EQ(f.terminal.activeSemanticPromptOrigin(), (Position{0, 1}));

    PromptFixture g;
    g.feed("\x1b]133;A\x07");  // already in column 0: marks the current row
    EXPECT_EQ(g.cursorRow(), 0);
    EXPECT_EQ(g.kinds(0), (std::vector{SemanticPromptKind::initial}));
}

TEST(SemanticPrompt, GroupsAndProgramStatus) {
    PromptFixture f;
    f.feed("\x1b]7501;id=a:state=working\x07");
    f.feed("\x1b]133;A\x07");  // a new group drops working records
    EXPECT_TRUE(f.terminal.programStatusRecords().empty());
    f.feed("\x1b]7501;id=a:state=working\x07");
    // The carriage return matters: in column 0 the A command opens no fresh line, so it hits the
    // row of the current prompt and the group, with its record, lives on.
    f.feed("$ \r\x1b]133;A\x07");  // the prompt redrawn on its own row
    EXPECT_EQ(f.terminal.programStatusRecords().size(), 1u);
    f.feed("\x1b]133;N\x07");  // N never touches the records
    EXPECT_EQ(f.terminal.programStatusRecords().size(), 1u);
    // Here the command was submitted and the next A comes on a new row, which starts a new group
    // and so drops the working record.
    f.feed("\x1b]133;B\x07ls\x1b]133;C\x07\r\n\x1b]133;A\x07");
    EXPECT_TRUE(f.terminal.programStatusRecords().empty());
}

TEST(SemanticPrompt, LineFeedsWhileArmedExtendTheGroup) {
    PromptFixture f;
    // The literal is split before "a" because a hex escape takes in every hex digit that follows,
    // and "\x07a" would be read as one escape.
    f.feed("\x1b]133;A\x07$ \x1b]133;B\x07" "a\r\n\x1b]133;A;k=s\x07> b");
    EXPECT_EQ(f.terminal.semanticRowKind(0), SemanticPromptKind::initial);
    // The row kind and the mark differ on purpose: the line feed while armed made row 1 a
    // continuation of the group, and the k=s command then added its own secondary mark.
    EXPECT_EQ(f.terminal.semanticRowKind(1), SemanticPromptKind::continuation);
    EXPECT_EQ(f.kinds(1), (std::vector{SemanticPromptKind::secondary}));
    // C ends the armed state before the line feed, so row 2 does not join the group and has no row
    // kind.
    f.feed("\x1b]133;C\x07\r\nout");
    EXPECT_FALSE(f.terminal.semanticRowKind(2));
}

TEST(SemanticPrompt, AlternateScreenAndResets) {
    PromptFixture f;
    f.feed("\x1b]133;A\x07$ \x1b]133;B\x07");
    f.feed("\x1b[?1049h\x1b]133;A\x07");  // ignored on the alternate screen
    EXPECT_TRUE(f.kinds(f.cursorRow()).empty());
    f.feed("\x1b[?47l");  // a switch back that keeps the alternate buffer
    // B had armed the normal buffer before the switch. After the return neither buffer is armed,
    // so a line feed or typed text is no longer taken as part of a command line.
    EXPECT_EQ(f.terminal.normalBuffer().semanticInput, SemanticInputState::submitted);
    EXPECT_EQ(f.terminal.altBuffer().semanticInput, SemanticInputState::submitted);
    EXPECT_EQ(f.b().semanticContent, SemanticContent::output());

    // DECSTR clears the marks of the screen, not of the scrollback.
    PromptFixture g;
    g.feed("\x1b]133;A\x07one");
    for (int i = 0; i < 8; ++i)
        g.feed("\r\n");
    // Eight line feeds from row 0 bring the cursor to buffer row 8. With six screen rows, rows 0-2
    // are now scrollback, so the first mark is out of the reset's reach and this second one is
    // within it.
    g.feed("\x1b]133;A\x07two");
    const int screenRow = g.cursorRow();
    g.feed("\x1b[!p");
    EXPECT_EQ(g.kinds(0), (std::vector{SemanticPromptKind::initial}));
    EXPECT_TRUE(g.kinds(screenRow).empty());
    EXPECT_EQ(g.b().semanticInput, SemanticInputState::idle);
    EXPECT_EQ(g.b().semanticContent, SemanticContent::none());
}

TEST(SemanticPrompt, AKeptLineIsFoundAgainUntilItIsRecycled) {
    // Six rows and two lines of scrollback: the ring holds eight lines.
    auto host = std::make_shared<StatusHost>();
    // PromptFixture keeps 100 lines of scrollback, far too many to recycle a line quickly, so this
    // test builds its own small terminal and takes the lock itself.
    Terminal terminal(host, sized(20, 6, 2));
    std::lock_guard lock(terminal.terminalLock());
    terminal.feed("\x1b[4;1H\x1b]133;A\x07$ ");
    const int row = terminal.buffer().yBase() + 3;
    const auto line = terminal.bufferLine(row);
    ASSERT_TRUE(line);
    // A line object is reused for new rows once it leaves the ring, so the object alone does not
    // identify a row. The generation noted here tells the two uses apart.
    const std::uint64_t recycled = line->recycleGeneration();
    EXPECT_EQ(terminal.semanticRow(*line, recycled), row);

    // Four line feeds from the last row: two fill the scrollback and two push out the oldest
    // lines, which takes the marked line from row 3 to row 1.
    terminal.feed("\x1b[6;1H\n\n\n\n");  // the ring is full: lines move up
    const auto moved = terminal.semanticRow(*line, recycled);
    ASSERT_TRUE(moved);
    EXPECT_LT(*moved, row);
    EXPECT_EQ(terminal.semanticPromptMarks(*moved).size(), 1u);
    EXPECT_EQ(terminal.bufferLine(*moved), line);

    // Twelve more lines are more than the ring holds, so the object has been recycled and the old
    // generation no longer matches.
    terminal.feed(std::string(12, '\n'));  // it left the ring and holds another row
    EXPECT_FALSE(terminal.semanticRow(*line, recycled));
    // Valid rows run from 0 to count - 1; one step outside at either end gives an empty result.
    EXPECT_FALSE(terminal.bufferLine(-1));
    EXPECT_FALSE(terminal.bufferLine(terminal.buffer().lines().count()));
}

TEST(SubmissionScanner, Table) {
    struct Case {
        const char* name;
        // Passed to the scanner one by one, so a case can cut an escape sequence at any byte and
        // check that the scanner keeps its state between calls.
        std::vector<std::string> chunks;
        bool submits;
    };
    // In the parameter limit case 42 bytes follow the bracket. The leading 13 is among the first
    // 32, so the key is still recognised as Enter when the excess is dropped. A paste hides a
    // plain CR but not the keypad sequence.
    const Case cases[] = {
        {"typed letters then CR", {"ls -l\r"}, true},
        {"line feed", {"x\n"}, true},
        {"CR inside bracketed paste", {"\x1b[200~a\rb\x1b[201~"}, false},
        {"CR after the paste ends", {"\x1b[200~a\x1b[201~\r"}, true},
        {"keypad Enter", {"\x1bOM"}, true},
        {"keypad Enter inside a paste", {"\x1b[200~\x1bOM"}, true},
        {"kitty Enter", {"\x1b[13u"}, true},
        {"kitty Enter with modifiers", {"\x1b[13;5u"}, true},
        {"kitty Enter release", {"\x1b[13;1:3u"}, false},
        {"kitty other key", {"\x1b[97u"}, false},
        {"arrow", {"\x1b[A"}, false},
        {"sequence split across calls", {"\x1b", "[1", "3u"}, true},
        {"parameters beyond 32 bytes are dropped", {"\x1b[13" + std::string(40, ';') + "u"}, true},
        {"plain text", {"abc"}, false},
    };
    for (const auto& c : cases) {
        TerminalFixture f;
        f.t().terminalLock().lock();
        bool submitted = false;
        // The compound assignment does not short-circuit, so later chunks are scanned even after
        // one has reported a submission.
        for (const auto& chunk : c.chunks)
            submitted |= f.t().scanUserInputForSubmission(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
        f.t().terminalLock().unlock();
        EXPECT_EQ(submitted, c.submits) << c.name;
    }
}

TEST(SubmissionScanner, SendingACommandLineMarksItSubmitted) {
    PromptFixture f;
    f.feed("\x1b]133;A\x07$ \x1b]133;B\x07");
    const std::string typed = "ls\r";
    // No OSC 133 C is fed here: the carriage return in the user's input alone takes the armed
    // state to submitted, and the bytes still reach the host unchanged.
    f.terminal.sendUserInput(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()));
    EXPECT_EQ(f.b().semanticInput, SemanticInputState::submitted);
    EXPECT_EQ(f.host->replies.back(), "ls\r");
}

}  // namespace semantic_prompt_test
}  // namespace
}  // namespace tervix
