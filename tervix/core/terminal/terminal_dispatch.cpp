// Routing of controls, escape sequences, CSI sequences and APC strings to
// the terminal's commands, with the diagnostics for what nothing handles.
#include <string>

#include "tervix/core/parser/diagnostic_text.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

// Acts on one control byte at a time and keeps nothing between calls. A code with no case changes
// no state and only leaves a diagnostic.
void Terminal::dispatchOtherExecute(std::uint8_t code) {
    switch (code) {
        case 0x07:  // BEL
            if (auto d = delegate()) d->bell(*this);
            break;
        case 0x08:  // BS
            cmdBackspace();
            break;
        case 0x09: {  // HT
            // A negative result means there is no stop to go to, and the cursor then stays in its
            // column.
            const int next = buffer_->nextTabStop(modes_.marginMode());
            if (next >= 0) buffer_->setX(next);
            break;
        }
        // All three move the cursor by the same line feed command; VT and FF have no behaviour of
        // their own.
        case 0x0A:  // LF
        case 0x0B:  // VT
        case 0x0C:  // FF
            cmdLineFeed();
            break;
        case 0x0D:  // CR
            cmdCarriageReturn();
            break;
        case 0x0E:  // SO
            setgLevel(1);
            break;
        case 0x0F:  // SI
            setgLevel(0);
            break;
        case 0x84:  // IND
            cmdIndex();
            break;
        case 0x85:  // NEL
            // The column is set before the index. The left margin counts only with origin mode and
            // margin mode both on: with a left margin of 5 and origin mode off, the cursor goes to
            // column 0.
            buffer_->setX(modes_.originMode() && modes_.marginMode() ? buffer_->marginLeft() : 0);
            cmdIndex();
            break;
        case 0x88:  // HTS
            cmdTabSet();
            break;
        default:
            info("Info: Tervix: Unknown EXECUTE code");
            break;
    }
}

// Chooses by the collected bytes first and the final byte second: none collected means a plain
// escape, exactly one selects a family such as '(' or '#', and everything else is reported as
// unknown.
void Terminal::dispatchEsc(SequenceId id) {
    // Set before the sequence is examined, so even an unknown escape counts as a cursor move.
    cursorMovedSincePrint_ = true;
    const std::uint8_t final = finalByte(id);
    const CollectedBytes collected = collectedBytes(id);
    const auto collect = collected.view();
    const auto unknown = [&] {
        info("Info: Tervix: Unknown ESC Code: ESC + " + byteAsCharacter(final) +
             " txt=" + bytesAsList(collect));
    };
    // Rejected up front, so the branches below can rely on the collected bytes being complete.
    if (collectOverflowed(id)) return unknown();

    // Every case in this block returns, so the code after it has at least one collected byte to
    // look at.
    if (collect.empty()) {
        switch (final) {
            case '6':  // DECBI
                columnIndex(true);
                return;
            case '7':  // DECSC
                cmdSaveCursor();
                return;
            case '8':  // DECRC
                cmdRestoreCursor();
                return;
            case '9':  // DECFI
                columnIndex(false);
                return;
            case '=':  // DECKPAM
                writeMode(TerminalMode::applicationKeypad, true);
                return;
            case '>':  // DECKPNM
                writeMode(TerminalMode::applicationKeypad, false);
                return;
            case 'D':  // IND
                cmdIndex();
                return;
            case 'E':  // NEL
                // Goes through the control code, so the rule for choosing NEL's column stays in
                // one place.
                dispatchExecute(0x85);
                return;
            case 'H':  // HTS
                cmdTabSet();
                return;
            case 'M':  // RI
                reverseIndex();
                return;
            // Nothing is left to do for a terminator; the case only keeps it from being reported
            // as unknown.
            case '\\':  // ST
                return;
            case 'c':  // RIS
                // A full reset covers the parser too, which is reset before the terminal's own
                // state.
                parser_.reset(*this);
                resetToInitialState();
                return;
            case 'n':  // LS2
            case '}':  // LS2R
                setgLevel(2);
                return;
            case 'o':  // LS3
            case '|':  // LS3R
                setgLevel(3);
                return;
            case '~':  // LS1R
                setgLevel(1);
                return;
            default:
                return unknown();
        }
    }
    // From here collect[0] exists and is the whole collection; two or more bytes match no family.
    if (collect.size() != 1) return unknown();
    switch (collect[0]) {
        case '(':
        case ')':
        case '*':
        case '+':
        case '-':
        case '.':
        case '/':
            // Only a final listed in the character set table goes further. ESC ( B becomes the
            // pair '(' and 'B': the first byte says which set is being designated, the second what
            // it becomes.
            if (CharSets::all().count(final) == 0) return unknown();
            {
                const std::array<std::uint8_t, 2> pair{collect[0], final};
                selectCharset(pair);
            }
            return;
        case '#':
            switch (final) {
                case '3':  // DECDHL top half
                    setLineRenderMode(BufferLine::RenderLineMode::doubledTop);
                    return;
                case '4':  // DECDHL bottom half
                    setLineRenderMode(BufferLine::RenderLineMode::doubledDown);
                    return;
                case '5':  // DECSWL
                    setLineRenderMode(BufferLine::RenderLineMode::single);
                    return;
                case '6':  // DECDWL
                    setLineRenderMode(BufferLine::RenderLineMode::doubleWidth);
                    return;
                case '8':  // DECALN
                    cmdScreenAlignmentPattern();
                    return;
                default:
                    return unknown();
            }
        case '%':
            // Both finals have the same effect: level 0 is selected and its character set is
            // cleared.
            if (final == 'G' || final == '@') {
                setgLevel(0);
                setgCharset(0, nullptr);
                return;
            }
            return unknown();
        case ' ':
            if (final == 'F') {  // S7C1T
                writeMode(TerminalMode::send8bit, false);
                return;
            }
            if (final == 'G') {  // S8C1T
                writeMode(TerminalMode::send8bit, true);
                return;
            }
            return unknown();
        default:
            return unknown();
    }
}

