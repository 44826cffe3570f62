/*
 * Tests a filter that takes OSC 7501 sequences out of terminal output, lets other bytes through
 * and lists what it recognised as actions. Small helpers build the expected actions and sequences
 * of an exact length; run feeds an input cut at chosen offsets, ends the stream and gathers bytes
 * and actions into one Scanned. The table tests compare that with results written out by hand,
 * while the split tests take the uncut run as their reference and ask for the same result from
 * other cuts. Further tests cover passes and the reuse of the caller's buffers.
 */
#include "daemon/terminals/output_filter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/base64.h"

namespace osc7501 {

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of Action
// and outside the unnamed one. Event kinds without a branch print their name alone. The progress
// state is cast to int because a std::uint8_t would print as a character.
void PrintTo(const Action& action, std::ostream* os) {
    if (const auto* e = std::get_if<Action::Event>(&action.value)) {
        *os << "Event " << e->event.json_name();
        if (const auto* t = std::get_if<events::TerminalEvent::TitleChanged>(&e->event.kind)) {
            *os << " \"" << t->title << "\"";
        } else if (const auto* p = std::get_if<events::TerminalEvent::PwdChanged>(&e->event.kind)) {
            *os << " \"" << p->pwd << "\"";
        } else if (const auto* n =
                       std::get_if<events::TerminalEvent::DesktopNotification>(&e->event.kind)) {
            *os << " \"" << n->title << "\" \"" << n->body << "\"";
        } else if (const auto* r =
                       std::get_if<events::TerminalEvent::ProgressReport>(&e->event.kind)) {
            *os << " " << int(r->state) << " "
                << (r->progress ? std::to_string(*r->progress) : "none");
        } else if (const auto* c =
                       std::get_if<events::TerminalEvent::ClipboardWritten>(&e->event.kind)) {
            *os << " \"" << c->text << "\"";
        }
    } else if (const auto* r = std::get_if<Action::Report>(&action.value)) {
        *os << "Report #" << r->report.value.index();
    } else {
        *os << "Lifecycle " << std::get<Action::Lifecycle>(action.value).reason;
    }
}

namespace {

using events::TerminalEvent;
using events::status::Report;

const std::string ESC = "\x1b";
const std::string BEL = "\x07";
// An OSC sequence may end with BEL or with this two-byte form, whose ESC and backslash can fall
// into different chunks.
const std::string ST = "\x1b\\";

Action ev(TerminalEvent::Kind kind) {
    return Action{Action::Event{TerminalEvent{std::move(kind)}}};
}
Action bell() {
    return ev(TerminalEvent::Bell{});
}
// The second field is expected to be empty: the filter supplies the text alone. The same holds for
// pwd.
Action title(std::string text) {
    return ev(TerminalEvent::TitleChanged{std::move(text), std::nullopt});
}
Action pwd(std::string text) {
    return ev(TerminalEvent::PwdChanged{std::move(text), std::nullopt});
}
Action note(std::string t, std::string body) {
    return ev(TerminalEvent::DesktopNotification{std::move(t), std::move(body)});
}
Action progress(std::uint8_t state, std::optional<std::uint8_t> percent) {
    return ev(TerminalEvent::ProgressReport{state, percent});
}
Action clip(std::string text) {
    return ev(TerminalEvent::ClipboardWritten{std::move(text)});
}
// No process means that a report said nothing is in the foreground, which differs from no report
// at all. The 0 and the empty last field are what the filter is expected to leave there.
Action foreground(std::optional<events::Process> process) {
    return ev(TerminalEvent::ProcessChanged{0, std::move(process), {}});
}
Action life(std::string reason) {
    return Action{Action::Lifecycle{std::move(reason)}};
}
Action report(Report r) {
    return Action{Action::Report{std::move(r)}};
}
// The empty id stands for a report without one: "state=idle" gives idle(), and "id=x;state=idle"
// gives idle("x").
Action idle(std::string id = "") {
    return report(Report{Report::Update{std::move(id), {.state = events::status::State::Idle}}});
}
Action query() {
    return report(Report{Report::Query{}});
}

// Chunk borders are not kept, so runs cut in different places can compare equal, and one
// comparison covers both bytes and actions.
struct Scanned {
    std::string bytes;
    std::vector<Action> actions;
    friend bool operator==(const Scanned&, const Scanned&) = default;
};

// Feeds `input` cut at the given offsets (ascending), then ends the stream.
Scanned run(std::string_view input, const std::vector<std::size_t>& cuts = {}) {
    Filter filter;
    Output out;
    Scanned result;
    std::size_t from = 0;
    // Called after each feed and after finish, because the next call replaces what out holds.
    auto take = [&] {
        result.bytes += out.bytes;
        result.actions.insert(result.actions.end(), out.actions.begin(), out.actions.end());
    };
    for (std::size_t cut : cuts) {
        // Cuts {2, 5} of a 9-byte input feed bytes 0-1, 2-4 and 5-8. Two equal cuts feed an empty
        // chunk.
        filter.feed(input.substr(from, cut - from), out);
        take();
        from = cut;
    }
    filter.feed(input.substr(from), out);
    take();
    // Decides about what is still held back: an open title comes out here, while an open 7501
    // report is dropped.
    filter.finish(out);
    take();
    return result;
}

// A sequence of exactly `size` bytes: ESC ] head, filler, terminator.
std::string sized(std::string_view head, std::size_t size, std::string_view terminator = BEL,
                  char filler = 'x') {
    std::string s = ESC + "]" + std::string(head);
    // For "0;" and 4096, the start takes 4 bytes and BEL 1, so 4091 fillers are added. The size
    // must be at least start plus terminator, or the unsigned subtraction wraps round.
    s.append(size - s.size() - terminator.size(), filler);
    s += terminator;
    return s;
}

// A foreground report of exactly `size` bytes that reads as "no process":
// white space is allowed around the JSON null.
std::string fg_report(std::size_t size, std::string_view terminator = BEL) {
    std::string s = ESC + "]7501;fg;";
    // The 4 is the length of "null". For 4096 with BEL, the start takes 10 bytes, which leaves
    // 4081 spaces. As the report stays valid at whatever length, only its size can decide whether
    // it acts.
    s.append(size - s.size() - 4 - terminator.size(), ' ');
    return s + "null" + std::string(terminator);
}

struct Case {
    std::string name;
    std::string input;
    std::string output;
    std::vector<Action> actions;
};

// Feeds each input uncut. EXPECT lets the remaining cases run after a failure, and the name tells
// which one failed.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Scanned got = run(c.input);
        EXPECT_EQ(got.bytes, c.output) << c.name;
        EXPECT_EQ(got.actions, c.actions) << c.name;
    }
}

