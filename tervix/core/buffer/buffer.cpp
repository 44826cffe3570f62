/*
 * Sets up a terminal buffer and keeps its ring of lines, cursor, margins, tab stops and saved
 * cursor consistent when it is cleared or its history changes. The ring starts empty;
 * fillViewportRows() supplies the screen rows after construction or clear(). yBase_ and yDisp_ are
 * indices into the ring, so code that trims lines from its start has to move them too. New lines
 * take the buffer's current arena and its shared back reference.
 */
#include "tervix/core/buffer/buffer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tervix {
namespace {

constexpr std::int64_t maxRingLength = std::numeric_limits<std::int32_t>::max();

// Capped even at construction: beyond the 32-bit range the sum would overflow.
int ringLength(int rows, std::optional<int> scrollback) {
    const std::int64_t length =
        std::int64_t{rows} + (scrollback ? std::max<std::int64_t>(*scrollback, 0) : 0);
    // A negative scrollback counts as none, and the ring has at least one slot. For example, 24
    // rows with a scrollback of 1000 give 1024.
    return static_cast<int>(std::clamp<std::int64_t>(length, 1, maxRingLength));
}

}  // namespace

Buffer::Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback,
               BidiPresentationState bidiState)
    : Buffer(cols, rows, tabStopWidth, scrollback, bidiState,
             std::make_shared<CellArena>(CellArena::defaultCapacity, CellArena::defaultCapacity)) {}

Buffer::Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback,
               BidiPresentationState bidiState, std::shared_ptr<CellArena> arena)
    : defaultBidiState(bidiState),
      lines_(ringLength(rows, scrollback)),
      cellArena_(std::move(arena)),
      scrollBottom_(rows - 1),
      marginRight_(cols - 1),
      hasScrollback_(scrollback.has_value()),
      cols_(cols),
      rows_(rows),
      scrollback_(scrollback) {
    // Every blank line made later receives this reference, so it has to exist before the first one
    // is created.
    selfRef_ = std::make_shared<BufferRef>(this);
    lines_.owner = this;
    lines_.isLive = true;
    setupTabStops(-1, tabStopWidth);
}

Buffer::~Buffer() {
    // Lines may still share the reference object after this, so its pointer back to the buffer is
    // cleared instead of being left dangling.
    if (selfRef_) selfRef_->buffer = nullptr;
}

// ---- Accessors ----

void Buffer::setScrollTop(int value) {
    if (value >= 0) scrollTop_ = value;
}

void Buffer::setScrollBottom(int value) {
    if (value >= 0) scrollBottom_ = value;
}

// ---- Images ----

void Buffer::clearImagesFromLine(int ringIndex) {
    if (ringIndex < 0 || ringIndex >= lines_.maxLength()) return;
    // The count is of lines, not images, so it drops once however many images the line held, and
    // not at all if it held none.
    if (lines_[ringIndex].removeImages()) --linesWithImagesCount_;
}

void Buffer::attachImage(std::shared_ptr<TerminalImage> image, int ringIndex) {
    if (ringIndex < 0 || ringIndex >= lines_.maxLength()) return;
    BufferLine& line = lines_[ringIndex];
    // Read before attaching, because the line has images afterwards in any case. A second image on
    // the same line must not raise the count.
    const bool hadImages = line.hasImages();
    line.attach(std::move(image));
    if (!hadImages) ++linesWithImagesCount_;
}

void Buffer::recalculateLinesWithImagesCount() {
    int count = 0;
    for (int i = 0; i < lines_.count(); ++i) {
        if (lines_[i].hasImages()) ++count;
    }
    linesWithImagesCount_ = count;
}

// ---- Blank cells and lines ----

int Buffer::getCorrectBufferLength(int rows) const {
    // This follows the same rule as the constructor, so an unchanged size gives an unchanged ring
    // length.
    return hasScrollback_ ? ringLength(rows, scrollback_.value_or(0)) : std::max(rows, 1);
}

CharData Buffer::getNullCell(const std::optional<Attribute>& attribute) const {
    return CharData(attribute.value_or(Attribute()), ' ', 1);
}

PackedCell Buffer::getPackedBlankCell(const Attribute& attribute) {
    return cellArena_->blankCell(attribute);
}

Buffer::LinePtr Buffer::getBlankLine(const Attribute& attribute, bool isWrapped) {
    return makeBlankLine(cols_, getPackedBlankCell(attribute), isWrapped, defaultBidiState);
}

