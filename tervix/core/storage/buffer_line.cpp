/*
 * Holds one terminal row as packed cell words that have meaning only together with the line's
 * arena, and edits, copies and reads them. The CharData overloads pack their value in that arena
 * and pass the word to the PackedCell versions; a value that cannot be packed leaves the line as
 * it was. Edits keep one rule: cells from usedLength_ on equal tailBlankCell_, which lets
 * clearing, recycling and trimming skip the untouched tail. Inserting and deleting first repair
 * wide characters that the move would split, then move the cells, then the semantic marks. Edits
 * also raise _generation, the line's change counter.
 */
#include "tervix/core/storage/buffer_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tervix/core/storage/packed_cell_runs.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

const Attribute kDefaultLineAttribute{};

// Clamps a signed count so that sums with columns cannot overflow.
int clampCount(int n, int limit) {
    return std::clamp(n, 0, limit);
}

BufferLine::RenderIdentity newRenderIdentity() {
    return std::make_shared<const BufferLine::RenderIdentityToken>();
}

bool byColumn(const SemanticMark& a, const SemanticMark& b) {
    return a.column < b.column;
}

}  // namespace

BufferLine::BufferLine(int cols, const std::optional<CharData>& fillData, bool isWrapped,
                       BidiPresentationState bidiState, std::shared_ptr<CellArena> arena)
    : renderIdentity_(newRenderIdentity()),
      isWrappedValue(isWrapped),
      bidiStateValue(bidiState),
      storage_(cols, PackedCell(), std::move(arena)) {
    const CharData& data = fillData ? *fillData : CharData::Null;
    auto& cellArena = *storage_.arena();
    // A fill that cannot be packed leaves the null cell.
    const PackedCell packed = cellArena.pack(data).value_or(PackedCell());
    // The storage already starts out as null cells, so a null fill needs no second pass.
    if (packed != PackedCell())
        PackedCellRuns::fill(storage_.data(), static_cast<std::size_t>(storage_.count()), packed);
    // Only a blank may become the tail. With such a fill nothing counts as written yet; with any
    // other, usedLength_ covers the whole line and no cell is left for the tail rule to apply to.
    if (packed == cellArena.blankCell(data.attribute)) {
        usedLength_ = 0;
        tailBlankCell_ = packed;
    } else {
        usedLength_ = storage_.count();
    }
    checkInvariants();
}

// Gives the line an arena of its own. Its words then mean nothing in another line's arena, and
// copyFrom between two such lines has to re-encode.
BufferLine::BufferLine(int cols, const std::optional<CharData>& fillData, bool isWrapped,
                       BidiPresentationState bidiState)
    : BufferLine(
          cols, fillData, isWrapped, bidiState,
          std::make_shared<CellArena>(CellArena::defaultCapacity, CellArena::defaultCapacity)) {}

BufferLine::BufferLine(int cols, PackedCell packedFill, std::optional<PackedCell> blankTailCell,
                       bool isWrapped, BidiPresentationState bidiState,
                       std::shared_ptr<CellArena> arena)
    : renderIdentity_(newRenderIdentity()),
      isWrappedValue(isWrapped),
      bidiStateValue(bidiState),
      storage_(cols, packedFill, std::move(arena)) {
    if (blankTailCell && *blankTailCell == packedFill) {
        usedLength_ = 0;
        tailBlankCell_ = packedFill;
    } else {
        // No blank tail given (or one that is not the fill): every cell counts
        // as written, which keeps the tail rule true.
        usedLength_ = storage_.count();
        tailBlankCell_ = blankTailCell.value_or(PackedCell());
    }
}

// The copy gets its own render identity, so the two lines are not taken for one another once they
// diverge. The base is default-constructed because a copy is not yet held by any shared_ptr. The
// storage keeps the source's arena, so usedLength_ and the tail word stay valid unchanged.
BufferLine::BufferLine(const BufferLine& from)
    : std::enable_shared_from_this<BufferLine>(),
      renderIdentity_(newRenderIdentity()),
      isWrappedValue(from.isWrappedValue),
      bidiStateValue(from.bidiStateValue),
      renderModeValue(from.renderModeValue),
      semanticMarksValue(from.semanticMarksValue),
      semanticHardContinuationGroupValue(from.semanticHardContinuationGroupValue),
      storage_(from.storage_),
      usedLength_(from.usedLength_),
      tailBlankCell_(from.tailBlankCell_),
      imagesValue(from.imagesValue) {}