TEST(OutputFilter, RecognisedSequencesPassThroughAndAct) {
    // The text has characters of two and three bytes, so the clipboard case covers UTF-8 beyond
    // ASCII after decoding.
    const std::string b64 = base64::encode("caf\xc3\xa9 \xe2\x9c\x93");
    const std::string fg = R"({"name":"vim","cwd":"/tmp","pid":42,"argv":["vim"]})";
    events::Process vim{"vim", "/tmp", 42, {}};
    // A JSON key without a field of its own is kept in extra, so the expected process carries argv
    // there.
    vim.extra["argv"] = json::Array{"vim"};
    const std::string t0 = ESC + "]0;hello" + ST;
    const std::string t2 = ESC + "]2;" + BEL;
    const std::string osc1 = ESC + "]1;icon" + BEL;
    const std::string cwd = ESC + "]7;file://host/home/me" + BEL;
    const std::string path = ESC + "]7;/home/me" + BEL;
    // The scheme alone is enough for a pwd action, even with nothing after it, while the plain
    // path above gives none.
    const std::string short7 = ESC + "]7;file://" + BEL;
    // A sequence that is not understood still passes through, only without an action. The OSC
    // number is matched as text, so "00" and "+2" are not 0 and 2. Among the clipboard cases, "YQ"
    // fails for its missing padding, and "/w==" decodes to the single byte 0xff, which is not
    // UTF-8. "9;4" with no further semicolon is read as a notification whose body is "4".
    std::vector<Case> cases = {
        {"plain text", "hello\r\nworld", "hello\r\nworld", {}},
        {"bell", "a" + BEL + "b", "a" + BEL + "b", {bell()}},
        {"title ST", t0, t0, {title("hello")}},
        {"empty title BEL", t2, t2, {title("")}},
        {"icon name", osc1, osc1, {}},
        {"pwd", cwd, cwd, {pwd("file://host/home/me")}},
        {"pwd needs file URL", path, path, {}},
        {"bare file scheme", short7, short7, {pwd("file://")}},
        {"reset", "a" + ESC + "cb", "a" + ESC + "cb", {life("reset")}},
        {"CSI untouched", ESC + "[0m" + ESC + "(B", ESC + "[0m" + ESC + "(B", {}},
        {"number compared as text",
         ESC + "]00;x" + BEL + ESC + "]+2;x" + BEL,
         ESC + "]00;x" + BEL + ESC + "]+2;x" + BEL,
         {}},
        {"no semicolon", ESC + "]0" + BEL, ESC + "]0" + BEL, {}},
        {"invalid UTF-8 body", ESC + "]0;\xff" + BEL, ESC + "]0;\xff" + BEL, {}},
        {"C1 bytes in a title", ESC + "]0;a\x9c" + "b" + BEL, ESC + "]0;a\x9c" + "b" + BEL, {}},
        {"ESC BEL is not a bell", ESC + BEL, ESC + BEL, {}},
        {"prompt start",
         ESC + "]133;A" + BEL + ESC + "]133;A;cl=m" + ST + ESC + "]133;B" + BEL,
         ESC + "]133;A" + BEL + ESC + "]133;A;cl=m" + ST + ESC + "]133;B" + BEL,
         {life("shell_prompt"), life("shell_prompt")}},
        {"clipboard",
         ESC + "]52;c;" + b64 + BEL,
         ESC + "]52;c;" + b64 + BEL,
         {clip("caf\xc3\xa9 \xe2\x9c\x93")}},
        {"clipboard query", ESC + "]52;c;?" + BEL, ESC + "]52;c;?" + BEL, {}},
        {"clipboard missing padding", ESC + "]52;c;YQ" + BEL, ESC + "]52;c;YQ" + BEL, {}},
        {"clipboard not UTF-8", ESC + "]52;c;/w==" + BEL, ESC + "]52;c;/w==" + BEL, {}},
        {"clipboard without selection", ESC + "]52;YQ==" + BEL, ESC + "]52;YQ==" + BEL, {}},
        {"notify",
         ESC + "]777;notify;Build;done; all green" + BEL,
         ESC + "]777;notify;Build;done; all green" + BEL,
         {note("Build", "done; all green")}},
        {"notify without body",
         ESC + "]777;notify;Build" + BEL,
         ESC + "]777;notify;Build" + BEL,
         {}},
        {"777 other", ESC + "]777;preexec" + BEL, ESC + "]777;preexec" + BEL, {}},
        {"OSC 9 notification",
         ESC + "]9;hi; there" + BEL,
         ESC + "]9;hi; there" + BEL,
         {note("", "hi; there")}},
        {"OSC 9;4 without semicolon", ESC + "]9;4" + BEL, ESC + "]9;4" + BEL, {note("", "4")}},
        {"OSC 9 empty", ESC + "]9;" + BEL, ESC + "]9;" + BEL, {note("", "")}},
    };
    // Progress: the state must be 0..4; a bad progress is left out.
    const std::vector<std::pair<std::string, std::optional<Action>>> progress_cases = {
        {"1;50", progress(1, 50)},
        {"1;150", progress(1, std::nullopt)},
        {"0", progress(0, std::nullopt)},
        {"+4;+100;junk", progress(4, 100)},
        {"2;0100", progress(2, 100)},
        {"3;", progress(3, std::nullopt)},
        {"3;256", progress(3, std::nullopt)},
        {"3;-1", progress(3, std::nullopt)},
        {"5;10", std::nullopt},
        {"", std::nullopt},
        {"+;10", std::nullopt},
        {"256;1", std::nullopt},
        {"1 ;5", std::nullopt},
    };
    // These sequences pass through, so seq serves as both input and expected output. "1;150" keeps
    // state 1 and loses its percentage, while "5;10" gives no action, not even a notification.
    // "256;1" must be refused too: cut down to a byte, 256 would become 0, a valid state.
    for (const auto& [args, action] : progress_cases) {
        const std::string seq = ESC + "]9;4;" + args + BEL;
        std::vector<Action> actions;
        if (action) actions.push_back(*action);
        cases.push_back({"progress " + args, seq, seq, actions});
    }
    // OSC 7501 is always removed, parsed or not.
    cases.insert(
        cases.end(),
        {
            {"status report", "a" + ESC + "]7501;state=idle" + BEL + "b", "ab", {idle()}},
            {"status report ST", ESC + "]7501;id=x;state=idle" + ST, "", {idle("x")}},
            {"refused report", "a" + ESC + "]7501;state=bogus" + BEL + "b", "ab", {}},
            {"query BEL", ESC + "]7501;?" + BEL, "", {query()}},
            {"query ST", ESC + "]7501;?" + ST, "", {query()}},
            {"empty payload", ESC + "]7501;" + BEL, "", {}},
            {"bare fg", ESC + "]7501;fg" + BEL, "", {}},
            {"no foreground", ESC + "]7501;fg;" + BEL, "", {foreground(std::nullopt)}},
            {"foreground null", ESC + "]7501;fg;null" + BEL, "", {foreground(std::nullopt)}},
            {"foreground", ESC + "]7501;fg;" + fg + ST, "", {foreground(vim)}},
            {"foreground not JSON", ESC + "]7501;fg;nope" + BEL, "", {}},
            {"foreground missing pid",
             ESC + "]7501;fg;{\"name\":\"a\",\"cwd\":\"/\"}" + BEL,
             "",
             {}},
            {"report not UTF-8", ESC + "]7501;state=idle\xff" + BEL, "", {}},
            {"7501 without semicolon", ESC + "]7501" + BEL, ESC + "]7501" + BEL, {}},
            {"75010 is another number", ESC + "]75010;x" + BEL, ESC + "]75010;x" + BEL, {}},
        });
    // The last two cases mark the edge of the removal: it takes the semicolon right after 7501, so
    // the bare number and 75010 come out untouched.
    check(cases);
}

