// How a Terminal talks to its host: reply bytes for the program, window and
// title requests, bells, colour and mode changes, clipboard traffic and the
// questions only the host can answer.
//
// The terminal holds its delegate weakly and calls it synchronously on the
// thread that feeds or drives the terminal, with the terminal lock held: a
// delegate must never take that lock from inside a call. Every operation but
// send has a default, so a host overrides only what it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_types.h"
#include "tervix/core/storage/color.h"
#include "tervix/core/output/cursor_style.h"
#include "tervix/core/output/program_status.h"
#include "tervix/core/clipboard/terminal_paste_controls.h"
#include "tervix/core/commands/window_manipulation_command.h"

namespace tervix {

class Terminal;

enum class TerminalColorScheme : std::uint8_t { dark, light };

enum class ProgressReportState : std::uint8_t {
    remove = 0,
    set = 1,
    error = 2,
    indeterminate = 3,
    pause = 4,
};

// A state from its raw value; any other value gives none.
std::optional<ProgressReportState> progressReportStateFromRaw(int raw);

struct ProgressReport {
    ProgressReportState state = ProgressReportState::remove;
    std::optional<std::uint8_t> progress;  // percent

    friend bool operator==(const ProgressReport&, const ProgressReport&) = default;
};

// The size an inline image asks for along one axis.
struct ImageSizeRequest {
    enum class Kind : std::uint8_t { cells, pixels, percent, automatic };
    Kind kind = Kind::automatic;
    int value = 0;

    friend bool operator==(const ImageSizeRequest&, const ImageSizeRequest&) = default;
};

struct CellPixelSize {
    int width = 0;
    int height = 0;
};

class TerminalDelegate {
  public:
    virtual ~TerminalDelegate() = default;

