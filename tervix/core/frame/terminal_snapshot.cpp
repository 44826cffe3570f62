/*
 * Keeps a painter's own copy of the visible terminal rows, with their bidi layouts, images, cursor
 * and colours. A refresh runs under the terminal lock and copies only rows whose source line
 * changed; for the others it renews at most the layout, the images and the revision. Style and
 * colours are set before the render context, and the context before the cursor, which reads it.
 * Bidi paragraphs that were deferred are finished either at the end of the refresh or by a later
 * call, which also corrects the cursor's visual column.
 */
#include "tervix/core/frame/terminal_snapshot.h"

#include <algorithm>

#include "tervix/core/diagnostics/profiling.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {

namespace {

constexpr char32_t kSpace = U' ';
constexpr char32_t kReplacement = 0xFFFD;

bool isDrawableScalar(std::uint32_t scalar) {
    return scalar != 0 && isValidScalar(scalar);
}

}  // namespace

// ---- Row ----

TerminalSnapshot::Row::Row(BufferLine& source, bool borrowing,
                           const std::shared_ptr<CellArena>& snapshotArena) {
    // A borrowing row shares the terminal's own line, so later changes to that line show through
    // it.
    if (borrowing) {
        line = source.shared_from_this();
        return;
    }
    // A row of its own starts with blank cells of the source's length; copyRow fills it later. It
    // uses the shared snapshot arena when there is one, otherwise a new snapshot of the source's
    // arena.
    line = std::make_shared<BufferLine>(
        source.count(), PackedCell(), PackedCell(), false, BidiPresentationState::defaultState(),
        snapshotArena ? snapshotArena : CellArena::snapshotOf(*source.arena()));
}

// The binary search relies on copyRow adding clusters in rising column order. The pointer is valid
// only until the row is copied again.
const TerminalSnapshot::Row::ResolvedCluster* TerminalSnapshot::Row::resolved(int col) const {
    const auto it = std::lower_bound(resolved_.begin(), resolved_.end(), col,
                                     [](const ResolvedCluster& c, int at) { return c.col < at; });
    return it != resolved_.end() && it->col == col ? &*it : nullptr;
}

// Gives one character per cell: the cluster's first scalar if copyRow found it drawable, else the
// cell's own. Scalar 0 becomes a space and an invalid scalar becomes U+FFFD, so a painter always
// gets something to draw.
char32_t TerminalSnapshot::Row::character(int col, PackedCell cell) const {
    if (const ResolvedCluster* cluster = resolved(col); cluster && cluster->firstCharacter != 0)
        return cluster->firstCharacter;
    std::uint32_t scalar = 0;
    switch (cell.tag()) {
        case PackedCell::tagScalar:
            scalar = cell.content();
            break;
        case PackedCell::tagGrapheme: {
            const auto scalars = line->arena()->graphemeScalars(cell.content());
            if (!scalars.empty()) scalar = scalars.front();
            break;
        }
        default:
            break;
    }
    if (scalar == 0) return kSpace;
    return isValidScalar(scalar) ? static_cast<char32_t>(scalar) : kReplacement;
}

// Unlike character(), this returns the whole cluster, such as a letter with its combining marks.
std::string TerminalSnapshot::Row::text(int col, PackedCell cell) const {
    if (const ResolvedCluster* cluster = resolved(col)) return cluster->text;
    std::string out;
    appendUtf8(out, character(col, cell));
    return out;
}

// ---- Refresh ----

TerminalSnapshot::TerminalSnapshot(std::shared_ptr<TerminalBidi> bidi)
    : bidi_(bidi ? std::move(bidi) : std::make_shared<NoReorderingBidi>()) {}

const TerminalSnapshot::Row* TerminalSnapshot::row(int absoluteLine) const {
    const int index = absoluteLine - firstRow;
    if (index < 0 || index >= static_cast<int>(rows.size())) return nullptr;
    return rows[static_cast<std::size_t>(index)].get();
}