TEST(OutputFilter, ActionsComeInTheOrderTheirSequencesEnd) {
    const std::string input = BEL + ESC + "]0;a" + BEL + "text" + ESC + "]7501;state=idle" + ST +
                              ESC + "c" + ESC + "]133;A" + BEL + BEL;
    // The report stands between a title and a reset, so its action has to come between theirs,
    // although its bytes are gone from the output.
    const Scanned got = run(input);
    EXPECT_EQ(got.bytes,
              BEL + ESC + "]0;a" + BEL + "text" + ESC + "c" + ESC + "]133;A" + BEL + BEL);
    EXPECT_EQ(got.actions, (std::vector<Action>{bell(), title("a"), idle(), life("reset"),
                                                life("shell_prompt"), bell()}));
}

TEST(OutputFilter, Boundaries) {
    const std::string over0 = sized("0;", 4097);
    const std::string long0 = sized("0;", 5000);
    // It starts like a report that would act, so the missing action in the cases below comes from
    // its length.
    const std::string long7501 = sized("7501;state=idle;message=", 5000);
    // In a title of 4096 bytes, ESC, "]", "0;" and BEL take 5, which leaves 4091 for the text;
    // with ST it is 4090. Many cases end in a BEL that must give a bell: it does so only if the
    // filter is back in plain text by then, whereas inside a sequence the BEL would be its
    // terminator.
    const std::vector<Case> cases = {
        // Length: 4096 bytes from ESC through terminator are interpreted.
        {"title of 4096",
         sized("0;", 4096),
         sized("0;", 4096),
         {title(std::string(4096 - 5, 'x'))}},
        {"title of 4096 with ST",
         sized("0;", 4096, ST),
         sized("0;", 4096, ST),
         {title(std::string(4096 - 6, 'x'))}},
        {"title of 4097", over0, over0, {}},
        // ESC as byte 4096 and "\" as byte 4097: over-long, but ended.
        {"ST across the limit", sized("0;", 4097, ST) + BEL, sized("0;", 4097, ST) + BEL, {bell()}},
        // ESC as byte 4097: skipped; the "\" after it ends the skip.
        {"ESC as byte 4097",
         sized("0;", 4096, "", 'x') + ESC + "\\" + BEL,
         sized("0;", 4096, "", 'x') + ESC + "\\" + BEL,
         {bell()}},
        {"title of 5000 passes whole", long0 + "after" + BEL, long0 + "after" + BEL, {bell()}},
        {"report of 4096", "a" + fg_report(4096) + "b", "ab", {foreground(std::nullopt)}},
        {"report of 4096 with ST", fg_report(4096, ST), "", {foreground(std::nullopt)}},
        {"report of 4097", "a" + fg_report(4097) + "b", "ab", {}},
        {"report of 5000 disappears", "a" + long7501 + "b" + BEL, "ab" + BEL, {bell()}},
        {"over-long report at end of stream", "a" + long7501.substr(0, 4500), "a", {}},
        // Interrupted: the bytes before the ESC go out as they were.
        {"report interrupted by CSI",
         ESC + "]7501;state=idle" + ESC + "[0m",
         ESC + "]7501;state=idle" + ESC + "[0m",
         {}},
        {"title interrupted by reset",
         ESC + "]0;x" + ESC + "c",
         ESC + "]0;x" + ESC + "c",
         {life("reset")}},
        {"title interrupted by a title",
         ESC + "]0;x" + ESC + "]2;y" + BEL,
         ESC + "]0;x" + ESC + "]2;y" + BEL,
         {title("y")}},
        {"report interrupted by a report",
         ESC + "]7501;state=" + ESC + "]7501;?" + BEL,
         ESC + "]7501;state=",
         {query()}},
        // The second ESC interrupts, so the "\" after it ends nothing.
        {"ESC ESC then backslash",
         ESC + "]0;x" + ESC + ST + BEL,
         ESC + "]0;x" + ESC + ST + BEL,
         {bell()}},
        {"interrupted by ESC ESC",
         ESC + "]0;x" + ESC + ESC + "]0;y" + BEL,
         ESC + "]0;x" + ESC + ESC + "]0;y" + BEL,
         {title("y")}},
        // A BEL right after ESC still terminates; the ESC is part of the body.
        {"ESC then BEL", ESC + "]0;x" + ESC + BEL, ESC + "]0;x" + ESC + BEL, {title("x" + ESC)}},
        {"ESC ESC before a title",
         ESC + ESC + "]0;x" + BEL,
         ESC + ESC + "]0;x" + BEL,
         {title("x")}},
        {"many ESCs", ESC + ESC + ESC + "c", ESC + ESC + ESC + "c", {life("reset")}},
        // 8-bit introducers are ordinary bytes.
        {"8-bit OSC",
         "\x9d"
         "0;x" +
             BEL,
         "\x9d"
         "0;x" +
             BEL,
         {bell()}},
        {"8-bit ST",
         ESC + "]0;x\xc4\x9c" + "y" + BEL,
         ESC + "]0;x\xc4\x9c" + "y" + BEL,
         {title("x\xc4\x9cy")}},
        {"8-bit 7501",
         "\x9d"
         "7501;state=idle\x9c",
         "\x9d"
         "7501;state=idle\x9c",
         {}},
        // End of stream.
        {"open report", "out" + ESC + "]7501;stat", "out", {}},
        {"open report prefix", "out" + ESC + "]7501;", "out", {}},
        {"open 7501 without semicolon", "out" + ESC + "]7501", "out" + ESC + "]7501", {}},
        {"open title", "out" + ESC + "]0;ti", "out" + ESC + "]0;ti", {}},
        {"lone ESC", "out" + ESC, "out" + ESC, {}},
        {"skipping title", long0.substr(0, 4500), long0.substr(0, 4500), {}},
    };
    // The end-of-stream cases turn on the semicolon: "7501" alone could still become another
    // number and comes out, while from "7501;" on the open report is dropped. An interrupted
    // report, by contrast, goes out as ordinary bytes.
    check(cases);
}