    virtual void showCursor(Terminal& /*source*/) {}
    virtual void hideCursor(Terminal& /*source*/) {}
    virtual void setTerminalTitle(Terminal& /*source*/, const std::string& /*title*/) {}
    virtual void setTerminalIconTitle(Terminal& /*source*/, const std::string& /*title*/) {}
    // An XTWINOPS request. For the report kinds, bytes returned are sent to
    // the program as they are, in place of the terminal's own reply.
    virtual std::optional<std::vector<std::uint8_t>> windowCommand(
        Terminal& /*source*/, const WindowManipulationCommand& /*command*/) {
        return std::nullopt;
    }
    // The terminal changed its own column count (DECCOLM).
    virtual void sizeChanged(Terminal& /*source*/) {}
    // Every reply and report for the program; the bytes are borrowed for the call.
    virtual void send(Terminal& source, std::span<const std::uint8_t> data) = 0;
    virtual void bufferActivated(Terminal& /*source*/) {}
    virtual void synchronizedOutputChanged(Terminal& /*source*/, bool /*active*/) {}
    // The terminal arms its own watchdog; hosts may ignore this.
    virtual void scheduleSynchronizedOutputTimeout(Terminal& /*source*/,
                                                   std::uint32_t /*milliseconds*/) {}
    virtual void bell(Terminal& /*source*/) {}
    virtual void selectionChanged(Terminal& /*source*/) {}
    // The animation timer showed another frame of a kitty image, with no
    // output to prompt a redraw. Called on the timer's thread, under the lock.
    virtual void kittyAnimationFrameChanged(Terminal& /*source*/) {}
    // Every program-status record, least recently updated first, after any
    // change to them (also a record replaced by an equal one).
    virtual void programStatusChanged(Terminal& /*source*/,
                                      const std::vector<TerminalProgramStatus>& /*records*/) {}
    // Asked before acting on what the program reports about itself
    // (working directory, document).
    virtual bool isProcessTrusted(Terminal& /*source*/) { return true; }
    // Asked before answering requests that read screen contents back
    // (checksums); as trusted as the process unless the host says more.
    virtual bool allowsScreenReads(Terminal& source) { return isProcessTrusted(source); }
    virtual std::optional<CellPixelSize> cellSizeInPixels(Terminal& /*source*/) {
        return std::nullopt;
    }
    virtual void mouseModeChanged(Terminal& /*source*/) {}
    virtual void cursorStyleChanged(Terminal& /*source*/, CursorStyle /*newStyle*/) {}
    virtual void hostCurrentDirectoryUpdated(Terminal& /*source*/) {}
    virtual void hostCurrentDocumentUpdated(Terminal& /*source*/) {}
    // idx absent: many or all entries changed.
    virtual void colorChanged(Terminal& /*source*/, std::optional<int> /*idx*/) {}
    // The colour defaults store into the terminal (terminal_delegate.cpp).
    virtual void setForegroundColor(Terminal& source, Color color);
    virtual void setBackgroundColor(Terminal& source, Color color);
    virtual void setCursorColor(Terminal& source, std::optional<Color> color);
    virtual std::pair<Color, Color> getColors(Terminal& source);
    virtual void iTermContent(Terminal& /*source*/, std::span<const std::uint8_t> /*content*/) {}
    virtual void clipboardCopy(Terminal& /*source*/, std::span<const std::uint8_t> /*content*/) {}
    virtual std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal& /*source*/) {
        return std::nullopt;
    }
    // True allows the read.
    virtual bool clipboardReadRequest(Terminal& /*source*/, const std::string& /*selection*/) {
        return false;
    }
    virtual ByteSet terminalControlBytesForPaste(Terminal& /*source*/) {
        return TerminalPasteControls::approximateTerminalControlBytes();
    }
    // Forwarded as plain bytes by default.
    virtual bool kittyClipboardSendPasteEvent(Terminal& source,
                                              std::span<const std::uint8_t> data) {
        send(source, data);
        return true;
    }
    // ---- Kitty clipboard (OSC 5522) ----
    // Asked with the terminal lock held: answer without taking it.
    virtual KittyClipboardCapabilities kittyClipboardCapabilities(Terminal& /*source*/) {
        return {};
    }
    // The four below are called without the terminal lock. False: the host
    // does not serve the request and never calls the completion. True: it
    // calls the completion exactly once, at once or later, from any thread.
    virtual bool kittyClipboardAvailableMimeTypes(
        Terminal& /*source*/, KittyClipboardLocation /*location*/,
        std::function<void(std::optional<std::vector<std::string>>)> /*completion*/) {
        return false;
    }
    virtual bool kittyClipboardRead(Terminal& /*source*/, KittyClipboardLocation /*location*/,
                                    const std::string& /*mimeType*/,
                                    std::function<void(KittyClipboardReadResult)> /*completion*/) {
        return false;
    }
    // The content is borrowed for the call.
    virtual bool kittyClipboardWrite(Terminal& /*source*/, KittyClipboardLocation /*location*/,
                                     const KittyClipboardWriteContent& /*content*/,
                                     std::function<void(KittyClipboardWriteResult)> /*completion*/) {
        return false;
    }
    virtual bool kittyClipboardRequestPermission(
        Terminal& /*source*/, const KittyClipboardPermissionRequest& /*request*/,
        std::function<void(KittyClipboardPermissionResult)> /*completion*/) {
        return false;
    }
    virtual void notify(Terminal& /*source*/, const std::string& /*title*/,
                        const std::string& /*body*/) {}
    virtual void progressReport(Terminal& /*source*/, const ProgressReport& /*report*/) {}
    // A decoded bitmap to show; the delegate may take the bytes.
    virtual void createImageFromBitmap(Terminal& /*source*/, std::vector<std::uint8_t>& /*bytes*/,
                                       int /*width*/, int /*height*/) {}
    virtual void createImage(Terminal& /*source*/, std::span<const std::uint8_t> /*data*/,
                             ImageSizeRequest /*width*/, ImageSizeRequest /*height*/,
                             bool /*preserveAspectRatio*/) {}
};

}  // namespace tervix
