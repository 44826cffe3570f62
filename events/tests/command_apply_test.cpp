/*
 * Checks what commands do to the workspace model by turning both the model and the published
 * events into text and comparing them with expected strings. A helper builds one known fixture,
 * short builders make the commands, and a table gives for each command the result, the numbered
 * events and the model afterwards. The order in a table run matters: fixture, optional setup,
 * subscribe, command, drain, snapshot, since the expected sequence numbers and revisions count up
 * from the fixture's. Smaller tests after the table cover what the text form leaves out, such as
 * pane records, along with direct calls to detach, set_resume and sole_docked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "events/command.h"
#include "events/dispatcher.h"
#include "events/session_detach.h"
#include "events/tests/envelope_probe.h"
#include "support/json/writer.h"

namespace events {
namespace {

using testing::describe;
using testing::drain;

// NaN compares false with each bound, so a range check made of "too small or too large" alone
// would let it through. The resize and float rows use it to show that it is refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity does compare, but is no usable size. The rows try it as a negative ratio and as one
// member of a frame.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Goes through the JSON writer so that the text carries the value in full: a whole number keeps
// its fraction, as 0 gives 0.0, and a third gives 0.3333333333333333. A rounding format such as
// two decimals would hide small errors in a ratio.
std::string number(double d) {
    return json::write(json::Value(d));
}

// Walks the layout tree depth first, giving a leaf as its block id and a split as axis, ratio,
// first side, second side. A row of t1 and t2 whose left half is split downwards with t4 reads
// h(0.5,v(0.5,t1,t4),t2), so nesting and the order of the sides both show in a comparison.
std::string describe(const Layout& layout) {
    if (const Layout::Block* leaf = layout.as_block()) return leaf->block_id;
    // Dereferenced without a test because a layout that is no block is taken to be a split. A
    // third kind of layout would need its own branch before this line.
    const Layout::Split& split = *layout.as_split();
    // The leading std::string is needed: the conditional yields a plain character pointer, and the
    // pieces joined after it need a string on one side of the plus.
    return std::string(split.axis == Axis::Horizontal ? "h(" : "v(") + number(split.ratio) + "," +
           describe(*split.first) + "," + describe(*split.second) + ")";
}

// A workspace on one line:
//   "Workspace" rev=8 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1
//   float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,…
std::string describe(const Session& s) {
    // Labels are written as JSON strings, so an empty label shows as "" and a quote or a space
    // inside one cannot be mistaken for the separators of the line.
    std::string out = json::write(json::Value(s.label));
    // Only the host's id is shown, and only when there is a host. A change to the host's other
    // fields would not appear in this text.
    if (s.remote) out += " remote=" + s.remote->id;
    // The dash stands for a workspace without an active tab, as after its last tab has closed.
    out += " rev=" + std::to_string(s.revision) + " active=" + s.active_window.value_or("-");
    // Tabs are printed in their stored order, so a row also fails when tabs are right but
    // reordered.
    for (const Window& w : s.windows) {
        // The selection is printed for each tab, not just the active one, because a tab that is
        // left keeps its own: after t3 is focused in w4, w1 still reads sel=t1.
        out += " | " + w.window_id + " " + json::write(json::Value(w.label)) + " " +
               describe(w.layout) + " sel=" + w.selected_block;
        // Left out when there is no zoom, so a row that expects a zoom to end simply has no zoom=
        // in its string.
        if (w.zoomed_block) out += " zoom=" + *w.zoomed_block;
        // The first floating pane brings the heading and later ones a comma, so a tab without
        // floating panes prints nothing here. The order is the stored one: a pane floated next to
        // t5 is expected after it.
        for (std::size_t i = 0; i < w.floating.size(); ++i) {
            const Frame& f = w.floating[i].frame;
            out += (i == 0 ? " float=" : ",") + w.floating[i].block_id + "@[" + number(f[0]) + "," +
                   number(f[1]) + "," + number(f[2]) + "," + number(f[3]) + "]";
        }
    }
    // Printed even when nothing is hidden, unlike float and zoom. An empty workspace therefore
    // reads "hidden= | blocks=".
    out += " | hidden=";
    for (std::size_t i = 0; i < s.hidden.size(); ++i)
        out += (i == 0 ? "" : ",") + s.hidden[i];
    // Lists the keys of the block map, docked, floating and hidden alike. Moving a pane must leave
    // this list as it is; closing one must shorten it. The contents of the records are not shown.
    out += " | blocks=";
    // A flag takes the place of the index used above, since the map is walked by its entries and
    // has no position to test.
    bool first = true;
    for (const auto& [id, block] : s.blocks) {
        out += (first ? "" : ",") + id;
        first = false;
    }
    return out;
}

// Folds success and failure into one text, so a row needs a single expected string for either. A
// command that closed nothing reads closed=[], which is a success and distinct from any "error: "
// text.
std::string describe(const Result<std::vector<std::string>>& result) {
    if (!result.ok()) return "error: " + result.message();
    std::string out = "closed=[";
    for (std::size_t i = 0; i < result->size(); ++i)
        out += (i == 0 ? "" : ",") + (*result)[i];
    return out + "]";
}

// Short builders; the session is "default" unless given.
Command focus(std::string b, std::string s = "default") {
    // The builders take the pane first and the session last, so that the session can be left out;
    // the command structs hold the session first. Keep the swap in mind when adding a builder, as
    // both are strings and the compiler accepts either order.
    return {Command::Focus{s, b}};
}
// The rows expect switching on to select the pane and activate its tab. Switching off ends the
// zoom of the pane's tab whichever pane holds it: with t2 zoomed, zoom("t1", false) clears it and
// t2 stays selected.
Command zoom(std::string b, bool on, std::string s = "default") {
    return {Command::Zoom{s, b, on}};
}
// The path leads from the root to a split, 0 for the first side and 1 for the second, and empty
// for the root itself. In w1, {0} lands on t1, a pane, and is refused. Both limits, 0.05 and 0.95,
// are accepted while 0.049 and 0.9500001 are not, and the ratio is judged after the session but
// before the window.
Command resize(std::string w, std::vector<std::uint64_t> path, double ratio,
               std::string s = "default") {
    return {Command::Resize{s, w, std::move(path), ratio}};
}
// Works on docked, floating and hidden panes alike. A pane counts only within the given session,
// so closing t9 of "solo" through "default" is expected to fail as unknown.
Command close(std::string b, std::string s = "default") {
    return {Command::Close{s, b}};
}
// Has no session parameter; the rows swap within "default" only. Both panes must be docked in one
// tab, and the selection follows the pane, not the place: after t1 and t2 change sides, t1 is
// still selected.
Command swap(std::string a, std::string b) {
    return {Command::Swap{"default", a, b}};
}
// The underscore is there because float is a C++ keyword. The frame is x, y, width, height and is
// passed on unfitted, for the rows to check the fitting: {-1,-1,0.05,2} becomes [0.0,0.0,0.1,1.0],
// and {0.9,0.9,0.5,0.5} is pushed back to [0.5,0.5,0.5,0.5] so that it ends at the edge. Without a
// frame, a pane that is not yet floating gets [0.2,0.2,0.6,0.6].
Command float_(std::string b, std::optional<Frame> frame = {}, std::string s = "default") {
    return {Command::Float{s, b, frame}};
}
// The pane b joins the tab of target, which must itself be docked. Docking t4 beside t2 in the row
// t1, t2 gives h(1/3,t1,h(0.5,t2,t4)), three equal thirds, since half of the remaining 2/3 is 1/3.
// A pane docked already is refused before the target is looked at, which is why docking t1 onto
// itself reports the pane and docking t5 onto itself the target.
Command dock(std::string b, std::string target, Axis axis, std::string s = "default") {
    return {Command::Dock{s, b, target, axis}};
}
// The hidden list is ordered by when a pane was last hidden. Hiding t4 again while the list is
// t4,t2 gives t2,t4, but with t4 alone the list would come out the same, and the command counts as
// no change.
Command hide(std::string b, std::string s = "default") {
    return {Command::Hide{s, b}};
}
// Without a window the text names the workspace itself. An empty text is a valid label, and a text
// equal to the present label publishes nothing.
Command label(std::optional<std::string> w, std::string text, std::string s = "default") {
    return {Command::Label{s, std::move(w), text}};
}
// A new workspace starts at revision 0 without tabs. An empty id and an id in use give the same
// error.
Command create(std::string s, std::string text, std::optional<RemoteHost> remote = {}) {
    return {Command::CreateSession{s, text, std::move(remote)}};
}
// The result lists the panes that went with the workspace, though the rows expect just one event
// and no block_closed for each of them.
Command destroy(std::string s) {
    return {Command::DestroySession{s}};
}

// A helper because ASSERT_TRUE works only in functions returning void. A failure is recorded with
// the error text and leaves this helper alone, so the calling setup goes on to its next step.
void must(Result<std::vector<std::string>> result) {
    ASSERT_TRUE(result.ok()) << result.message();
}
// The same for calls whose success carries no value.
void must(Result<void> result) {
    ASSERT_TRUE(result.ok()) << result.message();
}

// The model every row starts from, at sequence 19, revision 8:
//   tab w1 "Shell": t1 | t2 side by side, t5 floating, t1 selected, active;
//   tab w4 "Logs": t3 alone; t4 hidden.
// Splits use up window numbers too, hence w4.
void build_fixture(Dispatcher& d) {
    // Without a pane to stand beside, the block opens a new tab, here w1 labelled "Shell". These
    // eight calls raise the revision once each, which gives the 8 the rows count from; adding,
    // dropping or reordering a call shifts the expected numbers in the whole table.
    must(d.add_block("default", "t1", std::nullopt, Axis::Horizontal, "Shell", std::nullopt));
    must(d.add_block("default", "t2", "t1", Axis::Horizontal, "", std::nullopt));
    // The pane enters docked below t2 and is then floated, which takes the split away again and
    // leaves h(0.5,t1,t2). The split has still used a number: w2 went to t2's and w3 to this one.
    must(d.add_block("default", "t5", "t2", Axis::Vertical, "", std::nullopt));
    must(d.command(float_("t5")));
    must(d.add_block("default", "t3", std::nullopt, Axis::Horizontal, "Logs", std::nullopt));
    // Takes w5 for its split, so the next tab made after the fixture is w6.
    must(d.add_block("default", "t4", "t3", Axis::Vertical, "", std::nullopt));
    must(d.command(hide("t4")));
    // Must come last. Adding the "Logs" panes has moved the focus away, and the rows start from w1
    // active with t1 selected.
    must(d.command(focus("t1")));
}

// The expected strings in the table are this one with the effect of a single command worked in.
// Two raw literals are joined by the compiler, so the blank before the closing bracket of the
// first one belongs to the text.
constexpr std::string_view kFixture =
    R"("Workspace" rev=8 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
    R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)";

// A second workspace "solo" holding t9 in tab w6 (events 20 to 24).
void add_solo(Dispatcher& d) {
    // Publishes one event, 20, and leaves the workspace at revision 0. The block added next opens
    // a tab with four more, 21 to 24, and brings it to revision 1, so the command under test
    // starts at 25 and ends at revision 2.
    must(d.command(create("solo", "Solo")));
    must(d.add_block("solo", "t9", std::nullopt, Axis::Horizontal, "Solo", std::nullopt));
}
// The same with t9 hidden, which closes its tab: a workspace without tabs.
void add_solo_hidden(Dispatcher& d) {
    add_solo(d);
    // The pane stays in the workspace, which gives the float and dock rows a known pane with no
    // tab to put it in.
    must(d.command(hide("t9", "solo")));
}

// Checks the starting point on its own. When this fails, the rows below can fail for the same
// reason, so look here first.
TEST(ApplyCommand, FixtureIsTheModelTheRowsAssume) {
    Dispatcher d(64);
    build_fixture(d);
    Snapshot snap = d.snapshot();
    EXPECT_EQ(snap.sequence, 19u);
    EXPECT_EQ(describe(snap.sessions.at("default")), kFixture);
}

// One row of the table. Whether events is empty decides how the row is checked: if it is, model
// and session are not read and may be left at their defaults, which is why short rows stop after
// the result.
struct ApplyCase {
    std::string name;
    std::function<void(Dispatcher&)> setup;  // after the fixture, before subscribing
    // The one command whose effects are measured; anything needed beforehand belongs in setup,
    // whose events are not collected.
    Command command;
    // Compared with the text made from the command's result, so it begins with closed= or error:
    // in the rows.
    std::string result;
    std::vector<std::string> events;  // empty: the model must be exactly as before
    std::string model = "";           // the session afterwards; "absent" when gone
    std::string session = "default";
};

// The rows cover success, no change and failure for each kind of command. Those with two faults at
// once also fix the order of the checks: float with an infinite frame and an unknown pane must
// report the frame.
TEST(ApplyCommand, EffectsEventsAndFailuresOfEveryCommand) {
    // An empty function, which tests as false, so the loop skips it. Calling it would throw.
    const std::function<void(Dispatcher&)> none;
    // The fixture's revision 8 raised once. Rows put their own sequence number in front, since
    // this event comes after any others the command publishes. Rows whose setup ran commands in
    // "default" spell the event out with a higher revision.
    const std::string svc9 = R"(session_view_changed default {"revision":9})";
    // A command raises the revision by one however many events it publishes, while the sequence
    // grows with each event. Closing t3 gives block_closed 20, window_closed 21 and the view
    // change 22, all under revision 9; where the active tab changes as well, that event stands
    // just before the view change. A setup command shifts both counts: after one zoom, the next
    // event is 21 and the next revision 10.
    const ApplyCase cases[] = {
        // focus
        {"focus another pane of the active tab",
         none,
         focus("t2"),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t2 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"focus the selected pane of the active tab changes nothing", none, focus("t1"),
         "closed=[]"},
        {"focus in another tab makes it active",
         none,
         focus("t3"),
         "closed=[]",
         {R"(20 active_window_changed default {"window_id":"w4"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w4 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"focus a floating pane",
         none,
         focus("t5"),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t5 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"focus in a zoomed tab moves the zoom",
         [](Dispatcher& d) { must(d.command(zoom("t1", true))); },
         focus("t2"),
         "closed=[]",
         {R"(21 session_view_changed default {"revision":10})"},
         R"("Workspace" rev=10 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t2 zoom=t2 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"focus a hidden pane", none, focus("t4"), "error: unknown block"},
        {"focus a pane of no tab", none, focus("t9"), "error: unknown block"},
        {"focus in an unknown workspace", none, focus("t1", "nope"), "error: unknown session"},

        // zoom
        {"zoom a pane of the active tab",
         none,
         zoom("t2", true),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t2 zoom=t2 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"zoom a pane of another tab makes it active",
         none,
         zoom("t3", true),
         "closed=[]",
         {R"(20 active_window_changed default {"window_id":"w4"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w4 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 zoom=t3 | hidden=t4 | )"
         R"(blocks=t1,t2,t3,t4,t5)"},
        {"unzoom a tab without zoom changes nothing", none, zoom("t1", false), "closed=[]"},
        {"unzoom ends whichever zoom the tab has, the selection stays",
         [](Dispatcher& d) { must(d.command(zoom("t2", true))); },
         zoom("t1", false),
         "closed=[]",
         {R"(21 session_view_changed default {"revision":10})"},
         R"("Workspace" rev=10 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t2 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"zoom a hidden pane", none, zoom("t4", true), "error: unknown block"},

        // resize
        {"resize the root split",
         none,
         resize("w1", {}, 0.25),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.25,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"resize to the lowest ratio",
         none,
         resize("w1", {}, 0.05),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.05,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"resize to the highest ratio",
         none,
         resize("w1", {}, 0.95),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.95,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"resize to the current ratio changes nothing", none, resize("w1", {}, 0.5), "closed=[]"},
        {"resize below the range", none, resize("w1", {}, 0.049),
         "error: ratio must be between 0.05 and 0.95"},
        {"resize above the range", none, resize("w1", {}, 0.9500001),
         "error: ratio must be between 0.05 and 0.95"},
        {"a NaN ratio is judged before the tab", none, resize("w9", {}, kNaN),
         "error: ratio must be between 0.05 and 0.95"},
        {"an infinite ratio", none, resize("w1", {}, -kInf),
         "error: ratio must be between 0.05 and 0.95"},
        {"the workspace is judged before the ratio", none, resize("w1", {}, kNaN, "nope"),
         "error: unknown session"},
        {"resize an unknown tab", none, resize("w9", {}, 0.5), "error: unknown window"},
        {"resize a path ending at a pane", none, resize("w1", {0}, 0.5),
         "error: path does not identify a split"},
        {"resize a tab of one pane", none, resize("w4", {}, 0.5),
         "error: path does not identify a split"},
        {"resize with a step that is not 0 or 1", none, resize("w1", {2}, 0.5),
         "error: invalid split path"},

        // close
        {"close a docked pane",
         none,
         close("t2"),
         "closed=[t2]",
         {R"(20 block_closed default {"block_id":"t2"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" t1 sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t3,t4,t5)"},
        {"close the last pane of a tab that is not active",
         none,
         close("t3"),
         "closed=[t3]",
         {R"(20 block_closed default {"block_id":"t3"})",
          R"(21 window_closed default {"window_id":"w4"})", "22 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | hidden=t4 | blocks=t1,t2,t4,t5)"},
        {"close the last pane of the active first tab: the next tab becomes active",
         [](Dispatcher& d) {
             // Each of these two closes publishes two events, 20 to 23, and raises the revision
             // once, to 10. The closing of t1 therefore starts at event 24 and ends at revision
             // 11.
             must(d.command(close("t2")));
             // The floating pane has to go too. If it stayed, it would dock in place of t1 and
             // keep the tab open, which is what a later row checks.
             must(d.command(close("t5")));
         },
         close("t1"),
         "closed=[t1]",
         {R"(24 block_closed default {"block_id":"t1"})",
          R"(25 window_closed default {"window_id":"w1"})",
          R"(26 active_window_changed default {"window_id":"w4"})",
          R"(27 session_view_changed default {"revision":11})"},
         R"("Workspace" rev=11 active=w4 | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t3,t4)"},
        {"close the last pane of the active second tab: the tab before it becomes active",
         [](Dispatcher& d) { must(d.command(focus("t3"))); },
         close("t3"),
         "closed=[t3]",
         {R"(22 block_closed default {"block_id":"t3"})",
          R"(23 window_closed default {"window_id":"w4"})",
          R"(24 active_window_changed default {"window_id":"w1"})",
          R"(25 session_view_changed default {"revision":10})"},
         R"("Workspace" rev=10 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | hidden=t4 | blocks=t1,t2,t4,t5)"},
        {"close the last docked pane of a tab: its floating pane docks and takes the focus",
         [](Dispatcher& d) { must(d.command(close("t2"))); },
         close("t1"),
         "closed=[t1]",
         {R"(22 block_closed default {"block_id":"t1"})",
          R"(23 session_view_changed default {"revision":10})"},
         R"("Workspace" rev=10 active=w1 | w1 "Shell" t5 sel=t5 | w4 "Logs" t3 sel=t3 | )"
         R"(hidden=t4 | blocks=t3,t4,t5)"},
        {"close the only pane of a workspace",
         add_solo,
         close("t9", "solo"),
         "closed=[t9]",
         {R"(25 block_closed solo {"block_id":"t9"})",
          R"(26 window_closed solo {"window_id":"w6"})",
          R"(27 session_view_changed solo {"revision":2})"},
         R"("Solo" rev=2 active=- | hidden= | blocks=)",
         "solo"},
        {"close a hidden pane",
         none,
         close("t4"),
         "closed=[t4]",
         {R"(20 block_closed default {"block_id":"t4"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden= | blocks=t1,t2,t3,t5)"},
        {"close a floating pane",
         none,
         close("t5"),
         "closed=[t5]",
         {R"(20 block_closed default {"block_id":"t5"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 | )"
         R"(w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4)"},
        {"close an unknown pane", none, close("t9"), "error: unknown block"},
        {"close a pane of another workspace", add_solo, close("t9"), "error: unknown block"},

        // swap
        {"swap two panes of a tab",
         none,
         swap("t1", "t2"),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t2,t1) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"swap a pane with itself changes nothing", none, swap("t1", "t1"), "closed=[]"},
        {"swap panes of two tabs", none, swap("t1", "t3"), "error: panes are not in the same tab"},
        {"swap with a floating pane", none, swap("t2", "t5"),
         "error: panes are not in the same tab"},

        // float
        {"float a hidden pane into the active tab",
         none,
         float_("t4"),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t4 )"
         R"(float=t5@[0.2,0.2,0.6,0.6],t4@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden= | )"
         R"(blocks=t1,t2,t3,t4,t5)"},
        {"float a docked pane with a frame, fitted",
         none,
         float_("t2", Frame{-1, -1, 0.05, 2}),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" t1 sel=t2 )"
         R"(float=t5@[0.2,0.2,0.6,0.6],t2@[0.0,0.0,0.1,1.0] | w4 "Logs" t3 sel=t3 | hidden=t4 | )"
         R"(blocks=t1,t2,t3,t4,t5)"},
        {"float the zoomed pane ends the zoom",
         [](Dispatcher& d) { must(d.command(zoom("t2", true))); },
         float_("t2"),
         "closed=[]",
         {R"(21 session_view_changed default {"revision":10})"},
         R"("Workspace" rev=10 active=w1 | w1 "Shell" t1 sel=t2 )"
         R"(float=t5@[0.2,0.2,0.6,0.6],t2@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | )"
         R"(blocks=t1,t2,t3,t4,t5)"},
        {"float a floating pane with a frame moves only its frame",
         none,
         float_("t5", Frame{0.9, 0.9, 0.5, 0.5}),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.5,0.5,0.5,0.5] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"float a floating pane without a frame changes nothing", none, float_("t5"), "closed=[]"},
        {"float the last docked pane of a tab", none, float_("t3"),
         "error: a tab's last docked pane cannot float"},
        {"a bad frame is judged before the pane", none, float_("t9", Frame{0, kInf, 1, 1}),
         "error: frame must be four numbers"},
        {"float with a NaN frame", none, float_("t1", Frame{kNaN, 0, 1, 1}),
         "error: frame must be four numbers"},
        {"float an unknown pane", none, float_("t9"), "error: unknown block"},
        {"float a hidden pane in a workspace without tabs", add_solo_hidden,
         float_("t9", {}, "solo"), "error: the workspace has no tab"},

        // dock
        {"dock a floating pane beside a pane of another tab",
         none,
         dock("t5", "t3", Axis::Vertical),
         "closed=[]",
         {R"(20 active_window_changed default {"window_id":"w4"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w4 | w1 "Shell" h(0.5,t1,t2) sel=t1 | )"
         R"(w4 "Logs" v(0.5,t3,t5) sel=t5 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"dock a hidden pane rebalances the row it joins",
         none,
         dock("t4", "t2", Axis::Horizontal),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.3333333333333333,t1,h(0.5,t2,t4)) sel=t4 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden= | blocks=t1,t2,t3,t4,t5)"},
        {"dock into a zoomed tab ends the zoom",
         [](Dispatcher& d) { must(d.command(zoom("t1", true))); },
         dock("t4", "t1", Axis::Vertical),
         "closed=[]",
         {R"(21 session_view_changed default {"revision":10})"},
         R"("Workspace" rev=10 active=w1 | w1 "Shell" h(0.5,v(0.5,t1,t4),t2) sel=t4 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden= | blocks=t1,t2,t3,t4,t5)"},
        {"dock a docked pane", none, dock("t1", "t2", Axis::Horizontal),
         "error: pane is already docked"},
        {"dock a docked pane onto itself", none, dock("t1", "t1", Axis::Horizontal),
         "error: pane is already docked"},
        {"dock a floating pane onto itself", none, dock("t5", "t5", Axis::Horizontal),
         "error: target pane is not docked in this workspace"},
        {"dock a hidden pane onto itself", none, dock("t4", "t4", Axis::Horizontal),
         "error: target pane is not docked in this workspace"},
        {"dock a pane that is in no place", none, dock("t9", "t1", Axis::Horizontal),
         "error: unknown block"},
        {"dock in a workspace without tabs", add_solo_hidden,
         dock("t9", "t9", Axis::Horizontal, "solo"),
         "error: target pane is not docked in this workspace"},

        // hide
        {"hide a docked pane",
         none,
         hide("t2"),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" t1 sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4,t2 | blocks=t1,t2,t3,t4,t5)"},
        {"hide the only hidden pane changes nothing", none, hide("t4"), "closed=[]"},
        {"hide a hidden pane moves it to the end",
         [](Dispatcher& d) { must(d.command(hide("t2"))); },
         hide("t4"),
         "closed=[]",
         {R"(21 session_view_changed default {"revision":10})"},
         R"("Workspace" rev=10 active=w1 | w1 "Shell" t1 sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t2,t4 | blocks=t1,t2,t3,t4,t5)"},
        {"hide the last pane of a tab closes it",
         none,
         hide("t3"),
         "closed=[]",
         {R"(20 window_closed default {"window_id":"w4"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | hidden=t4,t3 | blocks=t1,t2,t3,t4,t5)"},
        {"hide a floating pane",
         none,
         hide("t5"),
         "closed=[]",
         {"20 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 | )"
         R"(w4 "Logs" t3 sel=t3 | hidden=t4,t5 | blocks=t1,t2,t3,t4,t5)"},
        {"hide an unknown pane", none, hide("t9"), "error: unknown block"},

        // label
        {"label a tab",
         none,
         label("w4", "Build"),
         "closed=[]",
         {R"(20 window_label_changed default {"label":"Build","window_id":"w4"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Build" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"label a tab with the empty text",
         none,
         label("w1", ""),
         "closed=[]",
         {R"(20 window_label_changed default {"label":"","window_id":"w1"})", "21 " + svc9},
         R"("Workspace" rev=9 active=w1 | w1 "" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"label the workspace",
         none,
         label(std::nullopt, "Work"),
         "closed=[]",
         {R"(20 session_label_changed default {"label":"Work"})", "21 " + svc9},
         R"("Work" rev=9 active=w1 | w1 "Shell" h(0.5,t1,t2) sel=t1 )"
         R"(float=t5@[0.2,0.2,0.6,0.6] | w4 "Logs" t3 sel=t3 | hidden=t4 | blocks=t1,t2,t3,t4,t5)"},
        {"label a tab with its own label changes nothing", none, label("w4", "Logs"), "closed=[]"},
        {"label the workspace with its own label changes nothing", none,
         label(std::nullopt, "Workspace"), "closed=[]"},
        {"label an unknown tab", none, label("w9", "x"), "error: unknown window"},
        {"label in an unknown workspace", none, label(std::nullopt, "x", "nope"),
         "error: unknown session"},

        // create_session, destroy_session
        {"create a workspace",
         none,
         create("alpha", "Alpha"),
         "closed=[]",
         {R"(20 session_created alpha {"session":{"label":"Alpha","session_id":"alpha"}})"},
         R"("Alpha" rev=0 active=- | hidden= | blocks=)",
         "alpha"},
        {"create a workspace on a remote host",
         none,
         create("beta", "", RemoteHost{"h1", "Box", "box.lan", std::nullopt, 22}),
         "closed=[]",
         {R"(20 session_created beta {"session":{"label":"","session_id":"beta"}})"},
         R"("" remote=h1 rev=0 active=- | hidden= | blocks=)",
         "beta"},
        {"create a workspace that exists", none, create("default", "Again"),
         "error: session already exists or empty id"},
        {"create a workspace without an id", none, create("", "Nameless"),
         "error: session already exists or empty id"},
        {"destroy a workspace: its panes in byte order of their ids",
         [](Dispatcher& d) {
             // The id is chosen to sort between t1 and t2 by bytes, though it was added last and
             // is the highest number. Creation order or numeric order would both put it at the
             // end. Opening its tab takes events 20 to 23.
             must(d.add_block("default", "t10", std::nullopt, Axis::Horizontal, "", std::nullopt));
         },
         destroy("default"),
         "closed=[t1,t10,t2,t3,t4,t5]",
         {R"(24 session_destroyed default {"session_id":"default"})"},
         "absent"},
        {"destroy an unknown workspace", none, destroy("nope"), "error: unknown session"},
    };

    // Each row gets a dispatcher of its own, so no row depends on another and they may be
    // reordered freely.
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatcher d(64);
        build_fixture(d);
        // Runs before the subscription, so that its events stay out of the comparison and its
        // changes are already part of the "before" state.
        if (c.setup) c.setup(d);
        // Gives the state at this moment and the receiver for what follows. Subscribing any
        // earlier would mix fixture and setup events into the row's list.
        auto [before, rx] = d.subscribe();

        EXPECT_EQ(describe(d.command(c.command)), c.result);
        // Has to follow the command, as it takes what has been published so far. The texts include
        // the sequence number, so a gap or a wrong order fails as well as a wrong event.
        EXPECT_EQ(describe(drain(rx)), c.events);

        Snapshot after = d.snapshot();
        // Covers failed commands and successful ones without effect alike; the result text above
        // has already told the two apart.
        if (c.events.empty()) {
            // Failed or changed nothing: nothing published, no revision raised.
            EXPECT_EQ(after.sequence, before.sequence);
            // Compares the sessions themselves rather than their text, and so also the parts the
            // text leaves out, such as pane records.
            EXPECT_TRUE(after.sessions == before.sessions);
            // These rows give no model, and comparing with the empty default would fail.
            continue;
        }
        // Uses find because the workspace may be gone: after destroy the row expects "absent". For
        // create it is the new id, which was not there before.
        auto it = after.sessions.find(c.session);
        EXPECT_EQ(it == after.sessions.end() ? "absent" : describe(it->second), c.model);
        // Every other workspace is left as it was.
        for (const auto& [id, session] : before.sessions) {
            // The row's own workspace has been compared by its text already. In a create row no
            // earlier workspace has that id, so all of them are checked here, "default" included.
            if (id != c.session) {
                EXPECT_TRUE(after.sessions.at(id) == session) << id;
            }
        }
    }
}

// Uses t3 as the witness: it outlives one command that closes another pane and one that moves t3
// itself to the hidden list.
TEST(ApplyCommand, ClosedPanesKeepTheirRecordsUntilTheyGo) {
    // The working copy leaves blocks out; committing must keep the records of
    // the panes that stay, and drop only the closed one.
    Dispatcher d(8);
    build_fixture(d);
    // Gives the record something to lose. A bare block could be rebuilt from its id and still
    // compare equal.
    must(d.set_resume("t3", *Resume::make("codex", "abc-1")));
    // A copy, kept to compare with after the commands have run. The snapshot it comes from is gone
    // at the end of this line.
    Block t3 = d.snapshot().sessions.at("default").blocks.at("t3");
    // Stops the test here if the data was not stored; two records without it could be equal and
    // would show little.
    ASSERT_TRUE(t3.resume);

    must(d.command(close("t2")));
    // Hiding takes t3 out of the layout and closes its tab, w4, yet the record must stay, as the
    // pane is still part of the workspace.
    must(d.command(hide("t3")));
    // Copied rather than bound to a reference, because the snapshot is a temporary and the checks
    // below read the session several times.
    const Session s = d.snapshot().sessions.at("default");
    EXPECT_EQ(s.blocks.count("t2"), 0u);
    EXPECT_TRUE(s.blocks.at("t3") == t3);
    // The fixture's five panes less t2.
    EXPECT_EQ(s.blocks.size(), 4u);
}

// Calls detach directly on sessions built by hand, without a dispatcher around it.
TEST(Detach, PlacesThatCommandsNeverProduce) {
    // Stored workspaces are taken as stored, so detach meets states that no
    // command makes: a pane that is in no place, a pane hidden twice.
    Session s;
    s.session_id = "s";
    // The id "a" stands twice, with "b" between, so that the result shows which of the two entries
    // was taken.
    s.hidden = {"a", "b", "a"};
    Window w;
    w.window_id = "w1";
    w.layout = Layout("c");
    w.selected_block = "c";
    s.windows.push_back(w);
    s.active_window = "w1";
    // Each id gets a record, but "lost" is in no layout, floating list or hidden list. It shows
    // that having a record is not enough for a pane to be found.
    for (const char* id : {"a", "b", "c", "lost"})
        s.blocks[id].block_id = id;

    // Filled by detach through its last argument. Both calls below share it, so the final check
    // that it is empty speaks for both.
    std::vector<SessionEvent::Kind> events;
    // detach changes the session it is given, so each case works on a copy and s stays as the
    // reference.
    Session lost = s;
    EXPECT_EQ(detach(lost, "lost", events).message(), "unknown block");
    // A failed detach must leave the session as it was, with no part of the work done.
    EXPECT_TRUE(lost == s);

    Session twice = s;
    ASSERT_TRUE(detach(twice, "a", events).ok());
    // Only the first entry goes: a, b, a becomes b, a. Removing by value would have left just b.
    EXPECT_EQ(twice.hidden, (std::vector<std::string>{"b", "a"}));
    // A hidden pane belongs to no tab, so taking it out closes none and there is nothing to
    // report.
    EXPECT_TRUE(events.empty());
}

// Differs from the commands in the table, where repeating the present state publishes nothing:
// here equal data still counts as a change.
TEST(SetResume, RaisesTheRevisionOnEveryCall) {
    Dispatcher d(8);
    build_fixture(d);
    auto [before, rx] = d.subscribe();
    const Resume resume = *Resume::make("claude", "s-1");

    must(d.set_resume("t4", resume));
    must(d.set_resume("t4", resume));  // the same data again
    // No such pane in the fixture. The failure must not add a third event, which the list below
    // would show.
    EXPECT_EQ(d.set_resume("t9", resume).message(), "unknown block");

    // Two successful calls, one event each: sequence 20 and 21, revision 9 and 10.
    EXPECT_EQ(describe(drain(rx)),
              (std::vector<std::string>{R"(20 session_view_changed default {"revision":9})",
                                        R"(21 session_view_changed default {"revision":10})"}));
    const Session s = d.snapshot().sessions.at("default");
    // The target is a hidden pane, so the data does not depend on the pane being on screen.
    EXPECT_TRUE(s.blocks.at("t4").resume == resume);
    EXPECT_EQ(s.revision, 10u);
}

// The call names a pane but no session, so the owner has to be searched for. The pane here lives
// in the second workspace.
TEST(SetResume, FindsThePaneInAnyWorkspace) {
    Dispatcher d(8);
    build_fixture(d);
    add_solo(d);
    auto [before, rx] = d.subscribe();
    must(d.set_resume("t9", *Resume::make("codex", "x")));
    // The setup used events 20 to 24 and left "solo" at revision 1, hence 25 and 2. The event
    // names "solo", which shows that the right workspace was raised.
    EXPECT_EQ(describe(drain(rx)),
              (std::vector<std::string>{R"(25 session_view_changed solo {"revision":2})"}));
    // Compared as whole sessions, so a revision raised in the wrong workspace would be caught too.
    EXPECT_TRUE(d.snapshot().sessions.at("default") == before.sessions.at("default"));
}

// True only when the pane is docked and its tab's layout holds nothing else. This is the state in
// which the float command refuses a pane.
TEST(SoleDocked, OnlyTheOnePaneOfATabLayout) {
    Dispatcher d(8);
    build_fixture(d);
    // Kept to show at the end that asking has no side effects.
    const Snapshot before = d.snapshot();
    struct Case {
        const char* session;
        const char* block;
        bool expected;
    } cases[] = {
        {"default", "t3", true},   // alone in w4
        {"default", "t1", false},  // shares w1 with t2
        {"default", "t5", false},  // floating
        {"default", "t4", false},  // hidden
        {"default", "t9", false},  // nowhere
        {"nope", "t3", false},     // no such workspace
    };
    // Unknown panes and sessions are ordinary questions answered with false, not errors, so the
    // rows need no other outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.session) + "/" + c.block);
        EXPECT_EQ(d.sole_docked(c.session, c.block), c.expected);
    }
    // One comparison after all six questions, over the whole snapshot.
    EXPECT_TRUE(d.snapshot() == before);
}

}  // namespace
}  // namespace events