TEST(OutputFilter, QueryAnswer) {
    // The length is spelt out: the query's 8 bytes and the 2 of ST make 10, so a missing or an
    // additional byte fails.
    EXPECT_EQ(kQueryAnswer, std::string_view("\x1b]7501;?\x1b\\", 10));
    // A query is a report in its query form, whichever terminator it used.
    for (const std::string& terminator : {BEL, ST}) {
        EXPECT_EQ(run(ESC + "]7501;?" + terminator).actions, std::vector<Action>{query()});
    }
}

// Shell output with every kind of sequence, including long ones.
std::string corpus() {
    std::string s = "$ ls\r\nfile\tother" + BEL + ESC + "[1;31mred" + ESC + "[0m\r\n";
    s +=
        ESC + "]0;title" + ST + ESC + "]7501;state=idle" + BEL + "x" + ESC + "]7;file:///tmp" + BEL;
    s += ESC + "]7501;?" + ST + ESC + "c" + ESC + "]133;A" + BEL + ESC + ESC + "]2;t2" + BEL;
    s += ESC + "]7501;state=idle" + ESC + "[0m" + "\x9d\x9c" + ESC + "]9;4;1;50" + BEL;
    s += ESC + "]52;c;" + base64::encode("copied") + ST + ESC + "]777;notify;T;B" + BEL;
    // The title's body ends in an ESC directly before BEL, so a cut between the two leaves the
    // filter not knowing whether ST, an interruption or a BEL follows.
    s += ESC + "]7501;fg;" + BEL + ESC + "]0;x" + ESC + BEL;
    // At the limit, one over it ending on its terminator, and two skipped.
    s += sized("0;", 4096) + fg_report(4097, ST);
    // The long title passes and the long report vanishes; "mid" and "tail" show that each skip
    // ends at the right byte. The open report at the end leaves finish something to drop.
    s += sized("2;", 4200) + "mid" + sized("7501;", 4200) + "tail" + ESC + "]7501;sta";
    return s;
}

