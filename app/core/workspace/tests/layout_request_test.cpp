/*
 * Checks the request bodies sent to the daemon for layout changes, along with two small helpers:
 * stepping through a list with wrap-around, and making new ids. The body cases compare whole
 * objects, so an extra, missing or renamed field fails as surely as a wrong value.
 */
#include "app/core/workspace/layout_request.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/workspace/session_id.h"
#include "app/core/workspace/wrapped_step.h"

namespace app {
namespace {

using O = JSONValue::Object;
using A = JSONValue::Array;

// Wraps the fields in the envelope shared by the commands that carry an "op". The split and tab
// requests have types of their own and are written out in full.
O cmd(O fields) { return O{{"type", "layout.command"}, {"command", std::move(fields)}}; }

TEST(LayoutRequest, BodiesCarryTheDaemonsFields) {
    // The resize rows pin the ratio's limits: 1.3 becomes 0.95 and 0.01 becomes 0.05. NaN must
    // also become 0.05, which a plain clamp would not do because every ordered comparison with NaN
    // is false. Absent options leave their field out, as with "frame", "window" and "cwd", but a
    // remote host without a user still sends null.
    const struct {
        O body;
        O expected;
    } cases[] = {
        {layout_request::split("default", "t3", Axis::horizontal),
         {{"type", "layout.split"}, {"session", "default"}, {"block", "t3"}, {"axis", "horizontal"}, {"cols", 80}, {"rows", 24}}},
        {layout_request::split("w", "t1", Axis::vertical),
         {{"type", "layout.split"}, {"session", "w"}, {"block", "t1"}, {"axis", "vertical"}, {"cols", 80}, {"rows", 24}}},
        {layout_request::resize("s", "w1", {0, 1}, 1.3),
         cmd({{"op", "resize"}, {"session", "s"}, {"window", "w1"}, {"path", A{0, 1}}, {"ratio", 0.95}})},
        {layout_request::resize("s", "w1", {}, 0.01),
         cmd({{"op", "resize"}, {"session", "s"}, {"window", "w1"}, {"path", A{}}, {"ratio", 0.05}})},
        {layout_request::resize("s", "w1", {1}, std::nan("")),
         cmd({{"op", "resize"}, {"session", "s"}, {"window", "w1"}, {"path", A{1}}, {"ratio", 0.05}})},
        {layout_request::floating("s", "t2", std::nullopt), cmd({{"op", "float"}, {"session", "s"}, {"block", "t2"}})},
        {layout_request::floating("s", "t2", std::vector<double>{0.1, 0.2, 0.5, 0.5}),
         cmd({{"op", "float"}, {"session", "s"}, {"block", "t2"}, {"frame", A{0.1, 0.2, 0.5, 0.5}}})},
        {layout_request::dock("s", "t7", "t4", Axis::horizontal),
         cmd({{"op", "dock"}, {"session", "s"}, {"block", "t7"}, {"target", "t4"}, {"axis", "horizontal"}})},
        {layout_request::zoom("s", "t1", false), cmd({{"op", "zoom"}, {"session", "s"}, {"block", "t1"}, {"enabled", false}})},
        {layout_request::label("s", std::string("w1"), " Tab "),
         cmd({{"op", "label"}, {"session", "s"}, {"window", "w1"}, {"label", " Tab "}})},
        {layout_request::label("s", std::nullopt, "Work"), cmd({{"op", "label"}, {"session", "s"}, {"label", "Work"}})},
        {layout_request::createSession("id", "New", std::nullopt),
         cmd({{"op", "create_session"}, {"session", "id"}, {"label", "New"}})},
        {layout_request::createSession("id", "R", RemoteHost{"h", "Box", "box.lan", std::nullopt, 22}),
         cmd({{"op", "create_session"}, {"session", "id"}, {"label", "R"},
              {"remote", O{{"id", "h"}, {"label", "Box"}, {"hostname", "box.lan"}, {"user", nullptr}, {"port", 22}}}})},
        {layout_request::tab("s", true, std::nullopt),
         {{"type", "layout.tab"}, {"session", "s"}, {"label", "SSH"}, {"cols", 80}, {"rows", 24}}},
        {layout_request::tab("s", false, std::string("/tmp")),
         {{"type", "layout.tab"}, {"session", "s"}, {"label", "Shell"}, {"cols", 80}, {"rows", 24}, {"cwd", "/tmp"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.body, c.expected) << c.expected.begin()->first;
        // Equality does not show that a body can be written out, so the conversion is checked
        // separately.
        EXPECT_TRUE(JSONValue(c.body).toJson().ok());
    }
}

TEST(WrappedStep, WrapsAtBothEnds) {
    const std::vector<std::string> three{"a", "b", "c"};
    EXPECT_EQ(wrappedStep(three, "c", 1), "a");
    EXPECT_EQ(wrappedStep(three, "a", -1), "c");
    EXPECT_EQ(wrappedStep(three, "b", 1), "c");
    // Steps longer than the list wrap too: 0 + 7 is 1 modulo 3, which is "b".
    EXPECT_EQ(wrappedStep(three, "a", 7), "b");
    // In C++ -7 % 3 is -1, so the remainder has to be brought back into range to reach index 2,
    // "c".
    EXPECT_EQ(wrappedStep(three, "a", -7), "c");
    EXPECT_EQ(wrappedStep({"a"}, "a", 1), "a");
    // An id not in the list has no neighbour, so the result is empty rather than the first entry.
    EXPECT_EQ(wrappedStep(three, "x", 1), std::nullopt);
    EXPECT_EQ(wrappedStep({}, "", 1), std::nullopt);
}

TEST(SessionID, IsALowerCaseVersion4UUID) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = newLowercaseUUID();
        // Fatal on purpose: the checks below index up to position 35 and must not run on a shorter
        // string.
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t k = 0; k < id.size(); ++k) {
            // The dashes of the 8-4-4-4-12 form fall at these positions: 8, then 8 + 5 = 13, 18
            // and 23.
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(id[k], '-');
            else
                EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
        }
        // The first digit of the third group carries the version.
        EXPECT_EQ(id[14], '4');
        seen.insert(id);
    }
    // The set drops repeats, so a single duplicate among the 50 ids would leave it smaller.
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace app
