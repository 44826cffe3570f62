// A stand-in for the buffer that owns lines and rings, recording what they
// ask of it.
#pragma once

#include <memory>
#include <optional>

#include "tervix/core/storage/buffer_line.h"
#include "tervix/core/storage/buffer_line_owner.h"
#include "tervix/core/storage/cell_arena.h"

namespace tervix::testing_support {

// Answers the owner queries from plain public fields that a test can set or read directly. Lines
// reach it through the shared BufferRef, whose pointer is valid only while this object lives.
class TestLineOwner final : public BufferLineOwner {
  public:
    explicit TestLineOwner(int columns, BidiPresentationState bidi = {})
        : cols(columns),
          defaultBidi(bidi),
          arena(
              std::make_shared<CellArena>(CellArena::defaultCapacity, CellArena::defaultCapacity)),
          ref(std::make_shared<BufferRef>(this)) {}
    // Other holders of the shared ref may outlive this object; they then find null instead of a
    // dangling pointer.
    ~TestLineOwner() { ref->buffer = nullptr; }

    int ownerCols() const override { return cols; }
    BidiPresentationState ownerDefaultBidiState() const override { return defaultBidi; }
    const std::shared_ptr<CellArena>& ownerCellArena() const override { return arena; }
    const std::shared_ptr<BufferRef>& ownerSelfRef() const override { return ref; }
    // Deltas add up, so the field is the net count: +1, +1, -1 leaves 1.
    void adjustLinesWithImagesCount(int delta) override { linesWithImages += delta; }
    std::optional<SemanticOrigin> rawSemanticOrigin() override { return origin; }
    void setSemanticPromptStartLine(std::shared_ptr<BufferLine> line) override {
        // Shares ownership, so the recorded line stays alive until it is replaced or this object
        // goes.
        promptStartLine = std::move(line);
    }

    int cols;
    BidiPresentationState defaultBidi;
    std::shared_ptr<CellArena> arena;
    std::shared_ptr<BufferRef> ref;
    int linesWithImages = 0;
    std::optional<SemanticOrigin> origin;
    std::shared_ptr<BufferLine> promptStartLine;
};

}  // namespace tervix::testing_support
