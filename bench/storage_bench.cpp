// Scrolling through a full screen buffer's line ring: every line feed on the
// bottom row of a terminal with full scrollback recycles the oldest line as
// the new bottom line and prints into it. Reports lines per second and heap
// allocations per line (0 expected: the steady scroll path allocates nothing).
//
// Run: cmake --preset release && cmake --build --preset release --target storage_bench
//      && build/release/bench/storage_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/allocation_counter.h"
#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/storage/buffer_line_owner.h"
#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/circular_buffer_line_list.h"

namespace {

using namespace tervix;

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kScrollback = 10000;

// The parts of a buffer that the ring asks for.
class ScreenOwner final : public BufferLineOwner {
  public:
    ScreenOwner()
        : arena_(
              std::make_shared<CellArena>(CellArena::defaultCapacity, CellArena::defaultCapacity)),
          ref_(std::make_shared<BufferRef>(this)) {}
    ~ScreenOwner() { ref_->buffer = nullptr; }

    int ownerCols() const override { return kCols; }
    BidiPresentationState ownerDefaultBidiState() const override { return {}; }
    const std::shared_ptr<CellArena>& ownerCellArena() const override { return arena_; }
    const std::shared_ptr<BufferRef>& ownerSelfRef() const override { return ref_; }
    void adjustLinesWithImagesCount(int delta) override { linesWithImages += delta; }
    std::optional<SemanticOrigin> rawSemanticOrigin() override { return std::nullopt; }
    void setSemanticPromptStartLine(std::shared_ptr<BufferLine>) override {}

    int linesWithImages = 0;

  private:
    std::shared_ptr<CellArena> arena_;
    std::shared_ptr<BufferRef> ref_;
};

// Writes one row of ASCII the way the print path does: whole words into the
// line's storage, then the used length and the generation.
void printRow(BufferLine& line, std::uint64_t seed, std::uint16_t style) {
    PackedCell* cells = line.cells();
    const std::uint64_t base = std::uint64_t{style} << PackedCell::attributeShift;
    for (int col = 0; col < kCols; ++col) {
        const auto ch =
            static_cast<std::uint64_t>('!' + (seed + static_cast<std::uint64_t>(col)) % 90);
        cells[col] = PackedCell(base | (ch << PackedCell::contentShift));
    }
    line.raiseUsedLength(kCols);
    line.raiseGeneration();
}

struct FullRing {
    ScreenOwner owner;
    CircularBufferLineList ring{kRows + kScrollback};
    std::uint16_t style = 0;

    FullRing() {
        ring.owner = &owner;
        ring.isLive = true;
        style = *owner.ownerCellArena()->intern(Attribute(
            Attribute::Color::ansi256(2), Attribute::Color::defaultColor(), CharacterStyle::bold));
        for (int i = 0; i < ring.maxLength(); ++i) {
            ring.push(std::make_shared<BufferLine>(kCols, PackedCell(), PackedCell(), false,
                                                   BidiPresentationState(),
                                                   owner.ownerCellArena()));
            printRow(ring[i], static_cast<std::uint64_t>(i), style);
        }
    }
};

void reportAllocations(benchmark::State& state, std::uint64_t before) {
    const auto made = bench::allocations() - before;
    state.counters["allocs_per_line"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

// A line feed on the bottom row: the oldest scrollback line becomes the new
// bottom line and a row of text is printed into it.
void BM_ScrollWithRecycling(benchmark::State& state) {
    FullRing screen;
    const PackedCell blank;
    std::uint64_t seed = 0;
    const auto before = bench::allocations();
    for (auto _ : state) {
        screen.ring.recycle(blank, false, BidiPresentationState());
        printRow(screen.ring[screen.ring.count() - 1], ++seed, screen.style);
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ScrollWithRecycling);

// The same scroll inside a scroll region that is the whole screen but sits in
// a full ring: rows move up by one and the top row is recycled at the bottom.
void BM_RegionScrollWithRecycling(benchmark::State& state) {
    FullRing screen;
    const PackedCell blank;
    const int top = screen.ring.count() - kRows;
    const int bottom = screen.ring.count() - 1;
    std::uint64_t seed = 0;
    const auto before = bench::allocations();
    for (auto _ : state) {
        screen.ring.shiftUpAndRecycle(top, bottom, blank, false, BidiPresentationState());
        printRow(screen.ring[bottom], ++seed, screen.style);
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_RegionScrollWithRecycling);

// Scrolling blank lines (a run of empty line feeds): recycling rewrites only
// what was written since a line was last blank.
void BM_ScrollBlankLines(benchmark::State& state) {
    FullRing screen;
    const PackedCell blank;
    for (int i = 0; i < screen.ring.count(); ++i) {
        screen.ring.recycle(blank, false, BidiPresentationState());
    }
    const auto before = bench::allocations();
    for (auto _ : state) {
        screen.ring.recycle(blank, false, BidiPresentationState());
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ScrollBlankLines);

}  // namespace

BENCHMARK_MAIN();
