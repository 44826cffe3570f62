// The bidi layout the snapshot asks for, behind an interface: the drawing
// library supplies the real typesetter (tervix/render/terminal_bidi.h);
// NoReorderingBidi, the default for code that draws no text, reports plain
// left-to-right order for every row.
//
// Rows are absolute buffer lines (ring indexes). A paragraph is the run of
// soft-wrapped rows that share one layout; collecting one may give its
// layouts at once or defer the typesetting, which finish() does later
// outside the terminal lock.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/frame/frame_font.h"

namespace tervix {

class Buffer;
class Terminal;

// One visual slot of a row.
struct BidiCell {
    int logicalCol = 0;  // the cell's first column
    int width = 1;
    // Drawn instead of the cell's content when not empty: presentation forms,
    // ligatures, the blank after a ligature, mirrored characters.
    std::u32string display;
    friend bool operator==(const BidiCell&, const BidiCell&) = default;
};

struct BidiRowLayout {
    std::vector<BidiCell> visualCells;    // left to right on screen
    std::vector<int> logicalToVisualCol;  // cols entries
    std::vector<int> visualToLogicalCol;  // cols entries; a wide cell's columns give its first
    BidiDirection baseDirection = BidiDirection::leftToRight;
    int paragraphRevision = 0;
    friend bool operator==(const BidiRowLayout&, const BidiRowLayout&) = default;
};

using BidiRowLayoutReference = std::shared_ptr<const BidiRowLayout>;

struct BidiParagraphResult {
    // By absolute row.
    std::vector<std::pair<int, BidiRowLayoutReference>> rowLayouts;
    BidiDirection baseDirection = BidiDirection::leftToRight;

    // None for a row the paragraph does not reorder.
    BidiRowLayoutReference layout(int absoluteRow) const;
};

// A paragraph whose typesetting waits for finish(). The job is the
// typesetter's own description of the work; equal jobs are typeset once.
class BidiParagraphJob {
  public:
    virtual ~BidiParagraphJob() = default;
    int firstRow = 0;
    int lastRow = 0;
    int revision = 0;
};

struct DeferredParagraph {
    std::shared_ptr<const BidiParagraphJob> job;
    std::shared_ptr<const BidiParagraphResult> result;
    int firstRow = 0;
    int lastRow = 0;
    int revision = 0;
};

// Either the paragraph's result (none: nothing to reorder) or its deferral.
struct BidiParagraphOutcome {
    std::shared_ptr<const BidiParagraphResult> ready;
    std::shared_ptr<const BidiParagraphJob> deferred;
};

class TerminalBidi {
  public:
    virtual ~TerminalBidi() = default;

    // A stamp that changes whenever the layout of the row's paragraph may.
    // Under the terminal lock.
    virtual int layoutRevision(int row, Buffer& buffer, int maximumRows) = 0;
    // Under the terminal lock.
    virtual BidiParagraphOutcome collectParagraph(int row, Buffer& buffer, int cols,
                                                  Terminal& terminal,
                                                  const FrameFontReference& font) = 0;
    // The row's layout under an explicit right-to-left presentation.
    virtual BidiRowLayoutReference explicitRightToLeftLayout(int row, Buffer& buffer, int cols,
                                                             Terminal& terminal) = 0;
    // Typesets each distinct job once and stores the result into every
    // paragraph that holds it. Without the terminal lock.
    virtual void finish(std::span<const std::shared_ptr<DeferredParagraph>> paragraphs) = 0;
    // The rows first ... last widened to the paragraphs they touch, at most
    // maximumRows rows each.
    virtual std::pair<int, int> renderingDependencyRange(int first, int last, Buffer& buffer,
                                                         int maximumRows) = 0;
};

class NoReorderingBidi : public TerminalBidi {
  public:
    int layoutRevision(int, Buffer&, int) override { return 0; }
    BidiParagraphOutcome collectParagraph(int, Buffer&, int, Terminal&,
                                          const FrameFontReference&) override {
        return {};
    }
    BidiRowLayoutReference explicitRightToLeftLayout(int, Buffer&, int, Terminal&) override {
        return nullptr;
    }
    void finish(std::span<const std::shared_ptr<DeferredParagraph>>) override {}
    std::pair<int, int> renderingDependencyRange(int first, int last, Buffer&, int) override {
        return {first, last};
    }
};

}  // namespace tervix
