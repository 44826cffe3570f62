// Tervix beside two peer terminal libraries, libtsm and libvterm, fed the
// same corpora in the same run: a 200 x 60 screen with 1000 lines of
// scrollback, 64 KiB chunks, one warm-up pass. Prints MB/s per library and
// corpus, and after all runs a table of the figures (the medians when run
// with --benchmark_repetitions) with Tervix's ratio to the faster peer.
//
// The peers are called through their public C API here only; nothing else in
// the tree links them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/terminal_corpora.h"

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

namespace {

using bench::kChunk;

constexpr int kCols = 200;
constexpr int kRows = 60;
constexpr int kScrollback = 1000;

struct Corpus {
    const char* name;
    std::string (*make)();
};

const Corpus kCorpora[] = {
    {"PlainAscii", bench::plainAsciiLog},
    {"TrueColorWords", bench::randomTrueColorWords},
    {"PaletteWords", bench::randomPaletteWords},
    {"CombiningClusters", bench::randomCombiningClusters},
    {"EmojiSequences", bench::randomEmojiSequences},
    {"Cjk", bench::randomCjkText},
    {"Mixed", bench::randomMixedText},
};

const char* const kLibraries[] = {"tervix", "libtsm", "libvterm"};

const std::string& corpusBytes(const Corpus& corpus) {
    static std::map<const Corpus*, std::string> made;
    auto [it, inserted] = made.try_emplace(&corpus);
    if (inserted) it->second = corpus.make();
    return it->second;
}

// Feeds the corpus through `feed` in chunks once to warm up, then per
// iteration.
template <typename Feed>
void feedInChunks(benchmark::State& state, const std::string& corpus, Feed feed) {
    const auto feedAll = [&] {
        for (std::size_t at = 0; at < corpus.size(); at += kChunk)
            feed(corpus.data() + at, std::min(kChunk, corpus.size() - at));
    };
    feedAll();
    for (auto _ : state)
        feedAll();
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.size()) * state.iterations());
}

void feedLibtsm(benchmark::State& state, const std::string& corpus) {
    tsm_screen* screen = nullptr;
    tsm_vte* vte = nullptr;
    if (tsm_screen_new(&screen, nullptr, nullptr) != 0) {
        state.SkipWithError("tsm_screen_new failed");
        return;
    }
    tsm_screen_resize(screen, kCols, kRows);
    tsm_screen_set_max_sb(screen, kScrollback);
    const auto dropReply = [](tsm_vte*, const char*, size_t, void*) {};
    if (tsm_vte_new(&vte, screen, dropReply, nullptr, nullptr, nullptr) != 0) {
        tsm_screen_unref(screen);
        state.SkipWithError("tsm_vte_new failed");
        return;
    }
    feedInChunks(state, corpus,
                 [&](const char* bytes, std::size_t n) { tsm_vte_input(vte, bytes, n); });
    tsm_vte_unref(vte);
    tsm_screen_unref(screen);
}

// libvterm hands lines that leave the screen to its user; a terminal keeps
// them, so the benchmark does too, in a ring of kScrollback lines.
struct VtermScrollback {
    std::vector<VTermScreenCell> cells =
        std::vector<VTermScreenCell>(static_cast<std::size_t>(kCols) * kScrollback);
    std::size_t next = 0;

    static int push(int cols, const VTermScreenCell* line, void* user) {
        auto& self = *static_cast<VtermScrollback*>(user);
        const int n = std::min(cols, kCols);
        std::memcpy(&self.cells[self.next * kCols], line,
                    static_cast<std::size_t>(n) * sizeof(VTermScreenCell));
        self.next = (self.next + 1) % kScrollback;
        return 1;
    }
};

void feedLibvterm(benchmark::State& state, const std::string& corpus) {
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(
        vt, [](const char*, size_t, void*) {}, nullptr);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.sb_pushline = VtermScrollback::push;
    auto scrollback = std::make_unique<VtermScrollback>();
    vterm_screen_set_callbacks(screen, &callbacks, scrollback.get());
    // Its fastest mode: damage reported per scroll, not per cell.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen, 1);
    feedInChunks(state, corpus,
                 [&](const char* bytes, std::size_t n) { vterm_input_write(vt, bytes, n); });
    vterm_free(vt);
}

void feed(benchmark::State& state, const Corpus* corpus, int library) {
    const std::string& bytes = corpusBytes(*corpus);
    switch (library) {
        case 0:
            bench::feedTerminal(state, bytes, true);
            break;
        case 1:
            feedLibtsm(state, bytes);
            break;
        default:
            feedLibvterm(state, bytes);
            break;
    }
}

// Keeps each run's MB/s (the median when there are repetitions) for the
// table printed at the end.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end()) continue;
            Figure& figure = figures_[run.run_name.function_name];
            if (figure.isMedian && !median) continue;
            figure = {found->second.value / 1e6, median};
        }
    }

    void printTable() const {
        std::printf("\n%-18s %12s %12s %12s %16s\n", "corpus", "tervix MB/s", "libtsm MB/s",
                    "libvterm MB/s", "tervix/fastest");
        for (const Corpus& corpus : kCorpora) {
            double mbps[3] = {};
            bool any = false;
            for (int library = 0; library < 3; ++library) {
                const auto found = figures_.find(name(corpus, library));
                if (found == figures_.end()) continue;
                mbps[library] = found->second.mbps;
                any = true;
            }
            if (!any) continue;
            const double fastestPeer = std::max(mbps[1], mbps[2]);
            std::printf("%-18s %12.1f %12.1f %12.1f %15.2fx\n", corpus.name, mbps[0], mbps[1],
                        mbps[2], fastestPeer > 0 ? mbps[0] / fastestPeer : 0.0);
        }
    }

    static std::string name(const Corpus& corpus, int library) {
        return std::string("Feed/") + corpus.name + "/" + kLibraries[library];
    }

  private:
    struct Figure {
        double mbps = 0;
        bool isMedian = false;
    };
    std::map<std::string, Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Corpus& corpus : kCorpora) {
        for (int library = 0; library < 3; ++library) {
            benchmark::RegisterBenchmark(TableReporter::name(corpus, library).c_str(), feed,
                                         &corpus, library)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
