// How an agent's status record is drawn, whatever draws it: the state
// colours, the agent logo chosen from the record's app, the fallback symbol,
// the dot's size and place, the tooltip, and the order of a pane's records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/panes/pane_meta.h"
#include "app/core/agents/program.h"
#include "app/core/config/terminal_colours.h"

namespace app {

// The colour of a state word; none for a state outside the table (drawn in
// the soft ink instead). Blocked and error share one colour.
std::optional<Rgba> statusDotColour(std::string_view state);

// Lower-cased, keeping only the letters and numbers of any script.
std::string normalisedAppName(std::string_view app);
// The program whose tile stands for the record's app; none without a logo.
std::optional<Program> agentProgram(const std::optional<std::string>& app);
// The symbol drawn when the app has no logo: by kind first, then by state.
std::string_view fallbackSymbol(const ProgramStatus& record);

// The status dot of an icon of side `size`: its diameter, and how far it
// overhangs the square's bottom-trailing corner in each direction.
struct StatusDotGeometry {
    double diameter = 0;
    double overhang = 0;
};
StatusDotGeometry statusDotGeometry(double size);

// "label: State", then " — message" when the record has one.
std::string statusTooltip(const StatusItem& item, const std::string& fallback);
// The record row's tooltip: the message, else the state label.
std::string statusRowTooltip(const StatusItem& item);

// The pane's records in display order: ascending by id in the order file
// managers use (case-insensitive, digit runs by value), stable.
std::vector<StatusItem> statusItems(const PaneMeta& meta);

}  // namespace app
