// Cells to text: one row between two columns, the text between two buffer
// positions as lines of fragments, and a whole buffer as encoded bytes.
#include <algorithm>

#include "tervix/core/unicode/grapheme_segmenter.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/text_encoding.h"

namespace tervix {
namespace {

// Turns buffer cells into text in two ways. getText orders and clamps its positions, has
// getSelectedLines build lines of fragments, and joins their text, so wrapped rows run together;
// getBufferAsData instead encodes row by row and ends each row it keeps with a newline. Both get
// their characters from translateBufferLineToString, which cuts a row to what is shown. Fragment
// lengths count grapheme clusters, or bytes where the text does not decode as UTF-8.
int clusterCount(const std::string& text) {
    const auto scalars = utf8Scalars(text);
    if (!scalars) return static_cast<int>(text.size());
    std::vector<std::uint32_t> values(scalars->begin(), scalars->end());
    return static_cast<int>(GraphemeSegmenter::clusterCount(values));
}

void addFragment(Line& line, LineFragment fragment) {
    line.length += fragment.length;
    line.fragments.push_back(std::move(fragment));
}

// The break belongs to the row it ends, hence row - 1. The flush in getSelectedLines relies on
// this to keep a break on the same line as the text before it.
LineFragment lineBreakBefore(int row) {
    return LineFragment{std::string("\n"), row - 1, -1, 1};
}

}  // namespace

Buffer& Terminal::bufferOfKind(BufferKind kind) {
    switch (kind) {
        case BufferKind::normal:
            return *normalBuffer_;
        case BufferKind::alt:
            return *altBuffer_;
        case BufferKind::active:
            break;
    }
    return *buffer_;
}

// The range is half open, and a negative end means up to the last shown column. A row outside the
// buffer or an empty range gives an empty string.
std::string Terminal::translateBufferLineToString(Buffer& buffer, int line, int start, int end) {
    if (line < 0 || line >= buffer.lines().count()) return {};
    const BufferLine& row = buffer.lines()[line];
    // What is copied is what the screen shows.
    const int shown = row.shownCount(buffer.cols());
    end = end < 0 ? shown : std::min(end, shown);
    if (end <= std::max(start, 0)) return {};
    std::string text = row.translateToString(true, start, end, true);
    // The row's trim counts the hidden cells too: empty cells at the edge
    // of what shows are trailing ones.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    // Never-written cells between characters read as spaces.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Both rows must lie inside the buffer and s must not come after e; getText sees to this. Rows
// without content wait in pending until a later row with content flushes them, so blank rows at
// the end of a selection add nothing.
std::vector<Line> Terminal::getSelectedLines(Position s, Position e, Buffer& buffer) {
    std::vector<Line> result(1);
    std::vector<LineFragment> pending;
    auto rowHasContent = [&](int row) {
        const BufferLine& line = buffer.lines()[row];
        return line.hasAnyContent(line.shownCount(buffer.cols()));
    };
    auto textFragment = [&](int row, int from, int to) {
        std::string text = translateBufferLineToString(buffer, row, from, to);
        const int length = clusterCount(text);
        return LineFragment{std::move(text), row, from, length};
    };
    auto flush = [&] {
        for (std::size_t i = 0; i < pending.size(); ++i) {
            // With blank unwrapped rows 2 and 3 after row 1, pending holds break 1, text 2, break
            // 2, text 3. Break 1 closes the current line, text 2 opens a new one that break 2
            // joins, and text 3 opens another.
            if (i > 0 && pending[i].line != pending[i - 1].line) result.emplace_back();
            addFragment(result.back(), std::move(pending[i]));
        }
        pending.clear();
    };
    // A row with content joins its predecessor unless it starts a new line.
    auto addRow = [&](int row, int to) {
        flush();
        if (!buffer.lines()[row].isWrapped()) {
            addFragment(result.back(), lineBreakBefore(row));
            result.emplace_back();
        }
        addFragment(result.back(), textFragment(row, 0, to));
    };

    if (rowHasContent(s.row))
        addFragment(result.back(), textFragment(s.row, s.col, s.row == e.row ? e.col : -1));
    for (int row = s.row + 1; row < e.row; ++row) {
        if (rowHasContent(row)) {
            addRow(row, -1);
        } else {
            if (!buffer.lines()[row].isWrapped()) pending.push_back(lineBreakBefore(row));
            pending.push_back(textFragment(row, 0, -1));
        }
    }
    // A one-row selection was already taken whole by the first step, so adding its end row here
    // would repeat it.
    if (e.row != s.row && rowHasContent(e.row)) addRow(e.row, e.col);
    return result;
}

std::string Terminal::getText(Position start, Position end, Buffer& buffer) {
    if (isBefore(end, start)) std::swap(start, end);
    if (start == end) return {};
    const int count = buffer.lines().count();
    // A start outside the buffer gives nothing, while an end past the last row is pulled back. The
    // start was checked first, so the clamped end cannot fall above it.
    if (start.row < 0 || start.row >= count) return {};
    end.row = std::min(end.row, count - 1);
    std::string text;
    for (const Line& line : getSelectedLines(start, end, buffer))
        for (const LineFragment& fragment : line.fragments)
            if (fragment.text) text += *fragment.text;
    return text;
}

std::string Terminal::getText(Position start, Position end) {
    return getText(start, end, *buffer_);
}

std::vector<std::uint8_t> Terminal::getBufferAsData(BufferKind kind, TextEncoding encoding) {
    Buffer& buffer = bufferOfKind(kind);
    std::vector<std::uint8_t> out;
    for (int row = 0; row < buffer.lines().count(); ++row) {
        const auto bytes = encodeText(translateBufferLineToString(buffer, row, 0, -1), encoding);
        // A row the encoding cannot express is left out whole.
        if (!bytes) continue;
        out.insert(out.end(), bytes->begin(), bytes->end());
        out.push_back('\n');
    }
    return out;
}

}  // namespace tervix
