// What lines and the line ring need of the buffer that holds them, and the
// handle through which a line reaches that buffer.
//
// The buffer implements BufferLineOwner; this keeps the storage layer below
// the buffer free of it. Every call happens under the terminal lock.
#pragma once

#include <memory>
#include <optional>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/storage/semantic_content.h"

namespace tervix {

class BufferLine;
class BufferRef;
class CellArena;

// The line holding the current prompt start, with the kind and column of its
// initial mark (or of its secondary mark when it has no initial one).
struct SemanticOrigin {
    const BufferLine* line = nullptr;
    SemanticPromptKind kind = SemanticPromptKind::initial;
    int column = 0;
};

class BufferLineOwner {
  public:
    // Width of the blank lines the ring makes for slots never read before.
    virtual int ownerCols() const = 0;
    virtual BidiPresentationState ownerDefaultBidiState() const = 0;
    // The arena every line of the buffer packs into.
    virtual const std::shared_ptr<CellArena>& ownerCellArena() const = 0;
    // The buffer's one reference that its lines keep.
    virtual const std::shared_ptr<BufferRef>& ownerSelfRef() const = 0;
    // Raises or lowers the count of lines whose image list is present.
    virtual void adjustLinesWithImagesCount(int delta) = 0;
    virtual std::optional<SemanticOrigin> rawSemanticOrigin() = 0;
    // A copy moved the prompt origin mark onto another line.
    virtual void setSemanticPromptStartLine(std::shared_ptr<BufferLine> line) = 0;

  protected:
    ~BufferLineOwner() = default;
};

// Lines hold this strongly; the buffer clears `buffer` when it goes away, so
// a line that outlives its buffer (in a snapshot or a selection) finds none.
class BufferRef {
  public:
    explicit BufferRef(BufferLineOwner* owner) : buffer(owner) {}

    BufferLineOwner* buffer = nullptr;
};

}  // namespace tervix
