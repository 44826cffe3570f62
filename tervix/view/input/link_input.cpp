/*
 * Finds the link at a cell, keeps its row ranges as the hover highlight and decides whether a
 * click opens it. updateHoverLink searches under the terminal lock, records the lines the link was
 * found in and updates the highlight after unlocking; refreshHighlight compares that record with
 * the buffer and searches again if it differs. Functions ending in Locked expect the caller to
 * hold the terminal lock, while the invalidate functions take it themselves. In the hover modes a
 * click opens a link only if its ranges equal the current highlight, so the highlight has to be
 * set before the click is resolved.
 */
#include "tervix/view/input/link_input.h"

#include <algorithm>
#include <set>

#include "tervix/core/storage/packed_cell_view.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix::view {
namespace {

// Scalar content 0 and an empty grapheme count as no character, as does a cell with another tag.
// payloadStringLocked uses this to tell a blank cell, which may be the right half of a wide
// character, from one with text of its own.
bool hasCharacter(const BufferLine& line, PackedCell cell) {
    if (cell.tag() == PackedCell::tagScalar) return cell.content() != 0;
    if (cell.tag() == PackedCell::tagGrapheme)
        return !line.arena()->graphemeScalars(cell.content()).empty();
    return false;
}

}  // namespace

LinkInput::LinkInput(InputViewHost& host, LinkActions& actions) : host_(host), actions_(actions) {}

bool LinkInput::wantsPointerMotion() const {
    return mode_ == LinkHighlightMode::hover || commandActive_;
}

void LinkInput::setLinkHighlightMode(LinkHighlightMode mode) {
    mode_ = mode;
    // Reset directly rather than through setHighlight, as invalidateScreen below asks for the
    // redraw anyway. hoverSource_ may stay behind: refreshHighlight does nothing without a
    // highlight.
    highlight_.reset();
    actions_.trackingInterestChanged();
    invalidateScreen();
}

std::optional<LinkMatch> LinkInput::findLinkLocked(Position at, bool implicitAllowed) {
    Terminal& terminal = host_.terminal();
    Buffer& buffer = terminal.buffer();
    const int lines = buffer.lines().count();
    // An empty buffer has to leave here: the upper row bound below would be -1, and std::clamp
    // does not allow a bound below the lower one.
    if (lines == 0) return std::nullopt;
    at.col = std::clamp(at.col, 0, terminal.cols() - 1);
    at.row = std::clamp(at.row, 0, lines - 1);
    // Explicit links win; the text is searched for an implicit one only when no explicit link
    // matches at the cell.
    if (auto match = terminal.explicitLinkMatch(at, buffer)) return match;
    if (implicitAllowed) return terminal.implicitLinkMatch(at, buffer);
    return std::nullopt;
}

void LinkInput::invalidateRows(const std::optional<RowRanges>& a,
                               const std::optional<RowRanges>& b) {
    // The set merges the rows of both ranges, so a row in the old and the new highlight is updated
    // once.
    std::set<std::int64_t> rows;
    for (const auto* list : {&a, &b})
        if (*list)
            for (const auto& range : **list)
                rows.insert(range.row);
    Terminal& terminal = host_.terminal();
    for (const std::int64_t row : rows) {
        terminal.terminalLock().withLock([&] {
            // Ranges hold buffer rows, and the display offset turns them into screen rows: with
            // yDisp 100, row 103 is screen row 3, while row 99 gives -1 and is skipped.
            const std::int64_t screenRow = row - terminal.buffer().yDisp();
            if (screenRow < 0 || screenRow >= terminal.rows()) return;
            terminal.updateRange(static_cast<int>(screenRow));
        });
    }
}

void LinkInput::invalidateScreen() {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().withLock([&] {
        terminal.updateRange(0);
        terminal.updateRange(terminal.rows() - 1);
    });
    host_.requestFrame();
}

void LinkInput::setHighlight(std::optional<RowRanges> range) {
    // Pointer moves within one link find the same ranges and end here without a redraw.
    if (range == highlight_) return;
    // The old ranges are needed after the change too, since rows losing their underline must be
    // redrawn as well.
    std::optional<RowRanges> old = std::move(highlight_);
    highlight_ = std::move(range);
    invalidateRows(old, highlight_);
    host_.requestFrame();
}

LinkInput::HoverSource LinkInput::hoverSourceLocked(Terminal& terminal, Position at,
                                                    const LinkMatch& match) {
    Buffer& buffer = terminal.buffer();
    // The pointer is kept as a screen cell because it stays put while the buffer scrolls under it.
    // Row 105 at yDisp 100 is stored as 5; once yDisp is 102, refreshHighlight searches at row
    // 107.
    HoverSource source{&buffer, buffer.yDisp(), {at.col, at.row - buffer.yDisp()}, {}};
    for (const LinkMatch::RowRange& range : match.rowRanges) {
        const BufferLine& line = buffer.lines()[static_cast<int>(range.row)];
        source.lines.push_back({range.row, &line, line.generation()});
    }
    return source;
}

