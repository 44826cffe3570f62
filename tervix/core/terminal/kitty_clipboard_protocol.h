// The per-terminal engine of the kitty clipboard protocol (OSC 5522): it
// decides whether the policy, the host's capabilities, remembered grants,
// paste tokens or the person's permission allow each request of a program,
// runs the host's clipboard operations off the feeding thread, and answers
// in OSC 5522 replies. It also carries the paste path and the paste tokens.
//
// Threads and locks: handle, clear, refreshCapabilities, paste and
// canSendPasteEvent run on the caller's thread with the terminal lock held.
// Host work runs on the engine's serial queue ("tervix-kitty-clipboard"),
// which takes the terminal lock only for short sections and never while it
// calls the host. Lock order: the anchor's terminal mutex, then the
// terminal lock; the anchor's queue mutex is a leaf.
//
// Bounds: at most four reads are pending (more are answered EBUSY), one
// write is open, and the host is asked for one permission at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_grants.h"
#include "tervix/core/clipboard/kitty_clipboard_packets.h"
#include "tervix/core/clipboard/kitty_clipboard_types.h"
#include "tervix/core/clipboard/kitty_clipboard_write_transaction.h"
#include "tervix/core/clipboard/terminal_paste_request.h"
#include "tervix/core/threads/serial_work_queue.h"

namespace tervix {

class Terminal;
class TerminalDelegate;

class KittyClipboardProtocol {
  public:
    static constexpr std::size_t maximumPendingReads = 4;
    static constexpr std::size_t maximumTokens = 32;
    static constexpr std::size_t readPayloadLimit = 65'536;
    static constexpr std::uint64_t tokenLifetimeNanoseconds = 30'000'000'000;

    // The caller holds the terminal lock.
    explicit KittyClipboardProtocol(Terminal& terminal);
    ~KittyClipboardProtocol();
    KittyClipboardProtocol(const KittyClipboardProtocol&) = delete;
    KittyClipboardProtocol& operator=(const KittyClipboardProtocol&) = delete;

    // The data of one OSC 5522 (after "5522;").
    void handle(std::span<const std::uint8_t> data);
    // Forgets grants, tokens, the open write and the pending reads; replies
    // still owed are never sent.
    void clear();
    // The program that asked is gone (the shell's prompt is back): the open
    // write and every request still waiting for the person or the host end
    // without a reply, which would be typed at whatever reads the pane now.
    // Grants and paste tokens stay.
    void programEnded();
    // From the terminal's destructor, without its lock.
    void terminalDestroyed();
    void refreshCapabilities();
    KittyClipboardCapabilities lastCapabilities() const { return lastCapabilities_; }

    TerminalPasteResult paste(const TerminalPasteRequest& request, bool allowUnsafe);
    bool canSendPasteEvent(KittyClipboardLocation location);

    std::size_t pendingReadCount() const { return pendingReads_.size(); }
    std::size_t tokenCount() const { return tokens_.size(); }
    // Returns once the queued host work posted so far has run; not with the
    // terminal lock held.
    void waitUntilIdle() { queue_->waitUntilIdle(); }

  private:
    struct Anchor;
    struct ReadWork;
    struct CommittedWrite;
    struct PasteToken {
        std::string token;
        KittyClipboardLocation location;
        TerminalClipboardSnapshot snapshot;
        std::uint64_t deadline;
    };
    struct PendingRead {
        std::uint64_t ticket;
        std::string id;
    };
    struct Prompt {
        KittyClipboardPermissionRequest request;
        std::shared_ptr<TerminalDelegate> delegate;
        // Under the terminal lock: false when the request was silenced.
        std::function<bool(Terminal&)> stillWanted;
        std::function<void(KittyClipboardPermissionResult)> answered;
    };

    Terminal* terminal() const;
    void send(std::span<const std::uint8_t> bytes);
    void sendStatus(KittyClipboardOperation operation, KittyClipboardStatus status,
                    const std::string& id);
    bool isAvailable(KittyClipboardPermissionDirection direction, KittyClipboardLocation location);

    void handleRead(const KittyClipboardMetadata& metadata, std::span<const std::uint8_t> payload,
                    bool hasPayload);
    void beginWrite(const KittyClipboardMetadata& metadata, bool hasPayload);
    void handleWriteData(const KittyClipboardMetadata& metadata,
                         std::span<const std::uint8_t> payload, bool hasPayload);
    void handleWriteAlias(const KittyClipboardMetadata& metadata,
                          std::span<const std::uint8_t> payload, bool hasPayload);
    void abortWrite(KittyClipboardStatus status);
    void dropWrite(const KittyClipboardWriteTransaction& write, KittyClipboardStatus status);
    void commitWrite(const KittyClipboardWriteTransaction& write,
                     KittyClipboardWriteContent content);

    // ---- Completion queue ----
    template <typename Body>
    bool locked(Body&& body);
    template <typename Body>
    bool withTerminal(Body&& body);
    void post(std::function<void()> work);
    void enumerateForRead(std::shared_ptr<ReadWork> work,
                          std::shared_ptr<TerminalDelegate> delegate);
    void selectForRead(std::shared_ptr<ReadWork> work, std::shared_ptr<TerminalDelegate> delegate,
                       std::optional<std::vector<std::string>> available);
    void readRepresentation(std::size_t index, std::shared_ptr<ReadWork> work,
                            std::shared_ptr<TerminalDelegate> delegate,
                            std::shared_ptr<std::vector<std::string>> selected,
                            std::shared_ptr<std::vector<KittyClipboardRepresentation>> results);
    void finishRead(const ReadWork& work, KittyClipboardStatus status);
    void answerRead(const ReadWork& work, const std::vector<std::uint8_t>& reply);
    void askWritePermission(std::shared_ptr<CommittedWrite> write,
                            std::shared_ptr<TerminalDelegate> delegate);
    void performHostWrite(std::shared_ptr<CommittedWrite> write,
                          std::shared_ptr<TerminalDelegate> delegate);
    void finishWrite(const CommittedWrite& write, KittyClipboardStatus status);
    void askPermission(Prompt prompt);
    void startNextPrompt();

    // ---- Paste tokens ----
    bool sendPasteEvent(const TerminalClipboardSnapshot& snapshot, Terminal& terminal);
    void storeToken(const std::string& token, KittyClipboardLocation location,
                    const TerminalClipboardSnapshot& snapshot);
    void expireTokens(std::uint64_t now);
    std::optional<TerminalClipboardSnapshot> consumeToken(
        const std::string& password, const std::string& name,
        KittyClipboardPermissionDirection direction, KittyClipboardLocation location);

    std::shared_ptr<Anchor> anchor_;
    // Under the terminal lock.
    KittyClipboardGrants grants_;
    std::vector<PasteToken> tokens_;
    std::optional<KittyClipboardWriteTransaction> transaction_;
    std::uint64_t serial_ = 0;
    std::uint64_t sessionGeneration_ = 0;
    std::vector<PendingRead> pendingReads_;
    std::uint64_t nextReadTicket_ = 0;
    KittyClipboardCapabilities lastCapabilities_;
    // Completion queue only.
    bool promptActive_ = false;
    std::deque<Prompt> waitingPrompts_;
    // Last: destroyed first, so queued work still finds the engine whole.
    std::unique_ptr<SerialWorkQueue> queue_;
};

}  // namespace tervix
