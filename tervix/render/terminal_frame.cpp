/*
 * Collects the visible rows of a terminal, their visual order and the caret into one frame. A
 * first pass over the screen takes the layouts that are ready and gathers the rest as deferred
 * paragraphs; these are then finished together and their rows filled in. Only after that are the
 * layout pointers set and the caret placed, since both read the final layouts. Rows and layouts
 * share one index, the screen row.
 */
#include "tervix/render/terminal_frame.h"

#include "tervix/core/buffer/buffer.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/render/terminal_bidi.h"

namespace tervix::render {

TerminalFrame captureTerminalFrame(Terminal& terminal, const SnapshotRenderContext& context,
                                   BidiHostPolicy policy, std::optional<bool> cursorFocused) {
    TerminalFrame frame;
    Buffer& buffer = terminal.buffer();
    const int rows = terminal.rows();
    const int cols = terminal.cols();
    const int maximumRows = static_cast<int>(terminal.options().maximumBidiParagraphRows);
    frame.rows.firstRow = buffer.yDisp();
    frame.rows.yDisp = buffer.yDisp();
    // Sized once for the whole screen, even if the buffer has fewer rows, so a slot left empty
    // means logical order.
    frame.layouts.resize(static_cast<std::size_t>(rows));
    std::vector<std::shared_ptr<TerminalBidi::DeferredParagraph>> pending;
    std::vector<std::pair<int, std::shared_ptr<TerminalBidi::DeferredParagraph>>> pendingRows;
    for (int s = 0; s < rows; ++s) {
        const int r = buffer.yDisp() + s;
        if (r >= buffer.lines().count()) break;
        BufferLine& line = buffer.lines()[r];
        frame.rows.rows.push_back({&line, nullptr});
        if (policy == BidiHostPolicy::legacyLeftToRight) continue;
        // Explicit rows skip paragraph layout. Only those with a right-to-left fallback get a
        // layout here.
        if (line.bidiState().supportMode == BidiSupportMode::explicit_) {
            if (line.bidiState().fallbackDirection == BidiDirection::rightToLeft)
                frame.layouts[static_cast<std::size_t>(s)] =
                    TerminalBidi::explicitRightToLeftLayout(r, buffer, cols);
            continue;
        }
        // Rows of one paragraph share one deferred job.
        if (!pendingRows.empty()) {
            // Checking the last job is enough because r only rises. If rows 10 to 12 form a
            // paragraph and row 10 was deferred, rows 11 and 12 reuse its job instead of being
            // collected again.
            const auto& last = pendingRows.back().second;
            if (r >= last->firstRow && r <= last->lastRow) {
                pendingRows.emplace_back(s, last);
                continue;
            }
        }
        TerminalBidi::ParagraphOutcome outcome =
            TerminalBidi::collectParagraph(r, buffer, cols, maximumRows);
        if (!outcome.isDeferred) {
            if (outcome.result)
                if (auto it = outcome.result->rows.find(r); it != outcome.result->rows.end())
                    frame.layouts[static_cast<std::size_t>(s)] = it->second;
            continue;
        }
        auto deferred = std::make_shared<TerminalBidi::DeferredParagraph>();
        deferred->firstRow = outcome.job->bounds.first;
        deferred->lastRow = outcome.job->bounds.last;
        deferred->revision = outcome.job->revision;
        deferred->job = std::move(*outcome.job);
        pending.push_back(deferred);
        pendingRows.emplace_back(s, deferred);
    }
    // This sets the result in each deferred paragraph, which pendingRows shares, so the loop below
    // sees it. A row missing from its result keeps logical order.
    TerminalBidi::finish(pending);
    for (const auto& [s, deferred] : pendingRows) {
        if (!deferred->result) continue;
        const int r = buffer.yDisp() + s;
        if (auto it = deferred->result->rows.find(r); it != deferred->result->rows.end())
            frame.layouts[static_cast<std::size_t>(s)] = it->second;
    }
    // These pointers lead into frame.layouts, so it must not be resized or refilled afterwards.
    // Moving the frame keeps them valid, but a copy would still point into the layouts of the
    // frame it came from.
    for (std::size_t i = 0; i < frame.rows.rows.size(); ++i)
        if (frame.layouts[i]) frame.rows.rows[i].bidi = &*frame.layouts[i];

    // The cursor row counts from yBase, the screen from yDisp. With yBase 100, yDisp 98, y 3 and
    // 24 rows, the cursor is at buffer row 103, inside 98 to 121, so on screen row 5.
    const bool cursorOnScreen = buffer.yBase() + buffer.y() >= buffer.yDisp() &&
                                buffer.yBase() + buffer.y() < buffer.yDisp() + rows;
    if (cursorFocused && !terminal.modes().cursorHidden() && cursorOnScreen) {
        FrameCaret caret;
        const int screenRow = buffer.yBase() + buffer.y() - buffer.yDisp();
        // Clamped to the last column, so an x of 80 on 80 columns becomes 79 and stays a valid
        // index into the row's layout.
        const int x = std::min(buffer.x(), cols - 1);
        const auto& rowLayout = frame.layouts[static_cast<std::size_t>(screenRow)];
        // Only the drawn column is visual. The cell's text, width and style below are read at the
        // logical x.
        caret.column = rowLayout ? rowLayout->logicalToVisualCol[static_cast<std::size_t>(x)] : x;
        caret.row = screenRow;
        caret.hasFocus = *cursorFocused;
        const BufferLine& line = buffer.lines()[buffer.yBase() + buffer.y()];
        const CharData data = line[x];
        caret.width = line.getWidth(x) == 2 ? 2 : 1;
        caret.data.glyphColumnWidth = caret.width;
        caret.data.style = terminal.options().cursorStyle;
        if (line.arena() && x < line.count())
            for (std::uint32_t scalar : line.arena()->scalarValues(line.cells()[x]))
                caret.data.text.push_back(static_cast<char32_t>(scalar));
        caret.data.bold = data.attribute.style.contains(CharacterStyle::bold);
        caret.data.italic = data.attribute.style.contains(CharacterStyle::italic);
        caret.data.cursorColor = terminal.cursorColor() ? toRgba(*terminal.cursorColor())
                                                      : context.effectiveForegroundColor;
        caret.data.textColor = context.effectiveBackgroundColor;
        frame.rows.caret = caret;
    }
    return frame;
}

}  // namespace tervix::render