bool LinkInput::hoverSourceChangedLocked(Terminal& terminal, const HoverSource& source) {
    Buffer& buffer = terminal.buffer();
    if (&buffer != source.buffer || buffer.yDisp() != source.yDisp) return true;
    const int count = buffer.lines().count();
    // Recorded line addresses are compared but not followed, since such a line may no longer
    // exist. The row is checked against the count before indexing because the buffer may have
    // shrunk, and the generation tells apart two states of the same line object.
    return std::any_of(source.lines.begin(), source.lines.end(), [&](const HoverSource::Line& l) {
        if (l.row >= count) return true;
        const BufferLine& line = buffer.lines()[static_cast<int>(l.row)];
        return &line != l.line || line.generation() != l.generation;
    });
}

void LinkInput::updateHoverLink(Position at, std::optional<bool> commandOverride) {
    const bool hoverModes =
        mode_ == LinkHighlightMode::hover || mode_ == LinkHighlightMode::hoverWithModifier;
    const bool command = commandOverride.value_or(commandActive_);
    if (hoverModes && (mode_ == LinkHighlightMode::hover || command)) {
        Terminal& terminal = host_.terminal();
        auto match = terminal.terminalLock().withLock([&] {
            auto found = findLinkLocked(at, true);
            // The record is replaced under the same lock as the search, so it describes exactly
            // the buffer state the match came from.
            hoverSource_.reset();
            if (found) hoverSource_ = hoverSourceLocked(terminal, at, *found);
            return found;
        });
        // Runs with the lock released, since invalidateRows takes it again for each row.
        setHighlight(match ? std::optional(match->rowRanges) : std::nullopt);
        if (commandActive_ && match && match->isExplicit) {
            if (const auto payload = payloadString(at)) previewUrl(*payload);
        }
        return;
    }
    setHighlight(std::nullopt);
}

void LinkInput::refreshHighlight() {
    if (!highlight_ || !hoverSource_) return;
    Terminal& terminal = host_.terminal();
    const auto at = terminal.terminalLock().withLock([&]() -> std::optional<Position> {
        if (!hoverSourceChangedLocked(terminal, *hoverSource_)) return std::nullopt;
        return Position{hoverSource_->screenAt.col,
                        hoverSource_->screenAt.row + terminal.buffer().yDisp()};
    });
    // Searching again also renews hoverSource_, so the next call compares against the new state. A
    // link that is gone clears the highlight.
    if (at) updateHoverLink(*at, std::nullopt);
}

std::optional<ClickedLink> LinkInput::linkForClick(Position at, bool hasCommandModifier) {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock(
        [&] { return linkForClickLocked(at, hasCommandModifier); });
}

std::optional<ClickedLink> LinkInput::linkForClickLocked(Position at, bool hasCommandModifier) {
    host_.terminal().terminalLock().preconditionLocked();
    // Implicit links can match only in a hover mode with a highlight showing; in the always modes
    // a click finds explicit links alone.
    const bool hoverShown = (mode_ == LinkHighlightMode::hover ||
                             (mode_ == LinkHighlightMode::hoverWithModifier && hasCommandModifier)) &&
                            highlight_.has_value();
    auto match = findLinkLocked(at, hoverShown);
    if (!match) return std::nullopt;
    bool opens = false;
    switch (mode_) {
        case LinkHighlightMode::always: opens = match->isExplicit; break;
        case LinkHighlightMode::alwaysWithModifier:
            opens = match->isExplicit && hasCommandModifier;
            break;
        // Equal ranges are required, not just some highlight, so a click on a different link than
        // the underlined one opens nothing.
        case LinkHighlightMode::hover: opens = highlight_ == match->rowRanges; break;
        case LinkHighlightMode::hoverWithModifier:
            opens = hasCommandModifier && highlight_ == match->rowRanges;
            break;
    }
    if (!opens) return std::nullopt;
    if (match->isExplicit) {
        if (const auto payload = payloadStringLocked(at)) {
            if (auto parsed = urlAndParamsFrom(*payload))
                return ClickedLink{std::move(parsed->first), std::move(parsed->second), true};
        }
    }
    // Reached for implicit links, and for explicit ones whose payload is absent or has no ";": the
    // matched text then serves as the link, without params.
    return ClickedLink{std::move(match->text), {}, match->isExplicit};
}

