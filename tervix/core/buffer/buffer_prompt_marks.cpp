// Shell-integration prompt marks: they live on the lines, so they scroll and
// reflow with their text; the buffer keeps the active group and a reference
// to the line where the current prompt starts, found again after it moved.
#include <algorithm>
#include <limits>

#include "tervix/core/buffer/buffer.h"

namespace tervix {
namespace {

// Tracks where the current prompt starts and works out which rows belong to a prompt.
// beginSemanticPromptGroup() picks a new group number and remembers the origin line;
// setSemanticMark() then stamps that number on marks, so it has to come second.
// semanticPromptStartRow() checks the remembered line at each lookup and finds it again, rebinds
// to another line of the group, or forgets it. The row queries build on that lookup, so even a
// question about a row can change the remembered line and its cached row.
bool opensPrompt(SemanticPromptKind kind) {
    return kind == SemanticPromptKind::initial || kind == SemanticPromptKind::secondary;
}

// Accepts an opening mark of any group; rowHasGroupOpeningMark() is the stricter test for the
// active one.
bool hasOpeningMark(const BufferLine& line) {
    return std::any_of(line.semanticMarks().begin(), line.semanticMarks().end(),
                       [](const SemanticMark& mark) { return opensPrompt(mark.kind); });
}

}  // namespace

// The hint may be stale or out of range, as it is clamped first. With 10 lines and hint 7 the
// order is 7, 8, 6, 9, 5, then 4 down to 0. An empty buffer returns early, since clamping to an
// upper bound of -1 would be invalid.
template <typename Predicate>
std::optional<int> Buffer::findRow(std::int64_t hint, Predicate&& predicate) {
    const int count = lines_.count();
    if (count == 0) return std::nullopt;
    const int start = static_cast<int>(std::clamp<std::int64_t>(hint, 0, count - 1));
    if (predicate(lines_[start])) return start;
    // Outward from the hint: a line that moved a few rows is found in a few steps.
    for (int distance = 1; start + distance < count || start - distance >= 0; ++distance) {
        if (start + distance < count && predicate(lines_[start + distance]))
            return start + distance;
        if (start - distance >= 0 && predicate(lines_[start - distance])) return start - distance;
    }
    return std::nullopt;
}

// Compares addresses, not text, so another line with the same content does not match.
std::optional<int> Buffer::absoluteRow(const BufferLine& line) {
    return findRow(semanticPromptStartRowCache,
                   [&](const BufferLine& candidate) { return &candidate == &line; });
}

std::optional<int> Buffer::semanticPromptStartRow() {
    if (!semanticPromptStartLine) return std::nullopt;
    const BufferLine* target = semanticPromptStartLine.get();
    const std::int64_t cached = semanticPromptStartRowCache;
    if (cached >= 0 && cached < lines_.count()) {
        const int row = static_cast<int>(cached);
        // The right line in the right row is not enough: once its opening mark is gone it no
        // longer starts a prompt.
        if (&lines_[row] == target && hasOpeningMark(*target)) return row;
    }
    ++semanticPromptRowScanCount;
    if (const auto row = absoluteRow(*target); row && hasOpeningMark(*target)) {
        semanticPromptStartRowCache = *row;
        return row;
    }
    // The remembered line has left the buffer or lost its mark, so another row opening the active
    // group takes its place.
    if (const auto row = findSemanticPromptRebindRow()) {
        semanticPromptStartLine = lines_.line(*row);
        semanticPromptStartRowCache = *row;
        return row;
    }
    // With the reference gone, later calls return at once instead of scanning again, until a new
    // group begins.
    semanticPromptStartLine.reset();
    return std::nullopt;
}

std::optional<int> Buffer::findSemanticPromptRebindRow() {
    const int count = lines_.count();
    if (count == 0) return std::nullopt;
    // Rows at or above the cursor win over rows below it, however near: with the cursor on row 12
    // and marks on rows 5 and 13, row 5 is chosen.
    const int cursorRow = std::clamp(yBase_ + y_, 0, count - 1);
    for (int row = cursorRow; row >= 0; --row) {
        if (rowHasGroupOpeningMark(row)) return row;
    }
    for (int row = cursorRow + 1; row < count; ++row) {
        if (rowHasGroupOpeningMark(row)) return row;
    }
    return std::nullopt;
}

bool Buffer::rowHasGroupOpeningMark(int row) {
    if (row < 0 || row >= lines_.count() || activeSemanticGroupID == 0) return false;
    const auto& marks = lines_[row].semanticMarks();
    return std::any_of(marks.begin(), marks.end(), [&](const SemanticMark& mark) {
        return opensPrompt(mark.kind) && mark.group == activeSemanticGroupID;
    });
}

// An origin outside the buffer leaves the previous group active. The origin row needs its opening
// mark before the next semanticPromptStartRow() call, which would otherwise rebind or drop the
// reference.
void Buffer::beginSemanticPromptGroup(int originRow) {
    if (originRow < 0 || originRow >= lines_.count()) return;
    // Numbering restarts at 1 after the maximum, because 0 stands for no active group.
    const std::uint64_t id = semanticGroupCounter == std::numeric_limits<std::uint64_t>::max()
                                 ? 1
                                 : semanticGroupCounter + 1;
    semanticGroupCounter = id;
    activeSemanticGroupID = id;
    semanticPromptStartLine = lines_.line(originRow);
    semanticPromptStartRowCache = originRow;
}

bool Buffer::canReuseSemanticGroup(int row) {
    if (semanticInput != SemanticInputState::prompt && semanticInput != SemanticInputState::armed)
        return false;
    if (row < 0 || row >= lines_.count()) return false;
    const auto start = semanticPromptStartRow();
    // The start row may hold an opening mark of another group, so the active group is checked
    // separately.
    return start && *start == row && rowHasGroupOpeningMark(row);
}

void Buffer::setSemanticMark(SemanticPromptKind kind, int row, int column) {
    if (row < 0 || row >= lines_.count()) return;
    BufferLine& line = lines_[row];
    if (line.count() == 0) return;
    // A column past the end lands on the last cell: 80 on an 80-cell line becomes 79.
    line.setSemanticMark(kind, std::clamp(column, 0, line.count() - 1), activeSemanticGroupID);
}

std::vector<SemanticPromptAnchor> Buffer::semanticPromptMarks(int row) {
    std::vector<SemanticPromptAnchor> anchors;
    if (row < 0 || row >= lines_.count()) return anchors;
    const BufferLine& line = lines_[row];
    if (line.count() == 0) return anchors;
    for (const auto& mark : line.semanticMarks()) {
        // Clamped again on reading, so the anchor fits the line's present width.
        anchors.push_back({Position{std::clamp(mark.column, 0, line.count() - 1), row}, mark.kind});
    }
    return anchors;
}

std::optional<Position> Buffer::activeSemanticPromptOrigin() {
    const auto row = semanticPromptStartRow();
    if (!row) return std::nullopt;
    const BufferLine& line = lines_[*row];
    if (line.count() == 0) return std::nullopt;
    const auto origin = rawSemanticOrigin();
    if (!origin) return std::nullopt;
    return Position{std::clamp(origin->column, 0, line.count() - 1), *row};
}

// An initial mark counts on any row and wins over a secondary one, which counts only on the active
// start row. A returned group of 0 is still a result, so callers test the optional and not its
// value. The row must be in range.
std::optional<std::uint64_t> Buffer::originMarkGroup(int row, std::optional<int> activeOrigin) {
    const auto& marks = lines_[row].semanticMarks();
    for (const auto& mark : marks) {
        if (mark.kind == SemanticPromptKind::initial) return mark.group;
    }
    if (activeOrigin && *activeOrigin == row) {
        for (const auto& mark : marks) {
            if (mark.kind == SemanticPromptKind::secondary) return mark.group;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Buffer::joiningMarkGroup(int row) {
    for (const auto& mark : lines_[row].semanticMarks()) {
        if (mark.kind != SemanticPromptKind::initial && mark.group != 0) return mark.group;
    }
    return std::nullopt;
}

// Marks on the row itself decide first; otherwise the walk goes up to the nearest marked row. Say
// row 4 has an initial mark of group 7, row 5 is a hard continuation of 7 and row 6 is wrapped:
// asking for row 6 passes row 5, fixes the group at 7, and matches row 4. Were row 4 in group 8,
// the answer would be none.
std::optional<SemanticPromptKind> Buffer::semanticRowKind(int row) {
    if (row < 0 || row >= lines_.count()) return std::nullopt;
    const auto startRow = semanticPromptStartRow();
    if (originMarkGroup(row, startRow)) return SemanticPromptKind::initial;
    if (joiningMarkGroup(row)) return SemanticPromptKind::continuation;
    if (row == 0) return std::nullopt;

    std::optional<std::uint64_t> group;
    for (int r = row;; --r) {
        const BufferLine& line = lines_[r];
        if (!line.isWrapped()) {
            // A wrapped row joins the one above without proof, but a hard line break needs a
            // recorded group, and all such groups on the way must agree.
            const auto hard = line.semanticHardContinuationGroup();
            if (!hard || (group && *group != *hard)) return std::nullopt;
            group = hard;
        }
        auto reached = originMarkGroup(r - 1, startRow);
        if (!reached) reached = joiningMarkGroup(r - 1);
        if (reached) {
            if (!group || *group == *reached) return SemanticPromptKind::continuation;
            return std::nullopt;
        }
        // Row 0 has just been examined, so going on would index row -1.
        if (r - 1 == 0) return std::nullopt;
    }
}

// A soft wrap alone does not count here; the row needs a hard continuation or a joining mark of
// the active group.
bool Buffer::rowContinuesActiveGroupHard(int row) {
    if (row < 0 || row >= lines_.count() || activeSemanticGroupID == 0) return false;
    const auto hard = lines_[row].semanticHardContinuationGroup();
    if (hard && *hard == activeSemanticGroupID) return true;
    const auto joining = joiningMarkGroup(row);
    return joining && *joining == activeSemanticGroupID;
}

void Buffer::clearStaleSemanticCells(BufferLine& line) {
    PackedCell* cells = line.cells();
    for (int i = 0; i < line.count(); ++i) {
        const std::uint8_t code = cells[i].semanticContentCode();
        // Codes outside 1 to 5 stay as they are, and a line with none in that range keeps its
        // generation.
        if (code < 1 || code > 5) continue;
        cells[i] = cells[i].withSemanticContentCode(0);
        line.raiseUsedLength(i + 1);
        line.raiseGeneration();
    }
}

}  // namespace tervix
