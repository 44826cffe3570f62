// How a terminal view reports to its host. Every call comes on the main
// thread and never while the view holds the terminal lock, so a delegate
// may call back into the view or feed it. The view holds its delegate
// weakly. The six operations without a body must be implemented.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_types.h"
#include "tervix/core/output/program_status.h"

namespace tervix {

class TerminalView;

class TerminalViewDelegate {
  public:
    virtual ~TerminalViewDelegate() = default;

    // The terminal's grid after a resize.
    virtual void sizeChanged(TerminalView& source, int newCols, int newRows) = 0;
    virtual void setTerminalTitle(TerminalView& source, const std::string& title) = 0;
    virtual void hostCurrentDirectoryUpdate(TerminalView& source,
                                            const std::optional<std::string>& directory) = 0;
    // Bytes for the program.
    virtual void send(TerminalView& source, std::span<const std::uint8_t> data) = 0;
    // 0 at the top of the scrollback (or without one), 1 on the live screen.
    virtual void scrolled(TerminalView& source, double position) = 0;
    // Opens the link with the desktop's default handler.
    virtual void requestOpenLink(TerminalView& source, const std::string& link,
                                 const std::map<std::string, std::string>& params);
    // Beeps.
    virtual void bell(TerminalView& source);
    virtual void clipboardCopy(TerminalView& /*source*/, std::span<const std::uint8_t> /*content*/) {}
    virtual std::optional<std::vector<std::uint8_t>> clipboardRead(TerminalView& /*source*/) {
        return std::nullopt;
    }
    virtual void iTermContent(TerminalView& /*source*/, std::span<const std::uint8_t> /*content*/) {}
    // The kitty clipboard protocol. What the host lets programs do: nothing
    // by default. For the others, none means the host leaves it to the view,
    // which uses the system clipboard (and, for permission, says no).
    virtual KittyClipboardCapabilities kittyClipboardCapabilities(TerminalView& /*source*/) {
        return {};
    }
    virtual std::optional<std::vector<std::string>> kittyClipboardAvailableMimeTypes(
        TerminalView& /*source*/, KittyClipboardLocation /*location*/) {
        return std::nullopt;
    }
    virtual std::optional<KittyClipboardReadResult> kittyClipboardRead(
        TerminalView& /*source*/, KittyClipboardLocation /*location*/,
        const std::string& /*mimeType*/) {
        return std::nullopt;
    }
    // `unsupported` also leaves the write to the view.
    virtual std::optional<KittyClipboardWriteResult> kittyClipboardWrite(
        TerminalView& /*source*/, KittyClipboardLocation /*location*/,
        const KittyClipboardWriteContent& /*content*/) {
        return std::nullopt;
    }
    virtual std::optional<KittyClipboardPermissionResult> kittyClipboardRequestPermission(
        TerminalView& /*source*/, const KittyClipboardPermissionRequest& /*request*/) {
        return std::nullopt;
    }
    // The same question for a host that asks the person and answers later:
    // true when it took the request and will call `answer` exactly once, on
    // the main thread. False leaves it to the call above.
    virtual bool kittyClipboardAskPermission(
        TerminalView& /*source*/, const KittyClipboardPermissionRequest& /*request*/,
        std::function<void(KittyClipboardPermissionResult)> /*answer*/) {
        return false;
    }
    // Screen rows, both inclusive.
    virtual void rangeChanged(TerminalView& source, int startY, int endY) = 0;
    // The complete current list, never a difference.
    virtual void programStatusChanged(TerminalView& /*source*/,
                                      const std::vector<TerminalProgramStatus>& /*records*/) {}
};

}  // namespace tervix
