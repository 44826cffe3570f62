// Reflow of soft-wrapped lines when the width of a buffer with scrollback
// changes. A group is a line followed by the lines whose wrap flag is set;
// cells move between the lines of a group, whole lines join or leave it, and
// the group holding the cursor's line is left alone.
#include <algorithm>

#include "tervix/core/buffer/buffer.h"

namespace tervix {
namespace {

constexpr PackedCell nullCell{};

bool isWideLeadingAt(const BufferLine& line, int col) {
    return col >= 0 && col < line.count() && line.cells()[col].isWideLeading();
}

}  // namespace

int Buffer::getWrappedLineTrimmedLength(std::span<const LinePtr> group, int index, int oldCols) {
    const BufferLine& line = *group[index];
    if (index + 1 >= static_cast<int>(group.size())) return line.getTrimmedLength();
    const int last = std::min(oldCols, line.count()) - 1;
    if (last < 0) return 0;
    // A wide character that did not fit left the last column empty when it
    // wrapped; that column is not part of the text.
    const bool endsInNull = !line.hasContent(last) && line.getWidth(last) == 1;
    const bool nextStartsWide = isWideLeadingAt(*group[index + 1], 0);
    return endsInNull && nextStartsWide ? oldCols - 1 : oldCols;
}

std::vector<int> Buffer::getNewLineLengths(std::span<const LinePtr> group, int oldCols,
                                           int newCols) {
    const int size = static_cast<int>(group.size());
    int needed = 0;
    for (int i = 0; i < size; ++i)
        needed += getWrappedLineTrimmedLength(group, i, oldCols);
    std::vector<int> lengths;
    int srcCol = 0;
    int srcLine = 0;
    int available = 0;
    while (available < needed) {
        if (needed - available < newCols) {
            lengths.push_back(needed - available);
            break;
        }
        srcCol += newCols;
        const int oldLength =
            getWrappedLineTrimmedLength(group, std::min(srcLine, size - 1), oldCols);
        if (srcCol > oldLength) {
            srcCol -= oldLength;
            ++srcLine;
        }
        const bool endsWithWide = srcLine < size && isWideLeadingAt(*group[srcLine], srcCol - 1);
        if (endsWithWide) --srcCol;
        const int length = endsWithWide ? newCols - 1 : newCols;
        lengths.push_back(length);
        available += length;
    }
    return lengths;
}

// ---- Widening ----

std::vector<int> Buffer::getLinesToRemove(int oldCols, int newCols, int bufferAbsoluteY,
                                          PackedCell fill) {
    std::vector<int> toRemove;
    std::vector<LinePtr> group;
    const int count = lines_.count();
    for (int y = 0; y < count - 1;) {
        if (!lines_[y + 1].isWrapped()) {
            ++y;
            continue;
        }
        group.clear();
        group.push_back(lines_.line(y));
        int i = y + 1;
        while (i < count && lines_[i].isWrapped()) {
            group.push_back(lines_.line(i));
            ++i;
        }
        if (bufferAbsoluteY >= y && bufferAbsoluteY < i) {
            y = i;
            continue;
        }

        const int size = static_cast<int>(group.size());
        int destLine = 0;
        int destCol = getWrappedLineTrimmedLength(group, 0, oldCols);
        int srcLine = 1;
        int srcCol = 0;
        while (srcLine < size) {
            const int srcLength = getWrappedLineTrimmedLength(group, srcLine, oldCols);
            const int n = std::min(srcLength - srcCol, newCols - destCol);
            group[destLine]->copyFrom(*group[srcLine], srcCol, destCol, n);
            destCol += n;
            if (destCol == newCols) {
                ++destLine;
                destCol = 0;
            }
            srcCol += n;
            if (srcCol == srcLength) {
                ++srcLine;
                srcCol = 0;
            }
            // A wide character never straddles the edge: it starts the next row.
            if (destCol == 0 && destLine > 0 &&
                isWideLeadingAt(*group[destLine - 1], newCols - 1)) {
                group[destLine]->copyFrom(*group[destLine - 1], newCols - 1, 0, 1);
                group[destLine - 1]->replacePackedCells(newCols - 1, newCols, fill);
                destCol = 1;
            }
        }
        group[destLine]->replacePackedCells(destCol, newCols, fill);

        int removable = 0;
        for (int k = size - 1; k > 0; --k) {
            if (k > destLine || group[k]->getTrimmedLength() == 0) {
                ++removable;
            } else {
                break;
            }
        }
        if (removable > 0) {
            toRemove.push_back(y + size - removable);
            toRemove.push_back(removable);
        }
        y += size;
    }
    return toRemove;
}

void Buffer::reflowWider(int oldCols, int newCols, int newRows) {
    const int cursorRow = yBase_ + y_;
    const std::vector<int> toRemove = getLinesToRemove(oldCols, newCols, cursorRow, nullCell);
    if (toRemove.empty()) return;

    // One forward pass keeps the surviving lines in order.
    const int count = lines_.count();
    int kept = 0;
    int removed = 0;
    int removedBelowCursor = 0;
    std::size_t next = 0;
    for (int i = 0; i < count; ++i) {
        if (next < toRemove.size() && i == toRemove[next]) {
            const int n = toRemove[next + 1];
            removed += n;
            // A group never contains the cursor's line, so it lies wholly
            // above or below it.
            if (i > cursorRow) removedBelowCursor += n;
            i += n - 1;
            next += 2;
            continue;
        }
        if (kept != i) lines_.set(kept, lines_.line(i));
        ++kept;
    }
    for (int i = kept; i < count; ++i)
        lines_.set(i, nullptr);
    lines_.setCount(kept);

    // Rows gone above the cursor pull the screen up over its line; rows gone
    // below it leave the cursor on its line.
    const int removedAboveCursor = removed - removedBelowCursor;
    for (int i = 0; i < removed; ++i) {
        const bool above = i < removedAboveCursor;
        if (yBase_ > 0) {
            if (yDisp_ == yBase_) --yDisp_;
            --yBase_;
            if (!above) ++y_;
        } else {
            if (above && y_ > 0) --y_;
            if (lines_.count() < newRows)
                lines_.push(makeBlankLine(newCols, nullCell, false, defaultBidiState));
        }
    }
    savedY = std::max(savedY - removedAboveCursor, 0);
}

// ---- Narrowing ----

void Buffer::reflowNarrower(int oldCols, int newCols, int newRows) {
    std::vector<InsertionSet> toInsert;
    int countToInsert = 0;
    std::vector<LinePtr> group;
    const int cursorRow = yBase_ + y_;
    const LinePtr cursorLine = lines_.line(cursorRow);
    // Rows the screen gives up at its bottom; taken after the insertions so
    // that no line of a group still waiting for its new rows is removed.
    int deferredPops = 0;

    for (int y = lines_.count() - 1; y >= 0; --y) {
        const LinePtr* taken = &lines_.line(y);
        if (!(*taken)->isWrapped() && (*taken)->getTrimmedLength() <= newCols) continue;

        group.clear();
        group.push_back(*taken);
        while ((*taken)->isWrapped() && y > 0) {
            --y;
            taken = &lines_.line(y);
            group.push_back(*taken);
        }
        std::reverse(group.begin(), group.end());
        const int originalSize = static_cast<int>(group.size());
        if (cursorRow >= y && cursorRow < y + originalSize) continue;

        const int lastLength = group.back()->getTrimmedLength();
        const std::vector<int> lengths = getNewLineLengths(group, oldCols, newCols);
        if (lengths.empty()) continue;
        const int toAdd = static_cast<int>(lengths.size()) - originalSize;

        const int count = lines_.count() - deferredPops;
        const int maxLength = lines_.maxLength();
        const bool belowCursor = y > cursorRow;
        int trim =
            yBase_ == 0 && y_ != count - 1 ? y_ - maxLength + toAdd : count - maxLength + toAdd;
        trim = std::max(trim, 0);

        const BidiPresentationState bidi = group.front()->bidiState();
        if (toAdd > 0) {
            InsertionSet set;
            set.start = y + originalSize + countToInsert;
            for (int i = 0; i < toAdd; ++i) {
                // At the old width: the final cut brings every line to the new one.
                set.lines.push_back(makeBlankLine(oldCols, nullCell, true, bidi));
            }
            group.insert(group.end(), set.lines.begin(), set.lines.end());
            toInsert.push_back(std::move(set));
            countToInsert += toAdd;
        }
        for (const auto& line : group)
            line->setBidiState(bidi);

        // Backward copy: the text moves right and down, so copying from the
        // end never overwrites cells still to be read.
        int destLine = static_cast<int>(lengths.size()) - 1;
        int destCol = lengths[destLine];
        if (destCol == 0) {
            --destLine;
            destCol = lengths[destLine];
        }
        int srcLine = static_cast<int>(group.size()) - std::max(toAdd, 0) - 1;
        int srcCol = lastLength;
        while (srcLine >= 0 && destLine >= 0) {
            const int n = std::min(srcCol, destCol);
            srcCol -= n;
            destCol -= n;
            group[destLine]->copyFrom(*group[srcLine], srcCol, destCol, n);
            if (destCol == 0) {
                --destLine;
                destCol = destLine >= 0 ? lengths[destLine] : 0;
            }
            if (srcCol == 0) {
                --srcLine;
                srcCol = getWrappedLineTrimmedLength(group, std::max(srcLine, 0), oldCols);
            }
        }

        // A row one short of the new width lost a wide character to the
        // next row; its last column is blank now.
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            if (lengths[i] >= newCols) continue;
            BufferLine& line = *group[i];
            if (line.count() == 0) continue;
            const int col = std::min(lengths[i], line.count() - 1);
            line.replacePackedCells(col, col + 1, nullCell);
        }

        // Rows added below the cursor leave it on its line; the screen is
        // settled once all groups are done.
        if (belowCursor) continue;
        for (int i = 0; i < toAdd - trim; ++i) {
            if (yBase_ == 0) {
                if (y_ < newRows - 1) {
                    ++y_;
                    ++deferredPops;
                } else {
                    yBase_ = 1;
                    ++yDisp_;
                }
            } else if (yBase_ < std::min(lines_.maxLength(), count + countToInsert) - newRows) {
                if (yDisp_ == yBase_) ++yDisp_;
                ++yBase_;
            }
        }
        // The saved cursor row is screen-relative and stays on the screen.
        savedY = std::min(savedY + std::max(toAdd, 0), newRows - 1);
    }

