// A terminal host with a clipboard of its own for the kitty clipboard
// tests: it answers the engine's host operations at once or holds them for
// the test to answer, and records what the engine asked and replied.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix::testing_support {

// Test code sets the fields to choose the answers and reads the recorded lists afterwards. The
// callbacks hold the mutex only while they touch fields and run completions after letting go of
// it: a completion may call back into this host, for example through send, and std::mutex cannot
// be locked twice by one thread.
class ClipboardHost : public TerminalDelegate {
  public:
    // deny answers the prompt with a no, while refuse returns false and does not call the
    // completion. hold keeps the completion until answerHeld, and allowRemember allows with the
    // remember flag set.
    enum class Answer { allow, allowRemember, deny, refuse, hold };

    // Guards the fields below. Take it before touching them while the engine may still be at work.
    mutable std::mutex mutex;
    KittyClipboardCapabilities capabilities = KittyClipboardCapabilities::all;
    // The clipboard: per location, its types in order.
    std::map<KittyClipboardLocation, std::vector<std::pair<std::string, std::string>>> clipboard;
    // Keyed by type alone, so an entry wins over the clipboard's data in any location.
    std::map<std::string, KittyClipboardReadResult> readOverrides;
    Answer permission = Answer::allow;
    KittyClipboardWriteResult writeResult = KittyClipboardWriteResult::success;
    // Turns a write away with false, unrecorded and without a completion. A failing writeResult
    // differs: that write is accepted, recorded and then completed with the failure.
    bool refuseWrites = false;

    std::vector<std::string> replies;
    std::vector<KittyClipboardPermissionRequest> permissionRequests;
    std::vector<std::function<void(KittyClipboardPermissionResult)>> heldPermissions;
    int outstandingPrompts = 0;
    // High-water mark of prompts held at the same time. Only Answer::hold counts, and answerHeld
    // lowers just the current number.
    int mostOutstandingPrompts = 0;
    std::vector<std::string> reads;
    std::vector<KittyClipboardWriteContent> writes;

    void send(Terminal&, std::span<const std::uint8_t> data) override {
        std::lock_guard guard(mutex);
        replies.emplace_back(data.begin(), data.end());
    }
    KittyClipboardCapabilities kittyClipboardCapabilities(Terminal&) override {
        std::lock_guard guard(mutex);
        return capabilities;
    }
    bool kittyClipboardAvailableMimeTypes(
        Terminal&, KittyClipboardLocation location,
        std::function<void(std::optional<std::vector<std::string>>)> completion) override {
        std::vector<std::string> types;
        {
            std::lock_guard guard(mutex);
            // Indexing adds an empty entry for a location that was not set up, so the engine gets
            // an empty list there, not nullopt.
            for (const auto& [type, data] : clipboard[location])
                types.push_back(type);
        }
        completion(types);
        return true;
    }
    bool kittyClipboardRead(Terminal&, KittyClipboardLocation location, const std::string& mimeType,
                            std::function<void(KittyClipboardReadResult)> completion) override {
        // Stays the answer when neither an override nor the clipboard has the type.
        KittyClipboardReadResult result = KittyClipboardReadResult::unavailable();
        {
            std::lock_guard guard(mutex);
            reads.push_back(mimeType);
            if (const auto found = readOverrides.find(mimeType); found != readOverrides.end()) {
                result = found->second;
            } else {
                // No break on a match: if a type is listed twice, the last entry wins.
                for (const auto& [type, data] : clipboard[location])
                    if (type == mimeType)
                        result = KittyClipboardReadResult::withData({data.begin(), data.end()});
            }
        }
        completion(std::move(result));
        return true;
    }
    bool kittyClipboardWrite(Terminal&, KittyClipboardLocation,
                             const KittyClipboardWriteContent& content,
                             std::function<void(KittyClipboardWriteResult)> completion) override {
        KittyClipboardWriteResult result;
        {
            std::lock_guard guard(mutex);
            if (refuseWrites) return false;
            writes.push_back(content);
            result = writeResult;
        }
        completion(result);
        return true;
    }
    bool kittyClipboardRequestPermission(
        Terminal&, const KittyClipboardPermissionRequest& request,
        std::function<void(KittyClipboardPermissionResult)> completion) override {
        // A unique_lock, as it has to be released before the completion runs at the end.
        std::unique_lock guard(mutex);
        // Recorded before the answer is chosen, so refused and held prompts are listed too.
        permissionRequests.push_back(request);
        switch (permission) {
            case Answer::refuse:
                return false;
            case Answer::hold:
                ++outstandingPrompts;
                mostOutstandingPrompts = std::max(mostOutstandingPrompts, outstandingPrompts);
                heldPermissions.push_back(std::move(completion));
                return true;
            default:
                break;
        }
        // Copied under the lock, because a test may change permission once it is released.
        const Answer answer = permission;
        guard.unlock();
        completion(answer == Answer::deny
                       ? KittyClipboardPermissionResult::deny()
                       : KittyClipboardPermissionResult::allow(answer == Answer::allowRemember));
        return true;
    }
    // Answers the oldest held prompt.
    void answerHeld(KittyClipboardPermissionResult result) {
        std::function<void(KittyClipboardPermissionResult)> completion;
        {
            std::lock_guard guard(mutex);
            // Needs at least one held prompt, as front() on an empty vector is undefined. The
            // completion is taken out first and called after the lock is gone, so it may queue a
            // further prompt.
            completion = std::move(heldPermissions.front());
            heldPermissions.erase(heldPermissions.begin());
            --outstandingPrompts;
        }
        completion(result);
    }
    std::vector<std::string> takeReplies() {
        std::lock_guard guard(mutex);
        // Empties the list, so a second call returns only replies that came in between.
        return std::exchange(replies, {});
    }
};

