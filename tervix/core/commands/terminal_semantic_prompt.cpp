// OSC 133 shell integration: prompt marks, the class of printed cells,
// prompt groups and the shell's input state, kept per buffer; and the scan
// of the user's input for a submitted command line.
#include <algorithm>
#include <string_view>
#include <vector>

#include "tervix/core/parser/osc_text.h"
#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/text_encoding.h"

namespace tervix {
namespace {

// Cuts at each separator and keeps empty pieces, so "A;;k=i" gives "A", "" and "k=i". An empty
// text still gives one empty piece, which is why callers may read index 0 without a check. The
// pieces are views into the caller's characters and must not outlive them.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

// Reads the key=value pieces after the command letter. Unknown keys are skipped, but a known key
// with an unknown value gives nullopt, and oscSemanticPrompt then drops the whole sequence. When a
// key repeats, the last value stands.
std::optional<Terminal::SemanticPromptOptions> Terminal::parseSemanticPromptOptions(
    std::span<const std::string_view> pieces) {
    using Mode = SemanticPromptCursorClickMode;
    SemanticPromptOptions options;
    for (const std::string_view piece : pieces) {
        const std::size_t equals = piece.find('=');
        // A bare piece is no error: in "D;0" the "0" has no equals sign and is passed over, so the
        // D still takes effect.
        if (piece.empty() || equals == std::string_view::npos) continue;
        const std::string_view key = piece.substr(0, equals);
        const std::string_view value = piece.substr(equals + 1);
        if (key == "k") {
            if (value == "i") options.kind = SemanticPromptKind::initial;
            else if (value == "r") options.kind = SemanticPromptKind::right;
            else if (value == "c") options.kind = SemanticPromptKind::continuation;
            else if (value == "s") options.kind = SemanticPromptKind::secondary;
            else return std::nullopt;
        } else if (key == "cl") {
            // Kept apart from clickEventsMode, so the order of cl and click_events in the sequence
            // does not matter; applyClickOptions picks between them later.
            if (value == "line") options.cursorKeysMode = SemanticPromptClickMode::cursorKeys(Mode::line);
            else if (value == "m") options.cursorKeysMode = SemanticPromptClickMode::cursorKeys(Mode::multiple);
            else if (value == "v") options.cursorKeysMode = SemanticPromptClickMode::cursorKeys(Mode::conservativeVertical);
            else if (value == "w") options.cursorKeysMode = SemanticPromptClickMode::cursorKeys(Mode::smartVertical);
            else return std::nullopt;
        } else if (key == "click_events") {
            if (value == "0") options.clickEventsMode = SemanticPromptClickMode::none();
            else if (value == "1") options.clickEventsMode = SemanticPromptClickMode::clickEventsAbsolute();
            else if (value == "2") options.clickEventsMode = SemanticPromptClickMode::clickEventsRelative();
            else return std::nullopt;
        } else if (key == "special_key") {
            if (value == "0") options.specialCursorKeys = false;
            else if (value == "1") options.specialCursorKeys = true;
            else return std::nullopt;
        }
    }
    return options;
}

namespace {

void applyClickOptions(Buffer& b, const Terminal::SemanticPromptOptions& options) {
    // Click reports, when asked for, win over walking the cursor with keys.
    b.semanticClickMode = options.clickEventsMode != SemanticPromptClickMode::none()
                              ? options.clickEventsMode
                              : options.cursorKeysMode;
    b.semanticUsesSpecialCursorKeys = options.specialCursorKeys;
}

}  // namespace

// Handles one OSC 133 payload, such as "A;k=s": the first piece is the command and the rest are
// options. Everything is validated before the buffer is touched, so a malformed sequence changes
// nothing.
void Terminal::oscSemanticPrompt(std::span<const std::uint8_t> data) {
    // Marks sent while the alternate screen is showing are ignored, which leaves the state of both
    // buffers as it was.
    if (isCurrentBufferAlternate()) return;
    const auto text = utf8Text(data);
    if (!text || text->empty()) return;
    const auto pieces = splitKeepingEmpty(*text, ';');
    // Exactly one character, which may take several bytes.
    const auto command = utf8Scalars(pieces[0]);
    if (!command || command->size() != 1) return;
    const auto options =
        parseSemanticPromptOptions(std::span<const std::string_view>(pieces).subspan(1));
    if (!options) return;
    Buffer& b = *buffer_;
    switch ((*command)[0]) {
        case U'A':
        case U'N':
            // The shell is back in front: a clipboard request still open
            // belongs to a program that is gone.
            if (options->kind == SemanticPromptKind::initial && kittyClipboardProtocol_)
                kittyClipboardProtocol_->programEnded();
            return semanticPromptStart((*command)[0] == U'N', *options);
        // Marks a prompt where the cursor already stands. Unlike A and N it starts no fresh line
        // and leaves semanticInput alone.
        case U'P':
            if (options->kind == SemanticPromptKind::initial) {
                const int row = b.yBase() + b.y();
                // A group that can be reused at this row is kept, so a repeated mark does not
                // split one prompt in two.
                if (!b.canReuseSemanticGroup(row)) b.beginSemanticPromptGroup(row);
                applyClickOptions(b, *options);
            }
            markCurrentSemanticPrompt(options->kind);
            b.semanticContent = SemanticContent::prompt(options->kind);
            return;
        // From here printed cells count as typed input, and the state is armed: this is the only
        // state in which noteUserInput turns an Enter into a submission.
        case U'B':
        case U'I':
            b.semanticContent = SemanticContent::input();
            b.semanticInput = SemanticInputState::armed;
            return;
        // Both commands end the input phase. Setting submitted here also covers a command line
        // that started without an Enter seen by the scanner.
        case U'C':
        case U'D':
            b.semanticContent = SemanticContent::output();
            b.semanticInput = SemanticInputState::submitted;
            // Must run while the cursor is still on the row where the output will begin, as it
            // works on the cursor's row.
            clearEchoedEnterContinuationBeforeOutput();
            return;
        case U'L':
            return freshSemanticPromptLine();
        default:
            return;
    }
}

// Common path of A and N. A right prompt only gets a mark; the other kinds first move to a fresh
// line, then either join the current group or open a new one. alwaysNewGroup, set for N, rules out
// joining for secondary and initial prompts.
void Terminal::semanticPromptStart(bool alwaysNewGroup, const SemanticPromptOptions& options) {
    Buffer& b = *buffer_;
    const SemanticPromptKind kind = options.kind;
    // A right prompt shares its row with text already there, so this must come before the
    // fresh-line step, which would push it onto the next row.
    if (kind == SemanticPromptKind::right) return markCurrentSemanticPrompt(kind);
    freshSemanticPromptLine();
    // A continuation changes the class of the cells and the input state but places no mark and
    // opens no group, even for N.
    if (kind == SemanticPromptKind::continuation) {
        b.semanticContent = SemanticContent::prompt(kind);
        b.semanticInput = SemanticInputState::prompt;
        return;
    }
    // Absolute row, counted from the top of the scrollback: with yBase 100 and y 5 it is 105. It
    // is read after the fresh-line step because that step can move the cursor or scroll.
    const int row = b.yBase() + b.y();
    bool newGroup = true;
    if (!alwaysNewGroup) {
        // A secondary prompt belongs to the command being typed, so it joins the group as long as
        // a start row is known. Without one it falls through and opens a group of its own.
        if (kind == SemanticPromptKind::secondary && b.semanticPromptStartRow()) {
            markCurrentSemanticPrompt(kind);
            b.semanticContent = SemanticContent::prompt(kind);
            b.semanticInput = SemanticInputState::prompt;
            return;
        }
        if (kind == SemanticPromptKind::initial && b.canReuseSemanticGroup(row)) newGroup = false;
    }
    if (newGroup) {
        // Only A reports the previous program as exited, and only when it opens a new group; a
        // prompt redrawn in a reused group does not.
        if (!alwaysNewGroup) programStatusProcessExited();
        b.beginSemanticPromptGroup(row);
        if (row >= 0 && row < b.lines().count()) {
            BufferLine& line = b.lines()[row];
            // The row now begins a group, so a tag that makes it the continuation of an earlier
            // one has to go.
            if (line.semanticHardContinuationGroup()) {
                line.setSemanticHardContinuationGroup(std::nullopt);
                line.raiseGeneration();
            }
        }
    }
    applyClickOptions(b, options);
    markCurrentSemanticPrompt(kind);
    b.semanticContent = SemanticContent::prompt(kind);
    b.semanticInput = SemanticInputState::prompt;
}

// Records the mark at the cursor. setSemanticMark takes the absolute row, while updateScreenRow
// takes the row within the screen.
void Terminal::markCurrentSemanticPrompt(SemanticPromptKind kind) {
    if (kind == SemanticPromptKind::continuation) return;
    Buffer& b = *buffer_;
    b.setSemanticMark(kind, b.yBase() + b.y(), b.x());
    updateScreenRow(b.y());
}

// Moves to the start of a new line unless the cursor is already at the start of one, so a prompt
// never lands behind output that lacked a final newline.
void Terminal::freshSemanticPromptLine() {
    Buffer& b = *buffer_;
    if (modes_.marginMode()) {
        if (b.x() == b.marginLeft()) return;
        // With the left margin at 5, a cursor at 9 goes to 5 and one at 3 goes to 0; one already
        // at 5 has returned above.
        b.setX(b.x() < b.marginLeft() ? 0 : b.marginLeft());
    } else {
        if (b.x() == 0) return;
        b.setX(0);
    }
    // The column was chosen above. Line feed mode would add a carriage return of its own, so it is
    // switched off for this one feed and then put back as it was.
    const bool savedLineFeedMode = modes_.lineFeedMode();
    writeMode(TerminalMode::lineFeed, false);
    cmdLineFeed();
    writeMode(TerminalMode::lineFeed, savedLineFeedMode);
}

// Tags the row the cursor has advanced to with the active group, so that the lines of one prompt
// or command hold together.
void Terminal::finishSemanticLineAdvanceSlow() {
    Buffer& b = *buffer_;
    const int row = b.yBase() + b.y();
    if (row < 0 || row >= b.lines().count()) return;
    BufferLine& line = b.lines()[row];
    const auto group = line.semanticHardContinuationGroup();
    if (group == b.activeSemanticGroupID) return;
    // The row still carries the tag of another group, so the cells left over from it are cleared
    // before the new tag is set.
    if (group) b.clearStaleSemanticCells(line);
    line.setSemanticHardContinuationGroup(b.activeSemanticGroupID);
    line.raiseGeneration();
}

// The echo of Enter can move the cursor to a row already tagged as a continuation of the input.
// Output is about to begin there, so the tag is removed; a row without one is left untouched.
void Terminal::clearEchoedEnterContinuationBeforeOutput() {
    Buffer& b = *buffer_;
    const int row = b.yBase() + b.y();
    if (row < 0 || row >= b.lines().count()) return;
    BufferLine& line = b.lines()[row];
    if (!line.semanticHardContinuationGroup()) return;
    line.setSemanticHardContinuationGroup(std::nullopt);
    line.raiseGeneration();
}

// A switch of screens means a program is running, so neither buffer may stay armed: an Enter typed
// into that program is not a submitted command line.
void Terminal::semanticNoteAlternateScreenSwitch() {
    for (Buffer* b : {normalBuffer_.get(), altBuffer_.get()}) {
        b->semanticInput = SemanticInputState::submitted;
        // A buffer that never had a class keeps none, so shells without integration do not get
        // their cells classed as output.
        if (b->semanticContent.kind() != SemanticContent::Case::none)
            b->semanticContent = SemanticContent::output();
    }
}

// Returns both buffers and the input scanner to their initial semantic state. With
// clearingScreenMarks it also strips marks and continuation tags from the visible rows; the
// scrollback above yBase keeps its own.
void Terminal::resetSemanticPromptState(bool clearingScreenMarks) {
    for (Buffer* b : {normalBuffer_.get(), altBuffer_.get()}) {
        b->semanticContent = SemanticContent::none();
        b->semanticInput = SemanticInputState::idle;
        b->semanticClickMode = SemanticPromptClickMode::none();
        b->semanticUsesSpecialCursorKeys = false;
        b->semanticPromptStartLine.reset();
        if (!clearingScreenMarks) continue;
        // The buffer may hold fewer lines than a full screen, so the end is capped at the line
        // count.
        const int last = std::min(b->yBase() + rows_, b->lines().count());
        for (int row = b->yBase(); row < last; ++row) {
            BufferLine& line = b->lines()[row];
            // Rows with nothing to clear are skipped, so their generation is not raised for no
            // change.
            if (line.semanticMarks().empty() && !line.semanticHardContinuationGroup()) continue;
            line.setSemanticMarks({});
            line.setSemanticHardContinuationGroup(std::nullopt);
            line.raiseGeneration();
        }
    }
    resetUserInputScanner();
}

// ---- Queries ----

std::optional<SemanticContent> Terminal::semanticContent(Position at) {
    Buffer& b = *buffer_;
    if (at.col < 0 || at.col >= cols_ || at.row < 0 || at.row >= b.lines().count())
        return std::nullopt;
    BufferLine& line = b.lines()[at.row];
    // A line can be shorter than the terminal is wide; columns past its end have no cell to ask.
    if (at.col >= line.count()) return std::nullopt;
    return SemanticContent::fromCode(line.cells()[at.col].semanticContentCode());
}

std::vector<SemanticPromptAnchor> Terminal::semanticPromptMarks(int row) {
    if (row < 0 || row >= buffer_->lines().count()) return {};
    return buffer_->semanticPromptMarks(row);
}

std::optional<SemanticPromptKind> Terminal::semanticRowKind(int row) {
    if (row < 0 || row >= buffer_->lines().count()) return std::nullopt;
    return buffer_->semanticRowKind(row);
}

std::optional<Position> Terminal::activeSemanticPromptOrigin() {
    return buffer_->activeSemanticPromptOrigin();
}

// Finds where a line held by the caller now stands. A generation that differs from the one the
// caller noted means the line object has been recycled, so its row would belong to other text.
std::optional<int> Terminal::semanticRow(const BufferLine& line, std::uint64_t recycleGeneration) {
    if (line.recycleGeneration() != recycleGeneration) return std::nullopt;
    return buffer_->absoluteRow(line);
}

std::shared_ptr<BufferLine> Terminal::bufferLine(int row) {
    if (row < 0 || row >= buffer_->lines().count()) return nullptr;
    return buffer_->lines().line(row);
}

// ---- Submission scan ----

bool Terminal::interpretSemanticCSI(std::uint8_t finalByte) {
    const std::string_view params(reinterpret_cast<const char*>(semanticScanParams_.data()),
                                  semanticScanParamsCount_);
    if (finalByte == 'u') {
        const auto fields = splitKeepingEmpty(params, ';');
        // Only the part before the first colon is the key code: "13", "13;5" and "13:10;2" all
        // count as Enter.
        if (splitKeepingEmpty(fields[0], ':')[0] != "13") return false;
        if (fields.size() >= 2) {
            const auto sub = splitKeepingEmpty(fields[1], ':');
            // The second part of the modifier field is the event type: "13;1:3" is the release of
            // Enter, and counting it would report one keystroke twice.
            if (sub.size() >= 2 && sub[1] == "3") return false;  // a key release
        }
        return true;
    }
    if (finalByte == '~') {
        if (params == "200") semanticScanInPaste_ = true;
        if (params == "201") semanticScanInPaste_ = false;
    }
    return false;
}

// Walks the bytes through a small state machine and tells whether Enter was among them. The state
// lives in members, so a sequence split over two calls is still recognised: ESC [ 1 in one and 3 u
// in the next gives true.
bool Terminal::scanUserInputForSubmission(std::span<const std::uint8_t> bytes) {
    bool submitted = false;
    for (const std::uint8_t byte : bytes) {
        if (byte == 0x0D || byte == 0x0A) {
            semanticScanState_ = SemanticScanState::ground;
            // Line breaks inside a bracketed paste are text for the shell to edit, not a
            // submission.
            if (!semanticScanInPaste_) submitted = true;
            continue;
        }
        switch (semanticScanState_) {
            case SemanticScanState::ground:
                if (byte == 0x1B) semanticScanState_ = SemanticScanState::escape;
                break;
            case SemanticScanState::escape:
                // A second ESC starts the sequence over, so ESC ESC O M still ends as keypad
                // Enter.
                if (byte == 0x1B) break;
                if (byte == 'O') {
                    semanticScanState_ = SemanticScanState::ss3;
                } else if (byte == '[') {
                    semanticScanState_ = SemanticScanState::csi;
                    semanticScanParamsCount_ = 0;
                } else {
                    semanticScanState_ = SemanticScanState::ground;
                }
                break;
            case SemanticScanState::ss3:
                semanticScanState_ = SemanticScanState::ground;
                if (byte == 'M') submitted = true;  // keypad Enter
                break;
            case SemanticScanState::csi:
                if (byte >= 0x20 && byte <= 0x3F) {
                    // Bytes beyond the fixed buffer are dropped, yet the state stays csi, so the
                    // rest of a long sequence is still consumed up to its final byte.
                    if (semanticScanParamsCount_ < semanticScanParams_.size())
                        semanticScanParams_[semanticScanParamsCount_++] = byte;
                } else if (byte >= 0x40 && byte <= 0x7E) {
                    if (interpretSemanticCSI(byte)) submitted = true;
                    semanticScanState_ = SemanticScanState::ground;
                } else if (byte == 0x1B) {
                    semanticScanState_ = SemanticScanState::escape;
                } else {
                    semanticScanState_ = SemanticScanState::ground;
                }
                break;
        }
    }
    return submitted;
}

// Drops a half-read sequence and the paste flag. A flag left set would hide each plain Enter until
// the next end-of-paste marker.
void Terminal::resetUserInputScanner() {
    semanticScanState_ = SemanticScanState::ground;
    semanticScanInPaste_ = false;
    semanticScanParamsCount_ = 0;
}

void Terminal::noteUserInput(std::span<const std::uint8_t> bytes) {
    // The scan stands first so that it runs whatever the input state is; behind the other test it
    // would miss sequences and paste markers while the buffer is not armed.
    if (scanUserInputForSubmission(bytes) &&
        buffer_->semanticInput == SemanticInputState::armed)
        buffer_->semanticInput = SemanticInputState::submitted;
}

void Terminal::sendUserInput(std::span<const std::uint8_t> bytes) {
    // Noted before sending, so the state is already submitted when the delegate receives the
    // bytes. It is also noted when there is no delegate.
    noteUserInput(bytes);
    if (auto d = delegate()) d->send(*this, bytes);
}

}  // namespace tervix