RefreshResult TerminalSnapshot::refresh(Terminal& terminal, const FrameViewState& viewState,
                                        const SnapshotSelectionState& selection,
                                        bool deferBidiTypesetting) {
    // The caller must already hold the terminal lock; the buffer, its lines and its arena are read
    // directly from here on.
    terminal.terminalLock().preconditionLocked();
    // Returns before any member is changed, so the last complete frame stays available while a
    // synchronized update is open.
    if (terminal.synchronizedOutputActive()) return RefreshResult::skipped;
    const ProfilingInterval interval = ProfilingInterval::begin(ProfilingEvent::frameRefresh);
    // The entries hold row indexes that are valid for one refresh only.
    pendingBidi_.clear();

    Buffer& buffer = terminal.buffer();
    const CellArena& source = *buffer.cellArena();
    // Brings the existing arena copy up to date when that is possible, otherwise takes a new one.
    // It must happen before the row loop, because copyRow hands this arena to the copied lines.
    if (!cellArenaSnapshot || !cellArenaSnapshot->synchronizeSnapshotPrefix(source))
        cellArenaSnapshot = CellArena::snapshotOf(source);

    SnapshotStyle newStyle;
    newStyle.selectionActive = selection.active;
    newStyle.selectionStart = selection.start;
    newStyle.selectionEnd = selection.end;
    newStyle.linkHighlightRange = viewState.linkHighlightRange;
    newStyle.linkHighlightMode = viewState.linkHighlightMode;
    newStyle.commandActive = viewState.commandActive;
    newStyle.textBlinkVisible = viewState.textBlinkVisible;

    const std::vector<Color>& terminalColors = terminal.ansiColors();
    // True on the first refresh as well. It does not cause rows to be copied again; it only raises
    // each row's revision through updateImages.
    appearanceChanged = !previousStyle_ || !newStyle.hasSameValue(*previousStyle_) ||
                        previousAnsiColors_ != terminalColors;
    // A missing previous font counts as a change, so layouts are assigned again on every refresh
    // that follows one without a normal font.
    const bool bidiContextChanged = previousBidiHostPolicy_ != viewState.bidiHostPolicy ||
                                    !previousBidiFont_ ||
                                    previousBidiFont_ != viewState.fonts.normalReference;

    CircularBufferLineList& lines = buffer.lines();
    firstRow = yDisp = buffer.yDisp();
    yBase = buffer.yBase();
    x = buffer.x();
    y = buffer.y();
    cols = buffer.cols();
    rowCount = buffer.rows();
    linesCount = lines.count();
    linesTop = totalLinesTrimmed = buffer.totalLinesTrimmed();
    hasAnyImages = buffer.linesWithImagesCount() > 0;
    isAltBuffer = terminal.isCurrentBufferAlternate();
    cursorHidden = terminal.modes().cursorHidden();
    cursorStyle = terminal.options().cursorStyle;
    // Limits the option to 1 through INT_MAX before the narrowing cast, so 0 or a negative setting
    // becomes 1. The layout revisions below use this value.
    maximumBidiParagraphRows =
        static_cast<int>(std::clamp<std::int64_t>(terminal.options().maximumBidiParagraphRows, 1,
                                                  INT_MAX));
    style = std::move(newStyle);
    ansiColors = terminalColors;

    // Rows past the end of the buffer are not created: with 24 screen rows, 100 lines and firstRow
    // 90, only 10 rows exist.
    const std::size_t target =
        static_cast<std::size_t>(std::clamp(linesCount - firstRow, 0, rowCount));
    // Surplus rows are kept with their line storage, so a view that shrinks and grows again can
    // reuse them.
    while (rows.size() > target) {
        rowPool.push_back(std::move(rows.back()));
        rows.pop_back();
    }
    while (rows.size() < target) {
        if (!rowPool.empty()) {
            rows.push_back(std::move(rowPool.back()));
            rowPool.pop_back();
        } else {
            BufferLine& sourceLine = lines[firstRow + static_cast<int>(rows.size())];
            // This only creates a blank row. The loop below fills it, because a row without a
            // source token is always copied.
            rows.push_back(std::make_unique<Row>(sourceLine, false, cellArenaSnapshot));
        }
    }

    for (std::size_t i = 0; i < target; ++i) {
        Row& row = *rows[i];
        const int absoluteLine = firstRow + static_cast<int>(i);
        BufferLine& line = lines[absoluteLine];
        const int revision =
            bidi_->layoutRevision(absoluteLine, buffer, maximumBidiParagraphRows);
        bool redrawn = false;
        // Three cases follow: a changed or different source line is copied and laid out; unchanged
        // cells with a new bidi context or paragraph revision are only laid out again; otherwise
        // the row stays as it is.
        if (!row.sourceIdentityToken || row.sourceIdentityToken != line.renderIdentity() ||
            row.sourceGeneration != line.generation()) {
            copyRow(row, line);
            assignBidiLayout(row, static_cast<int>(i), absoluteLine, revision, buffer, terminal,
                             viewState);
            redrawn = true;
        } else if (bidiContextChanged || row.bidiParagraphRevision != revision) {
            assignBidiLayout(row, static_cast<int>(i), absoluteLine, revision, buffer, terminal,
                             viewState);
            redrawn = true;
        }
        // Called for unchanged rows too, since this is the one place where a row's revision is
        // raised, at most once per refresh.
        updateImages(row, line, redrawn || appearanceChanged);
    }

    kitty.renderSnapshot = terminal.kittyGraphicsRenderSnapshot();
    // Read from the lines under the lock, like the rows.
    kitty.placeholderCellPixelWidth = viewState.cellPixelWidth;
    kitty.placeholderCellPixelHeight = viewState.cellPixelHeight;
    kitty.placeholderPlacements = terminal.visibleKittyPlaceholderPlacements(
        kitty.renderSnapshot, viewState.cellPixelWidth, viewState.cellPixelHeight);
    // Uses the style and ansiColors stored above, and has to exist before computeCursor
    // dereferences it.
    renderContext.emplace(viewState, style, nativeColors(viewState.appearance), cols);
    computeCursor(terminal, viewState);
    // When deferred, the affected rows keep their earlier layout until completePendingBidi is
    // called. That call takes no terminal and works from the collected paragraphs.
    if (!deferBidiTypesetting) completePendingBidi();

    // The remembered values are replaced last, since the comparisons at the top needed those of
    // the previous refresh.
    if (!previousStyle_) {
        previousStyle_ = style;
    } else {
        *previousStyle_ = style;
    }
    previousAnsiColors_ = terminalColors;
    previousBidiHostPolicy_ = viewState.bidiHostPolicy;
    previousBidiFont_ = viewState.fonts.normalReference;
    interval.end("rows=%d", static_cast<std::int64_t>(rows.size()));
    return RefreshResult::refreshed;
}

