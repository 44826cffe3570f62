/*
 * Maps sizes recorded at stream offsets onto offsets in one chunk of history, then replays the
 * chunk as alternating resizes and feeds. The offsets come out ascending from 0, and the replay
 * relies on that to cut the bytes without gaps or overlaps.
 */
#include "app/core/panes/history_replay.h"

#include <algorithm>

namespace app {

std::vector<WrittenGrid> writtenGrids(std::string_view data, std::uint64_t end,
                                      const std::vector<WrittenSize>& sizes) {
    std::vector<WrittenGrid> grids;
    if (end < data.size()) return grids;
    const std::uint64_t start = end - data.size();
    for (const WrittenSize& size : sizes) {
        if (size.cols == 0 || size.rows == 0) continue;
        // Clamping before subtracting keeps the unsigned result from wrapping: with end 1000 and
        // 400 bytes, start is 600, so a size at 750 gives 150 and one at 100 gives 0.
        std::size_t offset = static_cast<std::size_t>(std::clamp(size.at, start, end) - start);
        if (grids.empty()) offset = 0;
        // Out of order from a faulty peer: held where the stream already is.
        offset = std::max(offset, grids.empty() ? std::size_t{0} : grids.back().offset);
        grids.push_back(WrittenGrid{offset, Grid{size.cols, size.rows}});
    }
    return grids;
}

bool needsResizes(const std::vector<WrittenGrid>& grids, Grid own) {
    return std::any_of(grids.begin(), grids.end(),
                       [&](const WrittenGrid& g) { return g.grid != own; });
}

void replayAtWrittenGrids(std::string_view bytes, const std::vector<WrittenGrid>& grids,
                          const std::function<void(Grid)>& resize,
                          const std::function<void(std::string_view)>& feed) {
    if (grids.empty()) {
        feed(bytes);
        return;
    }
    for (std::size_t i = 0; i < grids.size(); ++i) {
        resize(grids[i].grid);
        const std::size_t from = std::min(grids[i].offset, bytes.size());
        const std::size_t to =
            i + 1 < grids.size() ? std::min(grids[i + 1].offset, bytes.size()) : bytes.size();
        // Sizes sharing an offset still resize, but feed no empty piece.
        if (to > from) feed(bytes.substr(from, to - from));
    }
}

}  // namespace app