bool LinkInput::openLinkForClick(Position at, bool hasCommandModifier) {
    auto link = linkForClick(at, hasCommandModifier);
    if (!link) return false;
    actions_.requestOpenLink(*link);
    return true;
}

std::optional<std::string> LinkInput::payloadString(Position at) {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock([&] { return payloadStringLocked(at); });
}

std::optional<std::string> LinkInput::payloadStringLocked(Position at) {
    Terminal& terminal = host_.terminal();
    terminal.terminalLock().preconditionLocked();
    Buffer& buffer = terminal.buffer();
    // A row outside the buffer gives none, whereas the column is clamped to the cells that both
    // the line and the terminal width cover.
    if (at.row < 0 || at.row >= buffer.lines().count()) return std::nullopt;
    BufferLine& line = buffer.lines()[at.row];
    const int last = std::min(line.count() - 1, terminal.cols() - 1);
    if (last < 0) return std::nullopt;
    const int col = std::clamp(at.col, 0, last);
    const PackedCell* cells = line.cells();
    if (cells[col].payloadCode() != 0)
        return terminal.stringPayload(PackedCellView{cells[col], line.arena().get()});
    // A cell with its own character and no payload is plain text, so the left neighbour is
    // consulted only for a blank cell.
    if (hasCharacter(line, cells[col])) return std::nullopt;
    // The right half of a wide character carries its left half's link.
    if (col > 0 && cells[col - 1].isWideLeading() && cells[col - 1].payloadCode() != 0)
        return terminal.stringPayload(PackedCellView{cells[col - 1], line.arena().get()});
    return std::nullopt;
}

// Traced example: "id=7:a=b=c:flag;X;Y" gives the URL "X;Y" and the single param id=7. The item
// "a=b=c" splits into three pieces and "flag" into one, and only items of exactly two are stored.
// For a repeated key the last value stays.
std::optional<std::pair<std::string, LinkParams>> LinkInput::urlAndParamsFrom(
    std::string_view payload) {
    const auto semicolon = payload.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    std::string url(payload.substr(semicolon + 1));
    LinkParams params;
    std::string_view items = payload.substr(0, semicolon);
    while (!items.empty()) {
        const auto colon = items.find(':');
        const std::string_view item = items.substr(0, colon);
        items = colon == std::string_view::npos ? std::string_view() : items.substr(colon + 1);
        if (item.empty()) continue;
        std::vector<std::string_view> pieces;
        std::string_view rest = item;
        while (true) {
            const auto equals = rest.find('=');
            const std::string_view piece = rest.substr(0, equals);
            // Empty pieces are not counted, so "id=" has one piece and is left out.
            if (!piece.empty()) pieces.push_back(piece);
            if (equals == std::string_view::npos) break;
            rest = rest.substr(equals + 1);
        }
        if (pieces.size() == 2) params[std::string(pieces[0])] = std::string(pieces[1]);
    }
    return std::pair(std::move(url), std::move(params));
}

void LinkInput::previewUrl(const std::string& payload) {
    const auto parsed = urlAndParamsFrom(payload);
    if (!parsed) return;
    previewShown_ = true;
    actions_.showUrlPreview(parsed->first);
}

void LinkInput::linkModifierChanged(bool held, std::optional<Position> pointer) {
    if (!held) {
        turnOffUrlPreview();
        return;
    }
    // Has to be set before updateHoverLink runs: the override passed there only decides whether to
    // search, while the preview depends on commandActive_ itself.
    commandActive_ = true;
    actions_.trackingInterestChanged();
    if (pointer) updateHoverLink(*pointer, true);
    if (mode_ == LinkHighlightMode::alwaysWithModifier) invalidateScreen();
}

void LinkInput::turnOffUrlPreview() {
    // Makes a repeated call do nothing, for example when the pointer leaves after the modifier
    // already went up.
    if (!commandActive_) return;
    commandActive_ = false;
    actions_.trackingInterestChanged();
    if (previewShown_) {
        previewShown_ = false;
        actions_.showUrlPreview(std::nullopt);
    }
    if (mode_ == LinkHighlightMode::hoverWithModifier) setHighlight(std::nullopt);
    if (mode_ == LinkHighlightMode::alwaysWithModifier) invalidateScreen();
}

void LinkInput::pointerExited() {
    turnOffUrlPreview();
    // turnOffUrlPreview does not clear the highlight of the plain hover mode, so it is done here;
    // for hoverWithModifier a second clearing ends early in setHighlight.
    if (mode_ == LinkHighlightMode::hover || mode_ == LinkHighlightMode::hoverWithModifier)
        setHighlight(std::nullopt);
}

}  // namespace tervix::view