// ---- Reading ----

CharData BufferLine::operator[](int index) const {
    // An empty line reads as the null character; any other index is clamped to the nearest column.
    if (count() == 0) return CharData::Null;
    return arena()->unpack(storage_[std::clamp(index, 0, count() - 1)]);
}

void BufferLine::set(int index, const CharData& value) {
    const auto packed = arena()->pack(value);
    // A value that does not pack, or a line without columns, drops the write and leaves
    // _generation alone.
    if (!packed || count() == 0) return;
    if (index >= count() || index < 0) {
        std::fputs(
            "BufferLine: You passed an index out of range, adjusting to prevent crash, but you "
            "should debug\n",
            stdout);
    }
    // On an 80-column line, index 90 lands in column 79 and index -3 in column 0.
    if (index >= count()) {
        storage_[count() - 1] = *packed;
        usedLength_ = count();
    } else {
        writeCell(std::max(index, 0), *packed);
    }
    ++_generation;
}

std::vector<CharData> BufferLine::getData() const {
    std::vector<CharData> data;
    data.reserve(static_cast<std::size_t>(count()));
    for (const auto cell : storage_.cells())
        data.push_back(arena()->unpack(cell));
    return data;
}

std::string BufferLine::debugDescription() const {
    std::string out;
    for (const auto cell : storage_.cells())
        arena()->appendText(out, cell);
    return out;
}

// A cluster whose first scalar is NUL counts as no character, just like a NUL scalar cell. Cells
// with other tags carry no text, so the answer for them is false.
bool BufferLine::cellHasCharacter(PackedCell cell) const {
    if (cell.tag() == PackedCell::tagScalar) return cell.content() != 0;
    if (cell.tag() == PackedCell::tagGrapheme) {
        const auto scalars = arena()->graphemeScalars(cell.content());
        return !scalars.empty() && scalars.front() != 0;
    }
    return false;
}

int BufferLine::getTrimmedLength() const {
    // Cells from usedLength on all equal the tail blank; when that has no
    // character they cannot end the trimmed text and need no look.
    int start = count() - 1;
    // With 10 of 80 cells used and a characterless tail, the scan starts at column 9 instead of
    // 79.
    if (!cellHasCharacter(tailBlankCell_)) start = std::min(start, usedLength_ - 1);
    for (int i = start; i >= 0; --i) {
        const PackedCell cell = storage_[i];
        // The width is added so that a wide character counts whole: one that leads in column 4
        // gives a length of 6.
        if (cellHasCharacter(cell)) return i + cell.width();
    }
    return 0;
}

bool BufferLine::hasContent(int index) const {
    const PackedCell cell = storage_[index];
    // Tags from tagPaletteBlank up count as content at once, before the attribute table is
    // consulted. A cell without a character still counts when its attribute is not the default,
    // for example a blank with inverse set.
    if (cell.tag() >= PackedCell::tagPaletteBlank) return true;
    if (cellHasCharacter(cell)) return true;
    return arena()->attribute(cell.attributeIndex()) != kDefaultLineAttribute;
}

bool BufferLine::hasAnyContent(int endCol) const {
    const int end = endCol < 0 ? count() : std::min(endCol, count());
    for (int i = 0; i < end; ++i) {
        if (hasContent(i)) return true;
    }
    return false;
}