// Copies the cells and records which line and generation they came from, which is what the next
// refresh compares. It also stores what painters would otherwise look up: whether any text blinks,
// and the text of each multi-scalar cluster.
void TerminalSnapshot::copyRow(Row& row, BufferLine& line) {
    row.line->copyForSnapshot(line, cellArenaSnapshot);
    row.sourceIdentityToken = line.renderIdentity();
    row.sourceGeneration = line.generation();
    row.resolved_.clear();
    const CellArena& arena = *line.arena();
    const int stored = line.count();
    // At least one column is visited even for an empty line, where the loop below uses a default
    // cell in place of a stored one.
    const int end = std::min(std::max(stored, 1), cols);
    row.hasBlinkingText = false;
    for (int col = 0; col < std::min(stored, cols); ++col) {
        const PackedCell cell = line.cells()[col];
        // Blanks of tags 2 and 3 carry no attribute; index 0 is the default.
        if (cell.tag() > PackedCell::tagGrapheme || cell.attributeIndex() == 0) continue;
        if (arena.attribute(cell.attributeIndex()).style.contains(CharacterStyle::blink)) {
            row.hasBlinkingText = true;
            break;
        }
    }
    for (int col = 0; col < end;) {
        const PackedCell cell = stored > 0 ? line.cells()[col] : PackedCell();
        if (cell.tag() == PackedCell::tagGrapheme) {
            Row::ResolvedCluster cluster;
            cluster.col = col;
            cluster.text = arena.text(cell);
            const auto scalars = arena.graphemeScalars(cell.content());
            // When the first scalar is not drawable, firstCharacter is left unset and character()
            // falls back to the cell itself.
            if (!cluster.text.empty() && !scalars.empty() && isDrawableScalar(scalars.front()))
                cluster.firstCharacter = static_cast<char32_t>(scalars.front());
            row.resolved_.push_back(std::move(cluster));
        }
        // Skips the second half of a wide character: a wide cell at column 4 is followed by column
        // 6.
        col += cell.isWideLeading() ? 2 : 1;
    }
}

