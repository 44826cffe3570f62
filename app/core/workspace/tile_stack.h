// How a tab's programs are stacked as overlapping tiles: the focused pane's
// program in front, up to two more panes behind it, smaller and shifted in
// the configured direction ("right", "left", "down", "up").
#pragma once

#include <string>
#include <vector>

#include "app/core/agents/agent_family.h"
#include "app/core/agents/program.h"
#include "app/core/workspace/tab.h"

namespace app {

struct StackedTile {
    Program program;
    double x = 0, y = 0;  // top-left corner within the stack's frame
    double side = 0;
    friend bool operator==(const StackedTile&, const StackedTile&) = default;
};

struct TileStackLayout {
    double width = 0, height = 0;
    std::vector<StackedTile> tiles;  // back to front: the last one covers the others
    friend bool operator==(const TileStackLayout&, const TileStackLayout&) = default;
};

// Back panes without metadata show as plain shells. Any direction word other
// than the four stacks to the right.
TileStackLayout tileStack(const Tab& tab, const PaneMetaLookup& meta, const std::string& direction, double size);

}  // namespace app