std::string BufferLine::translateToString(bool trimRight, int startCol, int endCol,
                                          bool skipNullCellsFollowingWide,
                                          const CharacterProvider& characterProvider,
                                          const TextProvider& textProvider) const {
    // Only -1 means the end of the line; any other negative endCol clamps to 0 and gives an empty
    // string.
    int end = endCol == -1 ? count() : std::clamp(endCol, 0, count());
    const int start = std::max(startCol, 0);
    // Trimming may put the end before startCol, so it is held at start and the result is empty.
    if (trimRight) end = std::max(start, std::min(getTrimmedLength(), end));
    std::string out;
    if (start >= end) return out;

    const CellArena& cellArena = *arena();
    auto firstScalarIsZero = [&](PackedCell cell) {
        if (cell.tag() == PackedCell::tagScalar) return cell.content() == 0;
        if (cell.tag() == PackedCell::tagGrapheme) {
            const auto scalars = cellArena.graphemeScalars(cell.content());
            return scalars.empty() || scalars.front() == 0;
        }
        return true;
    };
    for (int i = start; i < end; ++i) {
        // The look back reaches before startCol too, so a range that begins on the trailing half
        // of a wide character does not start with a stray blank.
        const PackedCell cell = storage_[i];
        // A wide character gives its text once; its trailing half gives none.
        if (skipNullCellsFollowingWide && i > 0 && storage_[i - 1].isWideLeading() &&
            firstScalarIsZero(cell)) {
            continue;
        }
        // textProvider takes precedence when both providers are given.
        if (textProvider) {
            out += textProvider(cellArena.unpack(cell));
        } else if (characterProvider) {
            for (const char32_t scalar : characterProvider(cellArena.unpack(cell))) {
                // A provider may return values that are not Unicode scalars, such as surrogates;
                // these become a space because they have no valid UTF-8 form.
                if (isValidScalar(scalar)) {
                    appendUtf8(out, scalar);
                } else {
                    out += ' ';
                }
            }
        } else {
            cellArena.appendText(out, cell);
        }
    }
    return out;
}

// ---- Properties ----

void BufferLine::setIsWrapped(bool value) {
    // Setting the value the line already has is not a change and leaves _generation alone. The
    // setters below follow the same rule.
    if (isWrappedValue == value) return;
    isWrappedValue = value;
    ++_generation;
}

void BufferLine::setBidiState(BidiPresentationState value) {
    if (bidiStateValue == value) return;
    bidiStateValue = value;
    ++_generation;
}

void BufferLine::setRenderMode(RenderLineMode value) {
    if (renderModeValue == value) return;
    renderModeValue = value;
    ++_generation;
}

void BufferLine::setSemanticMarks(std::vector<SemanticMark> value) {
    if (semanticMarksValue == value) return;
    semanticMarksValue = std::move(value);
    ++_generation;
}

void BufferLine::setSemanticHardContinuationGroup(std::optional<std::uint64_t> value) {
    if (semanticHardContinuationGroupValue == value) return;
    semanticHardContinuationGroupValue = value;
    ++_generation;
}

bool BufferLine::removeImages() {
    if (!imagesValue) return false;
    imagesValue.reset();
    ++_generation;
    return true;
}

// ---- Editing cells ----

void BufferLine::writeCell(int index, PackedCell cell) {
    storage_[index] = cell;
    // usedLength_ is an exclusive end: writing column 9 when 4 cells are used makes it 10. Columns
    // 4 to 8 already hold the tail blank, so they can join the used part as they are.
    if (usedLength_ <= index) usedLength_ = index + 1;
}

// Writes cells only. Callers must raise usedLength_ and _generation themselves, or the tail rule
// breaks.
void BufferLine::fillRange(int start, int end, PackedCell cell) {
    start = std::clamp(start, 0, count());
    end = std::clamp(end, start, count());
    PackedCellRuns::fill(storage_.data() + start, static_cast<std::size_t>(end - start), cell);
}

void BufferLine::fill(PackedCell cell) {
    fillRange(0, count(), cell);
    usedLength_ = count();
    ++_generation;
}

void BufferLine::fill(const CharData& value) {
    if (const auto packed = arena()->pack(value)) fill(*packed);
}

void BufferLine::fill(PackedCell cell, int atCol, int len) {
    // The length is bounded before it is added to the column, and a start left of the line still
    // uses up length: atCol -2 with len 5 fills columns 0 to 2.
    len = clampCount(len, count());
    fillRange(atCol, atCol + len, cell);
    raiseUsedLength(atCol + len);
    ++_generation;
}

