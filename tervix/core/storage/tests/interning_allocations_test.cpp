// A stream of ever-new colours or clusters fills the cell arena's tables
// again and again; once the tables and the compaction's storage have grown,
// interning and compacting allocate nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "tervix/core/storage/tests/random_cell_stream.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::RandomCellStream;
using testing_support::sized;
using testing_support::TerminalFixture;

// Lines of 60 cells in chunks of about 64 KiB, made before any is fed.
std::vector<std::string> chunksOfLines(RandomCellStream& stream, int lines) {
    std::vector<std::string> chunks(1);
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < 60; ++i)
            stream.next(chunks.back());
        chunks.back() += "\r\n";
        if (chunks.back().size() >= (64u << 10)) chunks.emplace_back();
    }
    return chunks;
}

// Feeds the chunks; how many times the terminal's arena was replaced.
int feedCountingCompactions(TerminalFixture& f, const std::vector<std::string>& chunks) {
    int compactions = 0;
    const CellArena* arena = f.t().cellArena().get();
    for (const std::string& chunk : chunks) {
        f.feed(chunk);
        const CellArena* now =
            f.t().terminalLock().withLock([&] { return f.t().cellArena().get(); });
        if (now != arena) ++compactions;
        arena = now;
    }
    return compactions;
}

TEST(InterningAllocationsTest, EndlessNewColoursAndClustersAllocateNothingOnceWarm) {
    for (const bool clusters : {false, true}) {
        SCOPED_TRACE(clusters ? "clusters in their own colours" : "colours");
        // 300 lines of 60 cells: about 18,000 live styles and clusters, so a
        // compaction frees most of each table.
        TerminalFixture f(sized(100, 30, 270));
        RandomCellStream stream(21, clusters);
        const auto warm = chunksOfLines(stream, 3000);
        const auto measured = chunksOfLines(stream, 2000);
        ASSERT_GE(feedCountingCompactions(f, warm), 3) << "the warm-up compacts";

        const std::uint64_t before = bench::allocations();
        const int compactions = feedCountingCompactions(f, measured);
        const std::uint64_t allocated = bench::allocations() - before;
        EXPECT_GE(compactions, 2);
        EXPECT_EQ(allocated, 0u);
    }
}

}  // namespace
}  // namespace tervix