Buffer::LinePtr Buffer::getBlankLine(PackedCell packedBlank, bool isWrapped,
                                     BidiPresentationState bidiState) {
    // The packed blank must come from the current cellArena_, because its attribute index is
    // looked up in the arena that the new line gets.
    return makeBlankLine(cols_, packedBlank, isWrapped, bidiState);
}

Buffer::LinePtr Buffer::makeBlankLine(int cols, PackedCell packedBlank, bool isWrapped,
                                      std::optional<BidiPresentationState> bidiState) {
    auto line = std::make_shared<BufferLine>(std::max(cols, 0), packedBlank, packedBlank, isWrapped,
                                             bidiState.value_or(defaultBidiState), cellArena_);
    line->setOwningBufferRef(selfRef_);
    return line;
}

// ---- Reading cells ----

CharData Buffer::getChar(Position at) {
    // With yDisp_ at 100, viewport row 3 is ring index 103.
    return getCharBufferRelative(Position{at.col, at.row + yDisp_});
}

CharData Buffer::getCharBufferRelative(Position at) {
    // A row outside the ring's slots reads as nothing rather than touching
    // memory the ring does not have.
    if (at.row < 0 || at.row >= lines_.maxLength()) return CharData::Null;
    const BufferLine& line = lines_[at.row];
    // The check uses the line's own cell count, which can differ from cols_.
    if (at.col < 0 || at.col >= line.count()) return CharData::Null;
    return line[at.col];
}

// ---- Whole-buffer operations ----

void Buffer::clear() {
    // Saved cursor, tab stops and mode copies are left alone here; softReset() is what resets the
    // saved cursor.
    yDisp_ = 0;
    linesTop_ = 0;
    x_ = 0;
    wrapPending_ = false;
    y_ = 0;
    yBase_ = 0;
    // The length is worked out afresh from rows_ and the scrollback setting, which clear() keeps.
    lines_.reset(getCorrectBufferLength(rows_));
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    marginLeft_ = 0;
    marginRight_ = cols_ - 1;
    semanticContent = SemanticContent::none();
    semanticInput = SemanticInputState::idle;
    semanticClickMode = SemanticPromptClickMode::none();
    semanticUsesSpecialCursorKeys = false;
    semanticPromptStartLine.reset();
    semanticGroupCounter = 0;
    activeSemanticGroupID = 0;
}

void Buffer::softReset() {
    savedAttr = Attribute();
    savedY = 0;
    savedX = 0;
    savedWrapPending = false;
    // Absent differs from a saved null pointer, which stands for "no translation".
    savedCharset.reset();
    marginLeft_ = 0;
    marginRight_ = cols_ - 1;
    savedOriginMode = false;
    savedMarginMode = false;
    savedWraparound = true;
    savedReverseWraparound = false;
}

void Buffer::fillViewportRows(const std::optional<Attribute>& attribute) {
    // Rows pushed onto a ring that already has lines would land below the existing screen.
    if (lines_.count() != 0) return;
    // The attribute is packed once and the word reused, while each row still gets a line object of
    // its own.
    const PackedCell blank = getPackedBlankCell(attribute.value_or(Attribute()));
    for (int i = 0; i < rows_; ++i)
        lines_.push(getBlankLine(blank, false, defaultBidiState));
}

void Buffer::clearScrollback() {
    // yBase_ is the ring index of the screen's top row, so it is also the number of history lines
    // above it. Trimming that many brings the screen to index 0, which is why both offsets become
    // 0.
    const int n = yBase_;
    if (n < 1) return;
    lines_.trimStart(n);
    yBase_ = 0;
    yDisp_ = 0;
    // The screen keeps its rows, so the saved cursor (a screen row) stays.
}

void Buffer::changeHistorySize(std::optional<int> scrollback) {
    // Both fields are set first because getCorrectBufferLength() reads them.
    scrollback_ = scrollback;
    hasScrollback_ = scrollback.has_value();
    const int length = getCorrectBufferLength(rows_);
    if (length == lines_.maxLength()) return;
    if (length < lines_.maxLength()) {
        // The oldest lines go, and the offsets move down with the rest. With 24 rows and a full
        // ring of 1024, a new scrollback of 100 gives length 124 and d = 900, so a yBase_ of 1000
        // becomes 100.
        const int d = lines_.count() - length;
        if (d > 0) {
            lines_.trimStart(d);
            yBase_ = std::max(yBase_ - d, 0);
            yDisp_ = std::max(yDisp_ - d, 0);
        }
    }
    lines_.setMaxLength(length);
}

