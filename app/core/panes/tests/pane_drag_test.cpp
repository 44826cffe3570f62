// The pane drag payload and which drops a pane accepts.
#include <gtest/gtest.h>

#include "app/core/panes/pane_drag.h"

namespace app {
namespace {

TEST(PaneDrag, JsonFormHasOneStringMemberId) {
    EXPECT_EQ(PaneDrag{"t7"}.encode(), R"({"id":"t7"})");
    // Quotes inside an id have to be escaped on the way out and restored on the way in.
    EXPECT_EQ(PaneDrag::decode(PaneDrag{"a \"b\""}.encode())->id, "a \"b\"");
    struct Case {
        const char* text;
        std::optional<std::string> id;
    };
    // Other members are ignored, but a missing id, an id that is not a string, a value that is not
    // an object and text that is not JSON all decode to nothing.
    const Case cases[] = {
        {R"({"id":"t7"})", "t7"},
        {R"({"x":1,"id":"t7"})", "t7"},
        {R"({"x":"t7"})", std::nullopt},
        {R"({"id":7})", std::nullopt},
        {R"(["t7"])", std::nullopt},
        {"t7", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = PaneDrag::decode(c.text);
        EXPECT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, c.id) << c.text;
    }
}

TEST(PaneDrag, DropsOnlySwapTwoDifferentTiledPanesOfTheSelectedTab) {
    Tab tab;
    // t1 and t2 are tiled and t7 floats; t3 and p9 used below are in neither place.
    tab.layout = Layout::split(Axis::horizontal, 0.5, Layout::pane("t1"), Layout::pane("t2"));
    tab.floating = {FloatingPane{"t7", {0.2, 0.2, 0.6, 0.6}}};
    struct Case {
        const char* name;
        std::optional<PaneDrag> dragged;
        std::string target;
        // Both flags describe the target. That the dragged pane floats or is gone has to be found
        // from the tab, which is why t7 and t3 are refused with both flags false.
        bool peek, floating, accepted;
    };
    const Case cases[] = {
        {"tiled onto tiled", PaneDrag{"t1"}, "t2", false, false, true},
        {"onto itself", PaneDrag{"t2"}, "t2", false, false, false},
        {"onto a floating pane", PaneDrag{"t1"}, "t7", false, true, false},
        {"onto the side peek", PaneDrag{"t1"}, "p9", true, false, false},
        {"a floating pane dragged", PaneDrag{"t7"}, "t2", false, false, false},
        {"a pane gone meanwhile", PaneDrag{"t3"}, "t2", false, false, false},
        {"nothing arrived", std::nullopt, "t2", false, false, false},
    };
    // A drop without a payload must be refused as well, so the optional is passed on as it is.
    for (const Case& c : cases)
        EXPECT_EQ(paneDropAccepted(c.dragged, c.target, c.peek, c.floating, tab), c.accepted) << c.name;
}

}  // namespace
}  // namespace app
