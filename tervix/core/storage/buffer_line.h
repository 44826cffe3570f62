// One row of a screen buffer: a contiguous array of packed cells plus the
// row's own properties (wrap flag, bidi state, render mode, prompt marks,
// hard-continuation group, images).
//
// Every change to the cells or to a property raises `generation`; a property
// write that leaves the value as it was does not. The render snapshot copies
// a row again only when the line object (`renderIdentity`) or its generation
// differs from what it recorded.
//
// Cells at usedLength and beyond all equal tailBlankCell, which lets
// recycling rewrite only what was written since the line was last blank.
//
// Lines are shared by reference between the ring, the buffer and the
// snapshot, and used only under the terminal lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/storage/bidi_presentation_state.h"
#include "tervix/core/storage/buffer_line_owner.h"
#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/cell_storage_page.h"
#include "tervix/core/storage/char_data.h"
#include "tervix/core/storage/packed_cell.h"
#include "tervix/core/storage/packed_cell_runs.h"
#include "tervix/core/storage/semantic_mark.h"
#include "tervix/core/storage/terminal_image.h"

namespace tervix {

class BufferLine : public std::enable_shared_from_this<BufferLine> {
  public:
    // Names a line object, not its content; compared by address and kept
    // alive by whoever records it, so an address is never seen twice.
    struct RenderIdentityToken {
        char unused = 0;
    };
    using RenderIdentity = std::shared_ptr<const RenderIdentityToken>;

    // DEC line sizes: single, double width, double height top and bottom half.
    enum class RenderLineMode : std::uint8_t { single, doubleWidth, doubledTop, doubledDown };

    using Images = std::vector<std::shared_ptr<TerminalImage>>;
    // Slices kept per line; attaching more drops the oldest.
    static constexpr std::size_t kMaxImagesPerLine = 16;
    using CharacterProvider = std::function<std::u32string(const CharData&)>;
    using TextProvider = std::function<std::string(const CharData&)>;

    // cols cells of the packed fill (the null cell when absent). A fill that
    // is the blank of its attribute leaves the line blank (usedLength 0).
    BufferLine(int cols, const std::optional<CharData>& fillData, bool isWrapped,
               BidiPresentationState bidiState, std::shared_ptr<CellArena> arena);
    // The same on a private arena of the default capacities.
    explicit BufferLine(int cols, const std::optional<CharData>& fillData = std::nullopt,
                        bool isWrapped = false, BidiPresentationState bidiState = {});
    // cols cells of one packed word; with a blank tail cell equal to the fill
    // the line starts blank. How buffers and the ring make blank lines.
    BufferLine(int cols, PackedCell packedFill, std::optional<PackedCell> blankTailCell,
               bool isWrapped, BidiPresentationState bidiState, std::shared_ptr<CellArena> arena);
    // A copy of another line's cells and properties under a new identity: no
    // owner, recycle generation 0, generation 0.
    explicit BufferLine(const BufferLine& from);
    BufferLine& operator=(const BufferLine&) = delete;

    // Reading.
    int count() const { return storage_.count(); }
    // The cells a screen `columns` wide shows: a line of the alternate
    // screen keeps its cells past a narrower width, for when it widens.
    int shownCount(int columns) const { return std::min(count(), columns); }
    std::uint64_t generation() const { return _generation; }
    std::uint64_t recycleGeneration() const { return recycleGeneration_; }
    const RenderIdentity& renderIdentity() const { return renderIdentity_; }
    const std::shared_ptr<CellArena>& arena() const { return storage_.arena(); }
    const CellStoragePage& storage() const { return storage_; }
    int usedLength() const { return usedLength_; }
    PackedCell tailBlankCell() const { return tailBlankCell_; }

    // The cell unpacked; an index at or past the end reads the last cell.
    CharData operator[](int index) const;
    // Packs and stores a value (nothing when it cannot be packed). An index
    // past the end is reported on standard output and the last cell is
    // written instead.
    void set(int index, const CharData& value);

    int getWidth(int index) const { return storage_[index].width(); }
    std::vector<CharData> getData() const;
    std::string debugDescription() const;

    // One past the last cell with a character (plus its width).
    int getTrimmedLength() const;
    // Whether a cell shows anything: a character, a coloured blank, or a
    // blank with a non-default attribute.
    bool hasContent(int index) const;
    // Whether any of columns 0 ..< endCol (-1: every column) has content.
    bool hasAnyContent(int endCol = -1) const;
    // UTF-8 text of columns startCol ..< endCol (-1: the whole line).
    std::string translateToString(bool trimRight = false, int startCol = 0, int endCol = -1,
                                  bool skipNullCellsFollowingWide = false,
                                  const CharacterProvider& characterProvider = {},
                                  const TextProvider& textProvider = {}) const;

    // Properties ("Value" fields: written only through these, which raise the
    // generation when the value changes).
    bool isWrapped() const { return isWrappedValue; }
    void setIsWrapped(bool value);
    BidiPresentationState bidiState() const { return bidiStateValue; }
    void setBidiState(BidiPresentationState value);
    RenderLineMode renderMode() const { return renderModeValue; }
    void setRenderMode(RenderLineMode value);
    const std::vector<SemanticMark>& semanticMarks() const { return semanticMarksValue; }
    void setSemanticMarks(std::vector<SemanticMark> value);
    std::optional<std::uint64_t> semanticHardContinuationGroup() const {
        return semanticHardContinuationGroupValue;
    }
    void setSemanticHardContinuationGroup(std::optional<std::uint64_t> value);
    const std::optional<Images>& images() const { return imagesValue; }
    bool hasImages() const { return imagesValue.has_value(); }
    // Drops the image list; returns whether there was one.
    bool removeImages();
    const std::shared_ptr<BufferRef>& owningBufferRef() const { return owningBufferRef_; }
    void setOwningBufferRef(std::shared_ptr<BufferRef> ref) { owningBufferRef_ = std::move(ref); }

