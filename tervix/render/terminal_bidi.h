// Bidirectional paragraphs of a terminal buffer: rows joined by soft
// wrapping are laid out together by the Unicode bidirectional algorithm
// (ICU), Arabic letters shaped and mirrored characters swapped, and each row
// gets its visual order. Results are cached by buffer rows and by content in
// one process-wide cache.
//
// The operations that take a Buffer read (and may materialise) its lines:
// the caller holds the terminal lock. finishParagraph and finish use only
// the job's copies and run without it. The cache's lock is a leaf lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/render/arabic_shaping.h"
#include "tervix/core/frame/terminal_bidi.h"

namespace tervix {
class Buffer;
class BufferLine;
class Terminal;
}  // namespace tervix

namespace tervix::render {

// The layout functions; the namespace shares its name with the core's
// interface, which UnicodeTerminalBidi implements.
namespace TerminalBidi {

// Closed range of absolute buffer rows.
struct RowRange {
    int first = 0;
    int last = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// Rows without a layout are shown in logical order.
using ParagraphResult = BidiParagraphResult;

struct ParagraphKey {
    std::uint64_t buffer = 0;  // monotonic ids, never addresses
    int firstRow = 0;
    int lastRow = 0;
    std::uint64_t revision = 0;
    int cols = 0;
    BidiPresentationState state;
    std::vector<std::uint64_t> lineIdentities;
    friend bool operator==(const ParagraphKey&, const ParagraphKey&) = default;
};

// Everything needed to lay a paragraph out without the buffer; firstRow,
// lastRow and revision of the base give the bounds and the key's revision
// folded to an int.
struct ParagraphJob final : BidiParagraphJob {
    ParagraphKey key;
    RowRange bounds;
    std::vector<BidiParagraphCell> cells;
    std::map<int, std::pair<int, int>> ranges;  // row: [begin, end) into cells
    std::map<int, int> usedColumns;
    BidiPresentationState state;
    bool hasPotentialRTL = false;
    std::uint64_t revision = 0;
    int cols = 0;
};

// ready: result (none: logical order); deferred: a ParagraphJob to finish.
using ParagraphOutcome = BidiParagraphOutcome;

struct VisualOrder {
    std::vector<int> order;  // visual position: index into the row's cells
    std::vector<bool> rtl;   // per row cell
};

struct CacheStatistics {
    std::size_t paragraphEntries = 0;
    std::size_t contentEntries = 0;
    std::uint64_t contentHits = 0;
    std::uint64_t contentMisses = 0;
};

bool isPotentialRightToLeft(char32_t scalar);

std::optional<RowRange> paragraphBounds(int row, Buffer& buffer, int maximumRows);
std::uint64_t paragraphRevision(RowRange rows, Buffer& buffer);
// None outside the buffer, for explicit-mode rows and over-long paragraphs.
std::optional<std::uint64_t> layoutRevision(int row, Buffer& buffer, int maximumRows);
bool mayNeedBidi(const BufferLine& line, int cols);
// Appends the row's cells; returns the columns used.
int appendCells(const BufferLine& line, int row, int cols, std::vector<BidiParagraphCell>& out);

ParagraphOutcome collectParagraph(int row, Buffer& buffer, int cols, int maximumRows);
std::shared_ptr<const ParagraphResult> finishParagraph(const ParagraphJob& job);
// Each distinct job laid out once; jobs of another kind are left unfinished.
void finish(std::span<const std::shared_ptr<DeferredParagraph>> paragraphs);

BidiRowLayoutReference explicitRightToLeftLayout(int row, Buffer& buffer, int cols);
RowRange renderingDependencyRange(RowRange rows, Buffer& buffer, int maximumRows);
BidiDirection detectedBaseDirection(std::span<const BidiParagraphCell> cells,
                                    BidiDirection fallback);
ParagraphResult buildParagraph(const ParagraphJob& job);
// The one UTF-16 unit that stands for a cell in the paragraph handed to
// the bidirectional algorithm.
char16_t probeScalar(const std::u32string& text);
std::optional<VisualOrder> computeVisualOrder(std::span<const BidiParagraphCell> cells,
                                              BidiDirection baseDirection);

CacheStatistics cacheStatistics();

// A 64-bit revision as the int the snapshot keeps.
int foldRevision(std::uint64_t revision);

}  // namespace TerminalBidi

// The snapshot's bidi layout (tervix/core/frame/terminal_bidi.h) on the
// functions above. One process-wide instance: the caches behind it are
// process-wide. Give it to the render owner (its Dependencies::bidi) or to
// a TerminalSnapshot so snapshots carry real visual order.
class UnicodeTerminalBidi final : public tervix::TerminalBidi {
  public:
    static std::shared_ptr<UnicodeTerminalBidi> shared();

    int layoutRevision(int row, Buffer& buffer, int maximumRows) override;
    BidiParagraphOutcome collectParagraph(int row, Buffer& buffer, int cols, Terminal& terminal,
                                          const FrameFontReference& font) override;
    BidiRowLayoutReference explicitRightToLeftLayout(int row, Buffer& buffer, int cols,
                                                     Terminal& terminal) override;
    void finish(std::span<const std::shared_ptr<DeferredParagraph>> paragraphs) override;
    std::pair<int, int> renderingDependencyRange(int first, int last, Buffer& buffer,
                                                 int maximumRows) override;
};

}  // namespace tervix::render
