// A status line's label keeps its room before the state text does.
#include <gtest/gtest.h>

#include "app/core/agents/status_line_widths.h"

namespace app {
namespace {

// With room 90, a label of 80 and a state of 50, the state is held to 90 / 3 = 30 and the label
// gets 60. A state of 20 is below its third, so it stays whole and the label gets 70.
TEST(StatusLineWidths, TheLabelKeepsItsRoomAndTheStateGivesWayDownToAThird) {
    struct Case {
        const char* name;
        int room, label, state;
        StatusLineWidths want;
    };
    const Case cases[] = {
        {"both fit", 100, 40, 50, {40, 50}},
        {"both fit exactly", 90, 40, 50, {40, 50}},
        {"the state gives way to a whole label", 90, 50, 50, {50, 40}},
        {"the state keeps a third", 90, 80, 50, {60, 30}},
        {"a long label is cut where the state's third begins", 90, 400, 50, {60, 30}},
        {"a short state whole beside a long label", 90, 400, 20, {70, 20}},
        {"no state text", 90, 400, 0, {90, 0}},
        {"no label", 90, 0, 120, {0, 90}},
        {"no room", 0, 40, 50, {0, 0}},
        {"less than no room", -5, 40, 50, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusLineWidths got = statusLineWidths(c.room, c.label, c.state);
        EXPECT_EQ(got, c.want) << got.label << " + " << got.state;
        // Holds for each row whatever its wanted widths: the parts never exceed the room, and a
        // negative room counts as 0.
        EXPECT_LE(got.label + got.state, std::max(0, c.room));
        EXPECT_LE(got.label, c.label);
        EXPECT_LE(got.state, c.state);
    }
}

}  // namespace
}  // namespace app