// ---- Tab stops ----

void Buffer::setupTabStops(int index, int tabStopWidth) {
    if (index < 0) {
        tabStops.assign(static_cast<std::size_t>(std::max(cols_, 0)), false);
        if (tabStopWidth < 1) return;
        // With 80 columns and a width of 8, the stops are 0, 8, 16 and so on up to 72.
        for (int col = 0; col < cols_; col += tabStopWidth)
            tabStops[col] = true;
        return;
    }
    // Flags of columns that no longer exist go; columns that are new start
    // without a stop.
    tabStops.resize(static_cast<std::size_t>(std::max(cols_, 0)), false);
    if (tabStopWidth < 1 || cols_ < 1) return;
    // Going from 80 to 100 columns with a width of 8, index is 80 and has no stop yet.
    // previousTabStop(80) finds 72, and the loop sets 72, 80, 88 and 96, so the spacing carries on
    // across the old edge.
    const int from = std::min(index, cols_ - 1);
    if (!tabStops[from]) index = previousTabStop(from);
    for (int col = index; col < cols_; col += tabStopWidth)
        tabStops[col] = true;
}

int Buffer::previousTabStop(int col) const {
    if (col == -1) col = x_;
    const int stops = static_cast<int>(tabStops.size());
    // The search starts strictly left of col, so from a stop at 16 it moves to 8. Column 0 is the
    // answer when no stop is found, whether or not it is flagged.
    int p = std::min(col, stops) - 1;
    while (p > 0 && !tabStops[p])
        --p;
    return std::clamp(p, 0, std::max(cols_ - 1, 0));
}

int Buffer::nextTabStop(bool marginMode, int col) const {
    if (col == -1) col = x_;
    const int stops = static_cast<int>(tabStops.size());
    // The limit is the answer when no stop lies before it: with 80 columns and stops every 8,
    // column 75 goes to 79. In margin mode the right margin takes the place of the last column.
    const int limit = std::min(marginMode ? marginRight_ : cols_ - 1, stops - 1);
    int p = col + 1;
    while (p < limit && (p < 0 || !tabStops[p]))
        ++p;
    return std::min(p, limit);
}

// ---- Saved cursor ----

void Buffer::saveCursor(const Attribute& attribute, const CharSet* charset, bool originMode,
                        bool reverseWraparound) {
    savedX = x_;
    savedY = y_;
    savedAttr = attribute;
    // A null charset still makes savedCharset present, so a later restore can tell it from nothing
    // saved.
    savedCharset = charset;
    savedOriginMode = originMode;
    savedMarginMode = marginMode;
    savedWraparound = wraparound;
    savedReverseWraparound = reverseWraparound;
}

void Buffer::restoreCursorPosition() {
    // The screen may have shrunk since the save: a saved column of 100 on 80 columns becomes 79.
    // Only the position is restored here; the saved attribute, charset and modes are not applied.
    x_ = std::max(std::min(savedX, cols_ - 1), 0);
    wrapPending_ = false;
    y_ = std::max(std::min(savedY, rows_ - 1), 0);
}

// ---- Prompt origin ----

std::optional<SemanticOrigin> Buffer::rawSemanticOrigin() {
    if (!semanticPromptStartLine) return std::nullopt;
    const auto& marks = semanticPromptStartLine->semanticMarks();
    const SemanticMark* found = nullptr;
    // An initial mark wins even if a secondary one comes before it on the line, hence two passes
    // instead of one.
    for (const auto& mark : marks) {
        if (mark.kind == SemanticPromptKind::initial) {
            found = &mark;
            break;
        }
    }
    if (!found) {
        for (const auto& mark : marks) {
            if (mark.kind == SemanticPromptKind::secondary) {
                found = &mark;
                break;
            }
        }
    }
    if (!found) return std::nullopt;
    // The origin gets a plain pointer to the line; semanticPromptStartLine is the reference held
    // here that keeps the line alive.
    return SemanticOrigin{semanticPromptStartLine.get(), found->kind, found->column};
}

}  // namespace tervix