void BufferLine::fill(const CharData& value, int atCol, int len) {
    if (const auto packed = arena()->pack(value)) fill(*packed, atCol, len);
}

// Clears from start on and makes the cleared part the tail again, so usedLength_ can shrink here,
// where most edits only raise it.
void BufferLine::blankToEnd(int start, PackedCell fill) {
    const int n = count();
    start = std::clamp(start, 0, n);
    if (start == n) return;
    PackedCell* const cells = storage_.data();
    // When the tail already holds this blank, only the used cells past start need writing. With 30
    // of 80 used and start 10, that is 20 cells; with start 40, none.
    if (fill == tailBlankCell_) {
        if (usedLength_ > start) {
            PackedCellRuns::fill(cells + start, static_cast<std::size_t>(usedLength_ - start),
                                 fill);
            usedLength_ = start;
        }
    } else {
        // Another blank replaces the tail's word, so the whole rest must be written: cells past
        // the old usedLength_ still hold the former blank.
        PackedCellRuns::fill(cells + start, static_cast<std::size_t>(n - start), fill);
        tailBlankCell_ = fill;
        usedLength_ = start;
    }
    ++_generation;
    checkInvariants();
}

void BufferLine::replacePackedCells(int start, int end, PackedCell fill) {
    start = std::max(start, 0);
    const int stop = std::min(end, count());
    if (start < stop) {
        fillRange(start, stop, fill);
        ++_generation;
    }
    // Counting too many cells as used never breaks the tail rule, it only makes later clears do
    // more work. Counting too few would.
    raiseUsedLength(stop);
}

void BufferLine::replaceCells(int start, int end, const CharData& fillData) {
    if (const auto packed = arena()->pack(fillData)) replacePackedCells(start, end, *packed);
}

// Opens n cells at pos and pushes the rest towards the right margin; what passes the margin is
// lost, and columns beyond it stay in place.
void BufferLine::insertPackedCells(int pos, int n, int rightMargin, PackedCell fill) {
    if (count() == 0) return;
    rightMargin = std::clamp(rightMargin, 0, count() - 1);
    const int span = rightMargin + 1;
    // The column wraps within the span instead of being clamped: with a span of 80, pos 85 becomes
    // 5 and pos -1 becomes 79. The second addition is needed because % keeps the sign of a
    // negative pos.
    pos = ((pos % span) + span) % span;
    n = clampCount(n, count() + 1);

    // Both edges of the moved span are repaired before any cell moves, since afterwards the two
    // halves of a split wide character would no longer be neighbours.
    repairWideSeam(pos);
    repairWideSeam(span);
    PackedCell* cells = storage_.data();
    // With pos 2, n 3 and span 10, columns 2 to 6 move to 5 to 9 and columns 2 to 4 take the fill.
    // Source and target overlap, hence memmove. If n reaches the margin nothing survives, and the
    // whole span is filled.
    if (n < span - pos) {
        // The character whose trailing half would be pushed past the margin
        // cannot survive the move.
        repairWideSeam(span - n);
        std::memmove(cells + pos + n, cells + pos,
                     static_cast<std::size_t>(span - n - pos) * sizeof(PackedCell));
        std::fill(cells + pos, cells + pos + n, fill);
    } else {
        std::fill(cells + pos, cells + span, fill);
    }
    marksShift(pos, n, rightMargin);
    ++_generation;
    // The fill need not be the tail blank, and cells may have moved past the old usedLength_, so
    // every cell counts as written.
    usedLength_ = count();
    checkInvariants();
}

void BufferLine::insertCells(int pos, int n, int rightMargin, const CharData& fillData) {
    if (const auto packed = arena()->pack(fillData))
        insertPackedCells(pos, n, rightMargin, *packed);
}