// Ends in one of three ways: a layout is set, the layout is null so the row is shown in logical
// order, or the row is queued with its paragraph for completePendingBidi.
void TerminalSnapshot::assignBidiLayout(Row& row, int rowIndex, int absoluteLine, int revision,
                                        Buffer& buffer, Terminal& terminal,
                                        const FrameViewState& viewState) {
    // Stored before any return, so queued rows also count as current for this revision.
    row.bidiParagraphRevision = revision;
    std::shared_ptr<DeferredParagraph> pending;
    for (const PendingBidi& entry : pendingBidi_) {
        if (entry.paragraph->firstRow <= absoluteLine && absoluteLine <= entry.paragraph->lastRow) {
            pending = entry.paragraph;
            break;
        }
    }
    if (pending) {
        pendingBidi_.push_back({rowIndex, absoluteLine, std::move(pending)});
        return;
    }
    if (viewState.bidiHostPolicy != BidiHostPolicy::respectTerminal) {
        row.bidiLayout = nullptr;
        return;
    }
    // In explicit mode no paragraph is collected: a right-to-left row gets a fixed layout and any
    // other direction needs none.
    const BidiPresentationState state = buffer.lines()[absoluteLine].bidiState();
    if (state.supportMode == BidiSupportMode::explicit_) {
        row.bidiLayout = state.fallbackDirection == BidiDirection::rightToLeft
                             ? bidi_->explicitRightToLeftLayout(absoluteLine, buffer, cols,
                                                                terminal)
                             : nullptr;
        return;
    }
    BidiParagraphOutcome outcome = bidi_->collectParagraph(absoluteLine, buffer, cols, terminal,
                                                           viewState.fonts.normalReference);
    if (outcome.deferred) {
        auto paragraph = std::make_shared<DeferredParagraph>();
        paragraph->firstRow = outcome.deferred->firstRow;
        paragraph->lastRow = outcome.deferred->lastRow;
        paragraph->revision = outcome.deferred->revision;
        paragraph->job = std::move(outcome.deferred);
        pendingBidi_.push_back({rowIndex, absoluteLine, std::move(paragraph)});
        return;
    }
    row.bidiLayout = outcome.ready ? outcome.ready->layout(absoluteLine) : nullptr;
}

// Raises the row's revision once if its images differ from last time or if the caller says the row
// must be redrawn. The early return spares rows without images, old or new, the scratch list.
void TerminalSnapshot::updateImages(Row& row, const BufferLine& line, bool redrawn) {
    const auto& lineImages = line.images();
    if ((!lineImages || lineImages->empty()) && row.images.empty()) {
        if (redrawn) ++row.revision;
        return;
    }
    imageScratch_.clear();
    if (lineImages) {
        for (const auto& image : *lineImages) {
            if (auto viewImage = std::dynamic_pointer_cast<const ViewImage>(image)) {
                // The three values are read first because the push below moves viewImage away.
                const int w = viewImage->pixelWidth;
                const int h = viewImage->pixelHeight;
                const int c = viewImage->col;
                imageScratch_.push_back({std::move(viewImage), w, h, c});
            }
        }
    }
    if (imageScratch_ != row.images) {
        row.images = imageScratch_;
        ++row.revision;
    } else if (redrawn) {
        ++row.revision;
    }
}

