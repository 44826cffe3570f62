// A terminal view whose host lets programs use the clipboard and answers
// permission requests, for the kitty clipboard view tests.
#pragma once

#include <QFont>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/base64.h"
#include "tervix/core/terminal/terminal_options.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"
#include "tervix/view/tests/qt_test_application.h"

namespace tervix::testing_support {

class ClipboardViewDelegate final : public TerminalViewDelegate {
  public:
    // One entry per send call, with its boundaries kept: waitForSent compares whole entries, while
    // waitForSentEnding and readData join them first.
    std::vector<std::string> sent;
    // Handed out afresh at every query, so a test can change it, or the permission below, while
    // the view is running.
    KittyClipboardCapabilities capabilities = KittyClipboardCapabilities::all;
    KittyClipboardPermissionResult permission = KittyClipboardPermissionResult::allow();
    std::vector<KittyClipboardPermissionRequest> permissions;

    void sizeChanged(TerminalView&, int, int) override {}
    void setTerminalTitle(TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<std::string>&) override {}
    void send(TerminalView&, std::span<const std::uint8_t> data) override {
        sent.emplace_back(data.begin(), data.end());
    }
    void scrolled(TerminalView&, double) override {}
    void rangeChanged(TerminalView&, int, int) override {}
    KittyClipboardCapabilities kittyClipboardCapabilities(TerminalView&) override {
        return capabilities;
    }
    std::optional<KittyClipboardPermissionResult> kittyClipboardRequestPermission(
        TerminalView&, const KittyClipboardPermissionRequest& request) override {
        // Recorded before the answer is given, so denied requests are counted too.
        permissions.push_back(request);
        return permission;
    }
};

// Without a payload the separator is left out as well: "type=wdata" alone has no second semicolon,
// whereas an empty payload would still add one.
inline std::string osc(std::string_view metadata, std::optional<std::string_view> payload = {}) {
    std::string out = "\x1b]5522;" + std::string(metadata);
    if (payload) out += ";" + std::string(*payload);
    return out + "\x1b\\";
}

// Builds the exact bytes of an expected reply, so the order type, status, id matters: waitForSent
// looks for the whole string.
inline std::string status(std::string_view operation, std::string_view word, std::string_view id) {
    return "\x1b]5522;type=" + std::string(operation) + ":status=" + std::string(word) +
           ":id=" + std::string(id) + "\x1b\\";
}

struct ClipboardView {
    // A pointer, because a widget needs the Qt application first, and a plain member would be
    // built before the constructor's body could start it.
    std::unique_ptr<TerminalView> view;
    std::shared_ptr<ClipboardViewDelegate> delegate = std::make_shared<ClipboardViewDelegate>();

    explicit ClipboardView(bool allowRead = true) {
        qtTestApplication();
        TerminalOptions options;
        options.kittyClipboardPolicy = KittyClipboardPolicy::all;
        QFont font("DejaVu Sans Mono");
        font.setPointSizeF(12);
        view = std::make_unique<TerminalView>(QSize(0, 0), font, options);
        // Separate from the policy above: with allowRead false the policy still permits
        // everything, and only this setting holds reads back.
        view->input().controller().clipboard().settings.allowKittyClipboardRead = allowRead;
        view->setTerminalDelegate(delegate);
    }

    void feed(const std::string& bytes) { view->feed(std::string_view(bytes)); }
    bool processUntil(const std::function<bool()>& done, int maxMs = 10'000) {
        return processEventsUntil(done, maxMs);
    }
    // Lets the terminal's clipboard work and the main thread's hops run.
    void settleFeed() {
        // The condition is never true, so this processes events for the whole 50 ms.
        processEventsUntil([] { return false; }, 50);
    }
    // Also matches a reply that came earlier, so clear sent before waiting for the same reply a
    // second time.
    bool waitForSent(const std::string& reply, int maxMs = 10'000) {
        return processUntil(
            [&] {
                return std::find(delegate->sent.begin(), delegate->sent.end(), reply) !=
                       delegate->sent.end();
            },
            maxMs);
    }
    // For replies that may be spread over several send calls: everything sent so far is joined and
    // must end in tail. The size check comes first because the subtraction would wrap around on
    // shorter output.
    bool waitForSentEnding(const std::string& tail, int maxMs = 10'000) {
        return processUntil(
            [&] {
                std::string all;
                for (const auto& s : delegate->sent)
                    all += s;
                return all.size() >= tail.size() &&
                       all.compare(all.size() - tail.size(), tail.size(), tail) == 0;
            },
            maxMs);
    }
    // The bytes of a read reply's DATA packets for one type.
    std::string readData(const std::string& id, const std::string& mime) {
        std::string all;
        for (const auto& s : delegate->sent)
            all += s;
        // Must match the packet header byte for byte, field order included; packets for other ids
        // or types are passed over.
        const std::string head =
            "\x1b]5522;type=read:status=DATA:id=" + id + ":mime=" + base64::encode(mime) + ";";
        std::string data;
        for (std::size_t at = all.find(head); at != std::string::npos; at = all.find(head, at)) {
            at += head.size();
            const auto end = all.find("\x1b\\", at);
            // Each packet is decoded on its own and the bytes are joined afterwards, so padding at
            // the end of a packet does no harm. Call this once the reply's DONE has arrived, when
            // every packet is complete.
            data += base64::decode(all.substr(at, end - at)).value();
            at = end;
        }
        return data;
    }
};

}  // namespace tervix::testing_support