// Chooses by final byte, then, where one final serves several sequences, by the collected bytes.
// Commands that are handed collect sort out their own variants; those given only p are called
// without regard to it, unless the case tests none or only first.
void Terminal::dispatchOtherCsi(SequenceId id, const CsiParameters& p) {
    const std::uint8_t final = finalByte(id);
    const CollectedBytes collected = collectedBytes(id);
    const auto collect = collected.view();
    // An overflowed collection counts neither as empty here nor as a single byte in the test
    // below, whatever bytes were kept.
    const bool none = collect.empty() && !collectOverflowed(id);
    const auto only = [&](std::uint8_t b) {
        return collect.size() == 1 && collect[0] == b && !collectOverflowed(id);
    };
    switch (final) {
        case '@':
            return cmdInsertChars(p);
        case 'A':
            return cmdCursorUp(p);
        case 'B':
            return cmdCursorDown(p);
        case 'C':
            return cursorForward(p[0]);
        case 'D':
            return cursorBackward(p[0]);
        case 'E':  // CNL
            // The vertical move comes first, then the column. Unlike NEL, this takes the buffer's
            // left margin without asking about origin or margin mode.
            cmdCursorDown(p);
            buffer_->setX(buffer_->marginLeft());
            return;
        case 'F':  // CPL
            cmdCursorUp(p);
            buffer_->setX(buffer_->marginLeft());
            return;
        case 'G':
            return cmdCursorCharAbsolute(p);
        case 'H':
            return cmdCursorPosition(p);
        case 'I':
            return cmdForwardTab(p);
        case 'J':
            return cmdEraseInDisplay(p);
        case 'K':
            return cmdEraseInLine(p);
        case 'L':
            return cmdInsertLines(p);
        case 'M':
            return cmdDeleteLines(p);
        case 'P':
            return cmdDeleteChars(p);
        case 'S':
            if (only(' ')) return cmdSelectPresentationDirection(p);  // SPD
            return cmdScrollUp(p);
        case 'T':
            // Scrolls only when nothing was collected. Any prefix other than '>' is dropped
            // without a diagnostic, as the default case is not reached.
            if (none) return cmdScrollDown(p);
            if (only('>')) return cmdXtermTitleModeReset(p);
            return;
        case 'X':
            return cmdEraseChars(p);
        case 'Z':
            return cmdBackwardTab(p);
        case '`':
            return cmdCharPosAbsolute(p);
        case 'a':
            return cmdHPositionRelative(p);
        case 'b':
            return cmdRepeatPrecedingCharacter(p);
        case 'c':
            return cmdSendDeviceAttributes(p, collect);  // DA
        case 'd':
            return cmdLinePosAbsolute(p);
        case 'e':
            return cmdVPositionRelative(p);
        case 'f':
            return cmdHVPosition(p);
        case 'g':
            return cmdTabClear(p);
        case 'h':
            // Setting and resetting share one command, told apart by the last argument; the
            // collected bytes go along because a prefix such as '?' selects the private modes.
            return cmdSetMode(p, collect, true);
        case 'l':
            return cmdSetMode(p, collect, false);
        case 'm':
            return cmdCsiM(p, collect);  // SGR
        case 'q':
            if (only('>')) return cmdXTVERSION(p, collect);
            return cmdSetCursorStyle(p, collect);  // DECSCUSR
        case 't':
            return csit(p, collect);  // XTWINOPS, xterm title modes
        case 'k':
            if (only(' ')) cmdSelectCharacterPath(p);  // SCP
            return;
        case 'n':
            return cmdDeviceStatus(p, collect);
        case 'p':
            // Several sequences end in 'p', and the handler tells them apart by the collected
            // bytes, so an incomplete collection is not passed on.
            if (!collectOverflowed(id)) csiPHandler(p, collect);
            return;
        case 'r':
            // The prefix separates two unrelated commands: CSI ? r restores saved modes, while a
            // bare CSI r sets the scroll region. Other prefixes do nothing.
            if (only('?')) return cmdRestorePrivateModes(p);  // XTRESTORE
            if (none) cmdSetScrollRegion(p);
            return;
        case 's':
            if (only('>')) {  // XTSHIFTESCAPE
                // Only 0 and 1 change the mode; CSI > 2 s leaves it as it was.
                if (p[0] == 1) writeMode(TerminalMode::mouseShiftCapture, true);
                if (p[0] == 0) writeMode(TerminalMode::mouseShiftCapture, false);
                return;
            }
            if (only('?')) return cmdSavePrivateModes(p);  // XTSAVE
            if (!none) return;
            // The bare form has two meanings, and margin mode decides. With it on, CSI 5 ; 20 s
            // sets the margins; with it off, the same bytes save the cursor and the parameters go
            // unused.
            if (modes_.marginMode()) return cmdSetMargins(p);  // DECSLRM
            return cmdSaveCursor();                            // SCOSC
        case 'u':
            // The keyboard protocol is asked first and returns true for what it has handled.
            // Whatever it declines restores the cursor only if nothing was collected.
            if (!collectOverflowed(id) && handleKittyKeyboardProtocol(p, collect)) return;
            if (none) cmdRestoreCursor();  // SCORC
            return;
        case 'v':
            return csiCopyRectangularArea(p, collect);  // DECCRA
        case 'x':
            return csiX(p, collect);  // DECFRA
        case 'y':
            return cmdDECRQCRA(p);
        case 'z':
            return csiZ(p, collect);  // DECERA, DECELR
        case '{':
            return csiOpenBrace(p, collect);  // DECSERA, XTPUSHSGR
        case '}':
            return csiCloseBrace(p, collect);  // DECIC, XTPOPSGR
        case '~':
            return cmdDeleteColumns(p);  // DECDC
        default:
            info("Info: Tervix: Unknown CSI Code (collect=" + bytesAsList(collect) +
                 " code=" + byteAsCharacter(final) + " pars=" + parametersText(p) + ")");
            return;
    }
}

// Hands the caller an owned handler for the string that follows. An installed factory is asked
// first and may decline a sequence by returning null, which leaves it to the built-in handlers;
// these are chosen from the id alone, without the parameters.
std::unique_ptr<DcsHandler> Terminal::dispatchDcs(SequenceId id, const CsiParameters& parameters) {
    if (dcsHandlerFactory_) {
        if (auto handler = dcsHandlerFactory_(id, parameters)) return handler;
    }
    return createDcsHandler(id);  // DECRQSS, XTGETTCAP
}

// The command byte arrives apart from the content, and 'G', kitty graphics, is the one command
// acted on. For others the diagnostic names the command but leaves out the content.
void Terminal::dispatchApc(std::uint8_t command, std::span<const std::uint8_t> content) {
    if (command == 'G') return handleKittyGraphics(content);
    info("Info: Tervix: Unknown APC code: " + byteAsCharacter(command));
}

// Only reports the error; nothing in the terminal's state is changed here.
void Terminal::parseError(const ParsingState& state) {
    info(parseErrorLine(state));
}

}  // namespace tervix
