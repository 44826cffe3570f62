// How a terminal view serves its terminal's kitty clipboard requests: it
// asks its own host first (the view delegate), and where the host gives no
// answer it reads and writes the system clipboard (and, where the platform
// has one, the primary selection) itself. It offers the clipboard to the
// program as a paste event when the person pastes.
//
// Threads: the request calls come from the terminal's clipboard queue or
// the parsing thread, with or without the terminal lock; they take only the
// bridge's own lock (a leaf) and move all clipboard and host work to the
// main thread, calling the completion there. Everything else runs on the
// main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_types.h"
#include "tervix/core/clipboard/terminal_paste_request.h"
#include "tervix/core/frame/main_executor.h"

namespace tervix {

class TerminalView;
struct TerminalViewHandle;

class KittyClipboardBridge : public std::enable_shared_from_this<KittyClipboardBridge> {
  public:
    KittyClipboardBridge(std::shared_ptr<MainExecutor> executor,
                         std::weak_ptr<TerminalViewHandle> handle);

    // ---- The terminal's requests (any thread) ----
    KittyClipboardCapabilities capabilities() const;
    bool availableMimeTypes(
        KittyClipboardLocation location,
        std::function<void(std::optional<std::vector<std::string>>)> completion);
    bool read(KittyClipboardLocation location, const std::string& mimeType,
              std::function<void(KittyClipboardReadResult)> completion);
    bool write(KittyClipboardLocation location, const KittyClipboardWriteContent& content,
               std::function<void(KittyClipboardWriteResult)> completion);
    bool requestPermission(const KittyClipboardPermissionRequest& request,
                           std::function<void(KittyClipboardPermissionResult)> completion);

    // ---- Main thread ----
    // Asks the host again what it allows, and tells the terminal. Reading
    // stays off unless the view's clipboard settings allow it.
    void refresh(TerminalView& view);
    // True when a paste event went to the program instead of text.
    bool sendPasteEvent(TerminalView& view, KittyClipboardLocation location);
    std::optional<TerminalClipboardSnapshot> snapshot(TerminalView& view,
                                                      KittyClipboardLocation location);

    // The system clipboard of a location (main thread).
    static bool platformHas(KittyClipboardLocation location);
    static std::vector<std::string> platformFormats(KittyClipboardLocation location);
    static std::optional<std::vector<std::uint8_t>> platformData(KittyClipboardLocation location,
                                                                 const std::string& format);
    static KittyClipboardWriteResult platformWrite(KittyClipboardLocation location,
                                                   const KittyClipboardWriteContent& content);
    // Counts the clipboard's changes, so that a paste event's contents can
    // be told apart from whatever was copied after it.
    static std::uint64_t changeCount(KittyClipboardLocation location);

  private:
    // Runs the work on the main thread while the view lives, else `gone`.
    void onView(std::function<void(TerminalView&)> work, std::function<void()> gone);
    std::optional<KittyClipboardReadResult> readOnMain(TerminalView& view,
                                                       KittyClipboardLocation location,
                                                       const std::string& mimeType);

    std::shared_ptr<MainExecutor> executor_;
    std::weak_ptr<TerminalViewHandle> handle_;
    mutable std::mutex mutex_;
    KittyClipboardCapabilities capabilities_;  // guarded by mutex_
};

}  // namespace tervix