void TerminalSnapshot::computeCursor(Terminal& terminal, const FrameViewState& viewState) {
    Buffer& buffer = terminal.buffer();
    CircularBufferLineList& lines = buffer.lines();
    const int cursorLine = buffer.yBase() + buffer.y();
    // Without a cell under the cursor there is nothing to draw, so the whole cursor is dropped
    // instead of keeping the last one.
    if (cursorLine < 0 || cursorLine >= lines.count() || lines[cursorLine].count() == 0) {
        cursor.reset();
        return;
    }
    const BufferLine& line = lines[cursorLine];
    const CellArena& arena = *line.arena();
    // The column may stand past the stored cells: with 80 cells, x 80 uses cell 79.
    const int logicalCol = std::clamp(buffer.x(), 0, line.count() - 1);
    const PackedCell cell = line.cells()[logicalCol];

    // An existing cursor is overwritten in place, so old values must be replaced explicitly, as
    // with the cleared character and the null glyph policy below.
    SnapshotCursor& c = cursor ? *cursor : cursor.emplace();
    CaretRenderData& data = c.renderData;
    data.character.clear();
    data.code = 0;
    std::span<const std::uint32_t> scalars;
    // Declared outside the switch because the scalars span may point at it until the font fallback
    // below is done.
    std::uint32_t single = 0;
    switch (cell.tag()) {
        case PackedCell::tagScalar:
            single = cell.content();
            data.code = single;
            if (isDrawableScalar(single)) {
                appendUtf8(data.character, single);
                scalars = std::span<const std::uint32_t>(&single, 1);
            }
            break;
        case PackedCell::tagGrapheme: {
            const auto cluster = arena.graphemeScalars(cell.content());
            if (!cluster.empty()) data.code = cluster.front();
            // One invalid scalar rejects the whole cluster, and the caret then shows a space,
            // though data.code still holds the first scalar.
            const bool valid =
                !cluster.empty() && std::all_of(cluster.begin(), cluster.end(), isValidScalar);
            if (valid) {
                for (const std::uint32_t s : cluster) appendUtf8(data.character, s);
                scalars = cluster;
            }
            break;
        }
        default:
            break;
    }
    if (data.character.empty()) data.character = " ";
    data.width = cell.isWideLeading() ? 2 : (cell.isWideTrailing() ? 0 : 1);
    data.cellAttribute = cell.tag() <= PackedCell::tagGrapheme
                             ? arena.attribute(cell.attributeIndex())
                             : arena.unpack(cell).attribute;

    const SnapshotRenderContext& context = *renderContext;
    const FrameFontReference& normal = context.fonts.normalReference;
    const FrameFontReference& styled = context.fonts.font(data.cellAttribute);
    data.font = styled ? styled : normal;
    data.glyphPolicy = nullptr;
    // Under inverse text the caret's two colours change places.
    const bool inverse = data.cellAttribute.style.contains(CharacterStyle::inverse);
    data.foreground = inverse ? context.caretTextColor() : context.caretColor();
    data.background = inverse ? context.caretColor() : context.caretTextColor();
    if (context.glyphFallbackProvider && !scalars.empty()) {
        if (const auto base = glyphFallbackBaseScalar(scalars)) {
            auto policy = context.glyphFallbackProvider->placementPolicy(*base);
            // A fallback font is looked up only if the provider has a policy for the base scalar
            // and the chosen font is missing or lacks the glyph. Font and policy are replaced
            // together, or neither is.
            if (policy && !(data.font && data.font->hasGlyph(*base))) {
                if (auto fallback = context.glyphFallbackProvider->fallbackFont(
                        normal ? normal->pointSize() : 0, *base)) {
                    data.font = std::move(fallback);
                    data.glyphPolicy = std::move(policy);
                }
            }
        }
    }
    data.cursorColor = context.caretColor();
    data.textColor = context.caretTextColor();
    data.textBlinkVisible = viewState.textBlinkVisible;
    data.customBlockGlyphs = viewState.customBlockGlyphs;
    data.normalFont = viewState.fonts.normalReference;

    c.absoluteRow = cursorLine;
    // Not clamped: with yBase 100, y 5 and yDisp 70 this is row 35, which is below a 24-row view.
    c.screenRow = cursorLine - buffer.yDisp();
    c.logicalCol = logicalCol;
    c.visualCol = logicalCol;
    // A cursor line outside the view, a row without a layout, or a column past the map keeps the
    // logical column.
    if (const Row* shown = row(cursorLine); shown && shown->bidiLayout) {
        const auto& map = shown->bidiLayout->logicalToVisualCol;
        if (logicalCol < static_cast<int>(map.size()))
            c.visualCol = map[static_cast<std::size_t>(logicalCol)];
    }
    // Differs from data.width on the second half of a wide character, where that is 0 and this is
    // 1.
    c.columnWidth = cell.isWideLeading() ? 2 : 1;
    c.renderMode = line.renderMode();
    c.hidden = terminal.modes().cursorHidden();
}