TEST(OutputFilter, EverySplitPointGivesTheSameResult) {
    const std::string input = corpus();
    // The uncut run is only a reference: this test proves that cuts change nothing, and the tables
    // above show that the result is right.
    const Scanned whole = run(input);
    // Guards the test itself: if the corpus gave few actions, equal results would prove little.
    ASSERT_GE(whole.actions.size(), 12u);
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        // ASSERT stops at the first bad cut. The input is over 16,000 bytes long, and one fault
        // could otherwise fail at thousands of offsets.
        ASSERT_EQ(run(input, {cut}), whole) << "cut at " << cut;
    }
    // An input of n bytes has n - 1 inner offsets: 5 bytes are cut at 1, 2, 3 and 4. With chunks
    // of one byte, whatever the filter knows of a sequence must survive from feed to feed.
    std::vector<std::size_t> every(input.size() - 1);
    for (std::size_t i = 0; i < every.size(); ++i)
        every[i] = i + 1;
    EXPECT_EQ(run(input, every), whole) << "one byte at a time";

    // Random cuts, several per run, so a sequence spans many chunks.
    std::mt19937 rng(7501);
    // The seed is fixed, so a failing round fails again with the same cuts.
    for (int round = 0; round < 300; ++round) {
        std::vector<std::size_t> cuts;
        std::size_t at = 0;
        while (true) {
            // Steps run from 1 to 600, so the cuts ascend without repeats, as run needs, and a
            // sequence of 4096 bytes spans at least seven chunks.
            at += 1 + rng() % 600;
            if (at >= input.size()) break;
            cuts.push_back(at);
        }
        ASSERT_EQ(run(input, cuts), whole) << "round " << round;
    }
}

