// Rebuilding a pane's screen from history written at several window sizes.
// The daemon's attach reply says which size each part of its data was
// written at; fed at any other size, every absolute move of a full-screen
// program lands on another row. A terminal replays it as the live one lived
// through it: it takes the first size, is fed up to each resize and resized
// there, and is resized to its own grid at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "app/core/client/written_size.h"
#include "app/core/panes/pane_terminal.h"

namespace app {

// The reply's sizes as offsets into its data, which ends at stream offset
// `end`. Sizes out of the data's range are held to it, empty ones skipped;
// the first one found holds from the data's first byte. Empty when there is
// no size: the data is then fed at whatever size the pane has.
std::vector<WrittenGrid> writtenGrids(std::string_view data, std::uint64_t end,
                                      const std::vector<WrittenSize>& sizes);

// Whether replaying at the grids changes anything for a terminal of `own`
// grid: some part was written at another size.
bool needsResizes(const std::vector<WrittenGrid>& grids, Grid own);

// Resizes and feeds in stream order; the caller resizes to the pane's own
// grid afterwards.
void replayAtWrittenGrids(std::string_view bytes, const std::vector<WrittenGrid>& grids,
                          const std::function<void(Grid)>& resize,
                          const std::function<void(std::string_view)>& feed);

}  // namespace app