void TerminalSnapshot::completePendingBidi() {
    if (pendingBidi_.empty()) return;
    finishing_.clear();
    // One entry per row, so a paragraph with three queued rows is listed three times.
    for (const PendingBidi& entry : pendingBidi_) finishing_.push_back(entry.paragraph);
    bidi_->finish(finishing_);
    for (const PendingBidi& entry : pendingBidi_) {
        const auto& result = entry.paragraph->result;
        BidiRowLayoutReference layout = result ? result->layout(entry.absoluteRow) : nullptr;
        // computeCursor ran before this layout was ready and may have used the row's earlier one,
        // so the visual column is worked out again. This has to come before the layout is moved
        // into the row.
        if (cursor && entry.absoluteRow == cursor->absoluteRow) {
            cursor->visualCol = cursor->logicalCol;
            if (layout && cursor->logicalCol < static_cast<int>(layout->logicalToVisualCol.size()))
                cursor->visualCol =
                    layout->logicalToVisualCol[static_cast<std::size_t>(cursor->logicalCol)];
        }
        if (entry.rowIndex < static_cast<int>(rows.size()))
            rows[static_cast<std::size_t>(entry.rowIndex)]->bidiLayout = std::move(layout);
    }
    pendingBidi_.clear();
    finishing_.clear();
}

// ---- Colours ----

const SnapshotNativeColorsReference& TerminalSnapshot::nativeColors(
    const FrameAppearance& appearance) {
    // The same shared object is returned while the appearance and palette are equal. The palette
    // is the member ansiColors, so refresh must set it before calling this.
    if (nativeColorCache_ && nativeColorCache_->appearance == appearance &&
        nativeColorCache_->ansiColors == ansiColors)
        return nativeColorCache_->nativeColors;
    // A new object is built instead of changing the cached one, because earlier callers may still
    // share that.
    auto colors = std::make_shared<SnapshotNativeColors>();
    colors->effectiveForegroundColor = appearance.effectiveForegroundColor;
    colors->effectiveBackgroundColor = appearance.effectiveBackgroundColor;
    colors->selectedTextBackgroundColor = appearance.selectedTextBackgroundColor;
    colors->selectedTextForegroundColor = appearance.selectedTextForegroundColor;
    colors->caretColor = appearance.caretColor;
    colors->caretTextColor = appearance.caretTextColor;
    colors->ansiColors.reserve(ansiColors.size());
    std::size_t hash = 0;
    const auto mix = [&hash](std::size_t value) {
        // Each step depends on the hash so far, so the order of the colours counts, not just which
        // ones are present.
        hash ^= value + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
    };
    for (const FrameColor& color :
         {colors->effectiveForegroundColor, colors->effectiveBackgroundColor,
          colors->selectedTextBackgroundColor, colors->selectedTextForegroundColor,
          colors->caretColor, colors->caretTextColor})
        mix(color.hash());
    for (const Color& entry : ansiColors) {
        colors->ansiColors.push_back(FrameColor::fromTerminalColor(entry));
        mix(colors->ansiColors.back().hash());
    }
    colors->hash = hash;
    if (!nativeColorCache_) nativeColorCache_.emplace();
    nativeColorCache_->appearance = appearance;
    nativeColorCache_->ansiColors = ansiColors;
    nativeColorCache_->nativeColors = std::move(colors);
    return nativeColorCache_->nativeColors;
}

}  // namespace tervix