inline std::string b64(std::string_view text) {
    return KittyClipboardBase64Decoder::encode(text);
}

// ESC ] 5522 ; metadata [; payload] ESC backslash.
inline std::string osc5522(std::string_view metadata,
                           std::optional<std::string_view> payload = {}) {
    std::string out = "\x1b]5522;";
    out += metadata;
    // An empty payload still writes its semicolon, while no payload writes none: "a" with "" gives
    // 5522;a; and "a" alone gives 5522;a.
    if (payload) {
        out += ';';
        out += *payload;
    }
    out += "\x1b\\";
    return out;
}

inline std::string statusReply(std::string_view operation, std::string_view status,
                               std::string_view id = {}) {
    // Builds the exact text a test expects back: read, OK and 7 give type=read:status=OK:id=7
    // after the 5522. An empty id drops the whole id part.
    std::string out = "\x1b]5522;type=";
    out += operation;
    out += ":status=";
    out += status;
    if (!id.empty()) {
        out += ":id=";
        out += id;
    }
    out += "\x1b\\";
    return out;
}

// A terminal with a clipboard host and, unless told otherwise, a policy
// that lets programs read and write.
struct ClipboardFixture {
    // Declared before the terminal, so the terminal is destroyed first.
    std::shared_ptr<ClipboardHost> host = std::make_shared<ClipboardHost>();
    std::unique_ptr<Terminal> terminal;

    explicit ClipboardFixture(KittyClipboardPolicy policy = KittyClipboardPolicy::all) {
        TerminalOptions options;
        options.cols = 40;
        options.rows = 5;
        options.kittyClipboardPolicy = policy;
        terminal = std::make_unique<Terminal>(host, options);
    }
    ~ClipboardFixture() {
        settle();
        // A prompt left unanswered holds the engine, which holds the host.
        std::vector<std::function<void(KittyClipboardPermissionResult)>> held;
        {
            std::lock_guard guard(host->mutex);
            // Swapped out under the lock but destroyed at the end of the body, after the guard is
            // gone. That breaks the ring of host, held completion and engine, which would
            // otherwise keep all of them alive.
            held.swap(host->heldPermissions);
        }
    }

    void feed(std::string_view bytes) {
        // Bytes are fed under the terminal lock, so tests should use this instead of calling the
        // terminal directly.
        terminal->terminalLock().withLock([&] { terminal->feed(bytes); });
    }
    template <typename Body>
    decltype(auto) locked(Body&& body) {
        return terminal->terminalLock().withLock(std::forward<Body>(body));
    }
    // Lets the host work queued so far, and what it queues in turn, finish.
    void settle() {
        if (!terminal) return;
        // Only the lookup happens under the terminal lock. Waiting with it held would block any
        // queued work that needs the same lock.
        KittyClipboardProtocol* protocol =
            locked([&] { return &terminal->kittyClipboardProtocol(); });
        for (int i = 0; i < 16; ++i)
            protocol->waitUntilIdle();
    }
    std::vector<std::string> replies() {
        // Waits first, so answers still being worked out are included. The list is emptied by the
        // call.
        settle();
        return host->takeReplies();
    }
};

}  // namespace tervix::testing_support