// The reader hands a chunk that passes on as it is, without feeding it. A
// twin filter fed every chunk shows that feed would have given exactly that
// chunk and nothing else, and the stream as a whole comes out the same.
TEST(OutputFilter, AChunkThatPassesIsWhatFeedWouldGive) {
    std::string input;
    // Each corpus ends inside an open 7501 report, so from the second copy on the plain line
    // continues that report. Such harmless-looking bytes are the ones passes must refuse.
    for (int i = 0; i < 40; ++i)
        input += "plain output line " + std::to_string(i) + "\r\n" + corpus();
    const Scanned whole = run(input);
    std::mt19937 rng(1201);
    std::size_t passed = 0, fed = 0;
    for (int round = 0; round < 50; ++round) {
        // The twin is fed every chunk, the filter only those that do not pass. Both must stay in
        // step, so a chunk that passes may not be one that would have changed the filter's state.
        Filter filter, twin;
        Output out, twin_out;
        Scanned result;
        for (std::size_t from = 0; from < input.size();) {
            // Chunks are 1 to 300 bytes long, short enough that some hold nothing but plain text;
            // substr shortens the last one to what is left.
            const std::string_view chunk = std::string_view(input).substr(from, 1 + rng() % 300);
            from += chunk.size();
            twin.feed(chunk, twin_out);
            // Asked before the filter sees the chunk, since the answer depends on the state the
            // earlier chunks left behind.
            if (filter.passes(chunk)) {
                ++passed;
                ASSERT_EQ(twin_out.bytes, chunk);
                ASSERT_TRUE(twin_out.actions.empty());
                result.bytes += chunk;
                continue;
            }
            ++fed;
            filter.feed(chunk, out);
            result.bytes += out.bytes;
            result.actions.insert(result.actions.end(), out.actions.begin(), out.actions.end());
        }
        filter.finish(out);
        result.bytes += out.bytes;
        ASSERT_EQ(result, whole) << "round " << round;
    }
    // Both paths must have been taken: if passes refused every chunk, the comparison with the twin
    // would never run and the test would still succeed.
    EXPECT_GT(passed, 0u);
    EXPECT_GT(fed, 0u);
    // Plain bytes inside an open sequence do not pass: they are held back.
    Filter filter;
    Output out;
    filter.feed(ESC + "]0;tit", out);
    EXPECT_FALSE(filter.passes("le and more"));
    // A BEL goes out unchanged but also gives an action, so its chunk has to be fed.
    EXPECT_FALSE(Filter().passes("a bell" + BEL));
    EXPECT_TRUE(Filter().passes("plain"));
}