// Closes n cells at pos by pulling the rest of the span left and filling the gap at the right
// margin. Unlike an insert, pos is clamped into the span and does not wrap.
void BufferLine::deletePackedCells(int pos, int n, int rightMargin, PackedCell fill) {
    if (count() == 0) return;
    rightMargin = std::clamp(rightMargin, 0, count() - 1);
    pos = std::clamp(pos, 0, rightMargin);
    const int span = rightMargin + 1;
    n = clampCount(n, count() + 1);

    repairWideSeam(pos);
    // The seam at pos + n only matters when it lies inside the shifted span:
    // beyond the margin it would break a character that the delete leaves alone.
    if (pos + n <= span) repairWideSeam(pos + n);
    repairWideSeam(span);
    PackedCell* cells = storage_.data();
    if (n < span - pos) {
        // With pos 2, n 3 and span 10, columns 5 to 9 move to 2 to 6 and columns 7 to 9 take the
        // fill.
        std::memmove(cells + pos, cells + pos + n,
                     static_cast<std::size_t>(span - pos - n) * sizeof(PackedCell));
        std::fill(cells + span - n, cells + span, fill);
    } else {
        std::fill(cells + pos, cells + span, fill);
    }
    // The negative shift moves marks left along with their text; marks on deleted columns end up
    // at pos.
    marksShift(pos, -n, rightMargin);
    ++_generation;
    usedLength_ = count();
    checkInvariants();
}

void BufferLine::deleteCells(int pos, int n, int rightMargin, const CharData& fillData) {
    if (const auto packed = arena()->pack(fillData))
        deletePackedCells(pos, n, rightMargin, *packed);
}

void BufferLine::resize(int cols, PackedCell fill) {
    cols = std::max(cols, 0);
    if (cols != count()) {
        const bool shrank = cols < count();
        storage_ = storage_.resized(cols, fill);
        // Only a narrower line can leave marks beyond its last column.
        if (shrank) marksClampTo(cols);
        ++_generation;
    }
    // The tail blank is kept while new columns take fill, which may be a different word, so all
    // cells count as written, even when the width did not change.
    usedLength_ = count();
}

void BufferLine::resize(int cols, const CharData& fillData) {
    if (const auto packed = arena()->pack(fillData)) resize(cols, *packed);
}

// Blanks the wide character that straddles the boundary between col - 1 and col. It reads the cell
// left of col, so col must be at least 1. At the right end of the line there is no trailing half
// to clear.
void BufferLine::repairWideSeamSlow(int col) {
    const PackedCell leading = storage_[col - 1];
    writeCell(col - 1, leading.withoutContent());
    if (col < count() && storage_[col].isWideTrailing()) {
        writeCell(col, storage_[col].withoutContent());
    }
    ++_generation;
}

// Blanks the halves that a write over start to lastIndex would orphan. If first is a trailing
// half, its leading half sits at start - 1; if last is a leading half, its trailing half sits at
// lastIndex + 1. The neighbour is checked before it is cleared, so an unrelated cell is not
// touched.
void BufferLine::repairSeamsForWriteSlow(int start, PackedCell first, int lastIndex,
                                         PackedCell last, int cellCount) {
    bool changed = false;
    if (first.isWideTrailing() && start > 0 && start - 1 < count() &&
        storage_[start - 1].isWideLeading()) {
        writeCell(start - 1, storage_[start - 1].withoutContent());
        changed = true;
    }
    const int after = lastIndex + 1;
    if (last.isWideLeading() && after >= 0 && after < cellCount && after < count() &&
        storage_[after].isWideTrailing()) {
        writeCell(after, storage_[after].withoutContent());
        changed = true;
    }
    if (changed) ++_generation;
}

// ---- Whole-line operations ----

bool BufferLine::recycleSlow(PackedCell fill, bool isWrapped, BidiPresentationState bidiState) {
    // Only the written prefix needs clearing when the tail already holds this blank.
    const int dirty = (usedLength_ == count() || fill != tailBlankCell_) ? count() : usedLength_;
    PackedCellRuns::fill(storage_.data(), static_cast<std::size_t>(dirty), fill);
    usedLength_ = 0;
    tailBlankCell_ = fill;

    // Images are dropped with the old content, and the result tells the caller whether there were
    // any.
    const bool hadImages = imagesValue.has_value();
    imagesValue.reset();
    semanticMarksValue.clear();
    semanticHardContinuationGroupValue.reset();
    renderModeValue = RenderLineMode::single;
    isWrappedValue = isWrapped;
    bidiStateValue = bidiState;
    // Counted apart from _generation, so that a line reused for new content can be told from one
    // that was merely edited.
    ++recycleGeneration_;
    ++_generation;
    checkInvariants();
    return hadImages;
}