    if (!toInsert.empty()) rearrange(toInsert, countToInsert);
    for (int i = 0; i < deferredPops; ++i)
        removeLastLine();
    settleScreenOnCursorLine(*cursorLine, newRows);
}

void Buffer::settleScreenOnCursorLine(const BufferLine& cursorLine, int newRows) {
    const int count = lines_.count();
    if (count == 0) return;
    // The cursor's group was left alone, so its line is still in the ring,
    // near where the screen says.
    const int hint = std::clamp(yBase_ + y_, 0, count - 1);
    int found = -1;
    for (int d = 0; found < 0 && (hint - d >= 0 || hint + d < count); ++d) {
        if (hint + d < count && &lines_[hint + d] == &cursorLine)
            found = hint + d;
        else if (hint - d >= 0 && &lines_[hint - d] == &cursorLine)
            found = hint - d;
    }
    if (found < 0) found = hint;
    const bool followed = yDisp_ == yBase_;
    yBase_ = std::clamp(yBase_, std::max(found - (newRows - 1), 0), found);
    yBase_ = std::min(yBase_, std::max(count - newRows, 0));
    yBase_ = std::max(yBase_, found - (newRows - 1));
    // Rows beyond the bottom of the screen: the screen moves down while the
    // cursor can go up; what still does not fit below it is dropped.
    while (lines_.count() > yBase_ + newRows) {
        if (found - yBase_ > 0) {
            ++yBase_;
        } else {
            removeLastLine();
        }
    }
    // Rows the full ring could not keep: the screen is filled again with
    // blank rows (at the old width, which the final cut brings down).
    while (lines_.count() < yBase_ + newRows)
        lines_.push(makeBlankLine(cols_, PackedCell(), false, defaultBidiState));
    y_ = found - yBase_;
    if (followed || yDisp_ > yBase_) yDisp_ = yBase_;
}

void Buffer::rearrange(std::vector<InsertionSet>& toInsert, int countToInsert) {
    const int originalCount = lines_.count();
    std::vector<LinePtr> original;
    original.reserve(static_cast<std::size_t>(originalCount));
    for (int i = 0; i < originalCount; ++i)
        original.push_back(lines_.line(i));

    const int maxLength = lines_.maxLength();
    lines_.setCount(std::min(maxLength, originalCount + countToInsert));

    int origIndex = originalCount - 1;
    int inserted = 0;
    std::size_t next = 0;
    for (int i = std::min(maxLength - 1, originalCount + countToInsert - 1); i >= 0; --i) {
        if (next < toInsert.size() && toInsert[next].start > origIndex + inserted) {
            const auto& lines = toInsert[next].lines;
            for (int j = static_cast<int>(lines.size()) - 1; j >= 0 && i >= 0; --j)
                lines_.set(i--, lines[j]);
            ++i;
            inserted += static_cast<int>(lines.size());
            ++next;
        } else if (origIndex >= 0) {
            lines_.set(i, original[origIndex--]);
        }
    }
}

}  // namespace tervix