TEST(OutputFilter, EveryPairOfSplitPointsInShortSequences) {
    // At 47 bytes, trying every pair is cheap: 46 offsets with a <= b make 1081 runs. The input
    // still holds both terminators, an interrupted report and a doubled ESC.
    const std::string input = ESC + "]0;ab" + ST + ESC + "]7501;state=idle" + ST + BEL + ESC +
                              "]7501;x" + ESC + "c" + ESC + ESC + "]133;A" + BEL;
    const Scanned whole = run(input);
    for (std::size_t a = 1; a < input.size(); ++a) {
        // Starting at a, not a + 1, includes an empty middle chunk, which must change nothing even
        // in the middle of an ST.
        for (std::size_t b = a; b < input.size(); ++b) {
            ASSERT_EQ(run(input, {a, b}), whole) << "cuts at " << a << " and " << b;
        }
    }
}

TEST(OutputFilter, ReusesTheCallersBuffers) {
    Filter filter;
    Output out;
    std::string chunk;
    // Each line is 32 bytes, so the loop stops at 254 lines, or 8128 bytes, with one bell action
    // per line. Both buffers thus get filled.
    while (chunk.size() < 8192 - 64)
        chunk += "line of output " + ESC + "[32mgreen" + ESC + "[0m" + BEL + "\r\n";
    filter.feed(chunk, out);
    // Taken after the first feed, which may still have to grow the buffers. Later chunks are the
    // same and need no more room.
    const char* bytes = out.bytes.data();
    const Action* actions = out.actions.data();
    for (int i = 0; i < 100; ++i) {
        filter.feed(chunk, out);
        // Equality also shows that feed replaces the old contents: if it appended, the second
        // round would hold the chunk twice.
        ASSERT_EQ(out.bytes, chunk);
        // An unchanged address means the storage was kept and not allocated anew, which a reader
        // feeding chunk after chunk with one Output relies on.
        ASSERT_EQ(out.bytes.data(), bytes);
        ASSERT_EQ(out.actions.data(), actions);
    }
}

}  // namespace
}  // namespace osc7501