// Copies cells, but moves the semantic marks in the range: they leave the source and arrive here
// at shifted columns. That is why src is not const.
void BufferLine::copyFrom(BufferLine& src, int srcCol, int dstCol, int len) {
    // Decided from the arguments as passed, before clamping: len 200 on an 80-column line still
    // counts as a full copy.
    const bool fullCopy = srcCol == 0 && dstCol == 0 && len >= count();
    const auto srcGroup = src.semanticHardContinuationGroupValue;
    const bool sameLine = &src == this;

    srcCol = std::clamp(srcCol, 0, src.count());
    dstCol = std::clamp(dstCol, 0, count());
    len = std::clamp(len, 0, std::min(src.count() - srcCol, count() - dstCol));
    if (len > 0) storage_.copyCells(src.storage_, srcCol, dstCol, len);

    auto inRange = [](int column, int start, int length) {
        return column >= start && column < start + length;
    };
    std::vector<SemanticMark> moved;
    for (const auto& mark : src.semanticMarksValue) {
        if (inRange(mark.column, srcCol, len)) moved.push_back(mark);
    }

    // The prompt origin is read before any mark is erased, because it is matched below by line,
    // kind and column.
    BufferLineOwner* owner = owningBufferRef_ ? owningBufferRef_->buffer : nullptr;
    std::optional<SemanticOrigin> origin;
    if (!moved.empty() && owner) origin = owner->rawSemanticOrigin();

    auto eraseMarks = [](std::vector<SemanticMark>& marks, auto&& predicate) {
        const auto before = marks.size();
        marks.erase(std::remove_if(marks.begin(), marks.end(), predicate), marks.end());
        return marks.size() != before;
    };
    // Within one line both ranges are cleared in a single pass. The marks to move were already
    // collected, so they survive the erase.
    if (sameLine) {
        eraseMarks(semanticMarksValue, [&](const SemanticMark& mark) {
            return inRange(mark.column, srcCol, len) || inRange(mark.column, dstCol, len);
        });
    } else {
        if (eraseMarks(src.semanticMarksValue, [&](const SemanticMark& mark) {
                return inRange(mark.column, srcCol, len);
            })) {
            ++src._generation;
        }
        eraseMarks(semanticMarksValue,
                   [&](const SemanticMark& mark) { return inRange(mark.column, dstCol, len); });
    }

    bool originMoved = false;
    for (const auto& mark : moved) {
        const bool isOrigin = origin && origin->line == &src && mark.kind == origin->kind &&
                              mark.column == origin->column;
        SemanticMark placed = mark;
        // A mark in column 12 copied from srcCol 10 to dstCol 0 lands in column 2.
        placed.column = mark.column + dstCol - srcCol;
        const auto existing =
            std::find_if(semanticMarksValue.begin(), semanticMarksValue.end(),
                         [&](const SemanticMark& other) { return other.kind == mark.kind; });
        if (existing == semanticMarksValue.end()) {
            semanticMarksValue.push_back(placed);
        } else {
            // Two marks of one kind cannot share a line; the prompt origin
            // wins over any other, and otherwise the mark already there stays.
            const bool existingIsOrigin = origin && origin->line == this &&
                                          existing->kind == origin->kind &&
                                          existing->column == origin->column;
            if (!isOrigin || existingIsOrigin) continue;
            *existing = placed;
        }
        ++_generation;
        if (isOrigin) originMoved = true;
    }
    // Placed marks were appended or put in another's slot, so column order may be lost and is
    // restored here.
    if (!std::is_sorted(semanticMarksValue.begin(), semanticMarksValue.end(), byColumn)) {
        std::stable_sort(semanticMarksValue.begin(), semanticMarksValue.end(), byColumn);
        ++_generation;
    }

    // The owner must follow the prompt origin to its new line. A line that no shared_ptr holds
    // gives an empty lock, and the owner is then not told.
    if (originMoved && !sameLine && owner) {
        if (auto self = weak_from_this().lock()) owner->setSemanticPromptStartLine(std::move(self));
    }
    // A full copy takes the source's continuation group, even an absent one, which clears this
    // line's own. The group moves rather than being duplicated, so the source gives it up.
    if (fullCopy) {
        setSemanticHardContinuationGroup(srcGroup);
        if (!sameLine && srcGroup) src.setSemanticHardContinuationGroup(std::nullopt);
    }
    ++_generation;
    raiseUsedLength(dstCol + len);
    checkInvariants();
}