    // Direct cell access for the buffer's print paths, which write whole
    // spans and then raise the used length and the generation themselves.
    PackedCell* cells() { return storage_.data(); }
    const PackedCell* cells() const { return storage_.data(); }
    // Inline: the print paths call it once per row segment written.
    void raiseUsedLength(int length) {
        usedLength_ = std::max(usedLength_, std::min(length, count()));
    }
    // The same, for a caller that has read count() already.
    void raiseUsedLength(int length, int knownCount) {
        usedLength_ = std::max(usedLength_, std::min(length, knownCount));
    }
    void raiseGeneration() { ++_generation; }

    // Editing cells.
    void fill(PackedCell cell);
    void fill(const CharData& value);
    void fill(PackedCell cell, int atCol, int len);
    void fill(const CharData& value, int atCol, int len);
    void replacePackedCells(int start, int end, PackedCell fill);
    // Cells start ..< count() become the fill, which becomes the tail blank.
    // Erasing to the end of a row with its own tail blank writes only the
    // cells written since it was last blank, and the used length shrinks.
    void blankToEnd(int start, PackedCell fill);
    void replaceCells(int start, int end, const CharData& fillData);
    // Inserts n cells of the fill at pos; cells pushed past rightMargin are lost.
    void insertPackedCells(int pos, int n, int rightMargin, PackedCell fill);
    void insertCells(int pos, int n, int rightMargin, const CharData& fillData);
    // Deletes n cells at pos; the freed cells up to rightMargin get the fill.
    void deletePackedCells(int pos, int n, int rightMargin, PackedCell fill);
    void deleteCells(int pos, int n, int rightMargin, const CharData& fillData);
    void resize(int cols, PackedCell fill);
    void resize(int cols, const CharData& fillData);
    // Breaks a wide character that straddles the boundary before column col.
    // Inline: every erase checks its ends, and nearly always nothing straddles.
    void repairWideSeam(int col) {
        if (col < 1 || col > count() || !storage_[col - 1].isWideLeading()) return;
        repairWideSeamSlow(col);
    }
    // Breaks the wide characters that a write of cells start ... last is
    // about to cut; first and last are the cells now at those columns.
    void repairSeamsForWriteSlow(int start, PackedCell first, int lastIndex, PackedCell last,
                                 int cellCount);

    // Whole-line operations.
    // Reuses this object as a fresh blank row; returns whether it held images.
    // Inline for the row of plain text every scrolled line recycles: only
    // its written prefix is cleared.
    bool recycle(PackedCell fill, bool isWrapped, BidiPresentationState bidiState) {
        if (fill != tailBlankCell_ || imagesValue || !semanticMarksValue.empty() ||
            semanticHardContinuationGroupValue)
            return recycleSlow(fill, isWrapped, bidiState);
        PackedCellRuns::fill(storage_.data(), static_cast<std::size_t>(usedLength_), fill);
        usedLength_ = 0;
        renderModeValue = RenderLineMode::single;
        isWrappedValue = isWrapped;
        bidiStateValue = bidiState;
        ++recycleGeneration_;
        ++_generation;
#ifndef NDEBUG
        checkInvariants();
#endif
        return false;
    }
    // Copies len cells of src (possibly this line) with the marks on them.
    void copyFrom(BufferLine& src, int srcCol, int dstCol, int len);
    // Makes this line a copy of src's cells and properties.
    void copyFrom(const BufferLine& src);
    // Refreshes a snapshot row's private line; `arena` is the snapshot's
    // arena, synchronised with src's beforehand.
    void copyForSnapshot(const BufferLine& src, const std::shared_ptr<CellArena>& arena);
    // Re-encodes the cells for another arena; the content shown is the same.
    void adoptArena(const std::shared_ptr<CellArena>& arena);
    // Binds the line to another arena once its cells have been rewritten in
    // place for it (arena compaction), with the tail blank of that arena.
    // Raises the generation: the words changed though the content shown did
    // not.
    void rebindArena(std::shared_ptr<CellArena> arena, PackedCell tailBlankCell);

    // Marks and images.
    void setSemanticMark(SemanticPromptKind kind, int column, std::uint64_t group);
    void marksShift(int from, int by, int rightMargin);
    void marksClampTo(int width);
    void attach(std::shared_ptr<TerminalImage> image);

  private:
    bool recycleSlow(PackedCell fill, bool isWrapped, BidiPresentationState bidiState);
    void repairWideSeamSlow(int col);
    bool cellHasCharacter(PackedCell cell) const;
    void writeCell(int index, PackedCell cell);
    void fillRange(int start, int end, PackedCell cell);
    void checkInvariants() const;

    RenderIdentity renderIdentity_;
    bool isWrappedValue = false;
    BidiPresentationState bidiStateValue;
    RenderLineMode renderModeValue = RenderLineMode::single;
    std::vector<SemanticMark> semanticMarksValue;
    std::optional<std::uint64_t> semanticHardContinuationGroupValue;
    std::shared_ptr<BufferRef> owningBufferRef_;
    std::uint64_t recycleGeneration_ = 0;
    CellStoragePage storage_;
    int usedLength_ = 0;
    PackedCell tailBlankCell_;
    std::optional<Images> imagesValue;
    std::uint64_t _generation = 0;
};

}  // namespace tervix