// Makes this line a copy of src while keeping its own arena. Unlike the ranged copy, it duplicates
// the marks and leaves src untouched.
void BufferLine::copyFrom(const BufferLine& src) {
    if (&src != this) {
        if (src.arena() == arena()) {
            if (src.count() == count()) {
                std::copy_n(src.storage_.data(), count(), storage_.data());
            } else {
                storage_ = src.storage_;
            }
            usedLength_ = src.usedLength_;
            tailBlankCell_ = src.tailBlankCell_;
        } else {
            // The words of another arena mean nothing here, so the cells are re-encoded into a
            // page bound to this line's arena, and the tail blank is built anew from its
            // attribute.
            CellStoragePage page(src.count(), PackedCell(), arena());
            page.copyCells(src.storage_, 0, 0, src.count());
            storage_ = std::move(page);
            usedLength_ = src.usedLength_;
            const CharData tail = src.arena()->unpack(src.tailBlankCell_);
            tailBlankCell_ = arena()->blankCell(tail.attribute);
            // A tail that is more than a blank of its attribute re-encodes to
            // something else; then every cell counts as written.
            if (arena()->pack(tail).value_or(PackedCell()) != tailBlankCell_) usedLength_ = count();
        }
        setIsWrapped(src.isWrappedValue);
        setSemanticMarks(src.semanticMarksValue);
        setSemanticHardContinuationGroup(src.semanticHardContinuationGroupValue);
        setBidiState(src.bidiStateValue);
    }
    ++_generation;
    checkInvariants();
}

// Copies src into a line bound to the given arena, which may differ from the source's. Storage is
// replaced only when the arena or the width differs; otherwise the existing page is overwritten in
// place.
void BufferLine::copyForSnapshot(const BufferLine& src, const std::shared_ptr<CellArena>& arena) {
    if (&src != this) {
        // Words can be copied raw if both sides share the arena or the target keeps the source's
        // encoding; otherwise they are re-encoded.
        const bool wordsValid = arena == src.arena() || arena->preservesEncoding(*src.arena());
        if (arena != this->arena() || count() != src.count()) {
            storage_ = CellStoragePage::copyingPacked(src.storage_, arena);
        } else if (wordsValid) {
            std::copy_n(src.storage_.data(), count(), storage_.data());
        } else {
            storage_.copyCells(src.storage_, 0, 0, count());
        }
        usedLength_ = src.usedLength_;
        tailBlankCell_ = src.tailBlankCell_;
    }
    setIsWrapped(src.isWrappedValue);
    setBidiState(src.bidiStateValue);
    setRenderMode(src.renderModeValue);
    // Snapshot rows are read without the terminal lock, so they carry
    // nothing that is shared with the live line.
    setSemanticMarks({});
    setSemanticHardContinuationGroup(std::nullopt);
    removeImages();
    ++_generation;
}

// Re-encodes the line into another arena with the same content; a line already on it is left
// alone.
void BufferLine::adoptArena(const std::shared_ptr<CellArena>& arena) {
    if (arena == this->arena()) return;
    // Holding the old arena keeps it alive after storage_ is replaced, which may have been its
    // last owner; the old tail word is still unpacked from it below.
    const auto previous = this->arena();
    CellStoragePage page(count(), PackedCell(), arena);
    page.copyCells(storage_, 0, 0, count());
    storage_ = std::move(page);
    const CharData tail = previous->unpack(tailBlankCell_);
    tailBlankCell_ = arena->blankCell(tail.attribute);
    if (arena->pack(tail).value_or(PackedCell()) != tailBlankCell_) usedLength_ = count();
    checkInvariants();
}

// Takes the tail blank as a word of the new arena and does not translate it here. The caller must
// make sure that the cells from usedLength_ on match it.
void BufferLine::rebindArena(std::shared_ptr<CellArena> arena, PackedCell tailBlankCell) {
    storage_.rebind(std::move(arena));
    tailBlankCell_ = tailBlankCell;
    ++_generation;
    checkInvariants();
}

// ---- Marks and images ----

void BufferLine::setSemanticMark(SemanticPromptKind kind, int column, std::uint64_t group) {
    // A line keeps one mark of a kind, so an earlier one is removed, wherever it stood, before the
    // new one is added.
    const auto before = semanticMarksValue.size();
    semanticMarksValue.erase(
        std::remove_if(semanticMarksValue.begin(), semanticMarksValue.end(),
                       [kind](const SemanticMark& mark) { return mark.kind == kind; }),
        semanticMarksValue.end());
    if (semanticMarksValue.size() != before) ++_generation;
    semanticMarksValue.push_back({kind, column, group});
    ++_generation;
    // A stable sort keeps marks that share a column in the order they were set.
    if (!std::is_sorted(semanticMarksValue.begin(), semanticMarksValue.end(), byColumn)) {
        std::stable_sort(semanticMarksValue.begin(), semanticMarksValue.end(), byColumn);
        ++_generation;
    }
}

void BufferLine::marksShift(int from, int by, int rightMargin) {
    if (by == 0 || semanticMarksValue.empty()) return;
    bool changed = false;
    for (auto& mark : semanticMarksValue) {
        if (mark.column < from || mark.column > rightMargin) continue;
        // Marks stay between from and the margin and are not dropped. With margin 79, a mark at 78
        // shifted by 3 stops at 79; with from 5, a mark at 6 shifted by -3 stops at 5.
        const int column = std::min(rightMargin, std::max(from, mark.column + by));
        if (column != mark.column) {
            mark.column = column;
            changed = true;
        }
    }
    if (changed) ++_generation;
}

void BufferLine::marksClampTo(int width) {
    // A line without columns has no place for a mark, so all go. Otherwise marks past the end move
    // to the last column: at width 40, a mark at 60 goes to 39.
    if (width < 1) {
        if (!semanticMarksValue.empty()) {
            semanticMarksValue.clear();
            ++_generation;
        }
        return;
    }
    bool changed = false;
    for (auto& mark : semanticMarksValue) {
        const int column = std::min(width - 1, std::max(0, mark.column));
        if (column != mark.column) {
            mark.column = column;
            changed = true;
        }
    }
    if (changed) ++_generation;
}

void BufferLine::attach(std::shared_ptr<TerminalImage> image) {
    // The list is created with the first image, so lines without images carry none.
    if (!imagesValue) imagesValue.emplace();
    // A program drawing image over image on one line keeps only the newest.
    if (imagesValue->size() >= kMaxImagesPerLine) imagesValue->erase(imagesValue->begin());
    imagesValue->push_back(std::move(image));
    ++_generation;
}

// ---- Debug checks ----

void BufferLine::checkInvariants() const {
#ifndef NDEBUG
    // Compares the whole unused tail with the tail blank, which costs time in proportion to its
    // length; builds with NDEBUG leave it out.
    const int n = count();
    bool ok = usedLength_ >= 0 && usedLength_ <= n;
    for (int i = std::max(usedLength_, 0); ok && i < n; ++i)
        ok = storage_[i] == tailBlankCell_;
    if (!ok) {
        std::fprintf(stderr,
                     "Assertion BufferLine: cells from usedLength=%d of %d differ from the tail "
                     "blank cell\n",
                     usedLength_, n);
        std::abort();
    }
#endif
}

}  // namespace tervix
