/*
 * Answers a program's clipboard packets by asking the host for types, permission and data, and
 * sends the replies through the terminal's delegate. Packets are handled under the terminal lock;
 * accepted reads and committed writes then continue on one serial work queue, where a host's
 * answer arrives as another posted step. A read carries the session generation it started in and a
 * write its serial. When the current value has moved on, the work ends without a reply. Queued
 * read and write steps use locked() to reach the state they share with packet handling.
 */
#include "tervix/core/terminal/kitty_clipboard_protocol.h"

#include <algorithm>
#include <unordered_set>

#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/core/clipboard/kitty_clipboard_mime.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

using Op = KittyClipboardOperation;
using Status = KittyClipboardStatus;
using Direction = KittyClipboardPermissionDirection;

// Shared with the work in flight, which may outlive the terminal and the
// engine: the terminal pointer is cleared when the terminal goes, the queue
// pointer when the engine goes.
struct KittyClipboardProtocol::Anchor {
    // Held for the whole of a host call made through withTerminal(). The queue has its own mutex
    // so that a host which answers during that call can post its result without locking this one
    // twice.
    std::mutex terminalMutex;
    Terminal* terminal = nullptr;
    std::mutex queueMutex;
    SerialWorkQueue* queue = nullptr;

    // Once the queue pointer is cleared the work is dropped unrun, so a late host answer never
    // touches the engine its closure points to.
    void post(std::function<void()> work) {
        std::lock_guard guard(queueMutex);
        if (queue) queue->post(std::move(work));
    }
};

// One read, shared by its steps on the queue and by the host callbacks between them.
struct KittyClipboardProtocol::ReadWork {
    KittyClipboardLocation location;
    std::string id;
    std::string password;
    std::string name;
    std::vector<std::string> requested;  // empty: list the types
    std::uint64_t generation;
    // Finds this read's entry in pendingReads_. The id cannot serve for that, as it comes from the
    // program and may repeat.
    std::uint64_t ticket;
    // Set when a paste token matched: types and data then come from that paste and not from the
    // host's current clipboard.
    std::optional<TerminalClipboardSnapshot> snapshot;
    // True for a matched token or a remembered password; the permission prompt is then skipped.
    bool preauthorized;
};

struct KittyClipboardProtocol::CommittedWrite {
    // Must equal serial_ for the write to go on. A newer write, a clear or the end of the program
    // advances serial_ and so silences this one.
    std::uint64_t serial;
    KittyClipboardLocation location;
    std::string id;
    std::string password;
    std::string name;
    KittyClipboardWriteContent content;
};

KittyClipboardProtocol::KittyClipboardProtocol(Terminal& terminal)
    : anchor_(std::make_shared<Anchor>()),
      queue_(std::make_unique<SerialWorkQueue>("tervix-kitty-clipboard")) {
    // The capabilities are recorded here so that the first refresh compares against a real
    // starting point and does not mistake the host's initial set for a change.
    anchor_->terminal = &terminal;
    anchor_->queue = queue_.get();
    if (const auto d = terminal.delegate())
        lastCapabilities_ = d->kittyClipboardCapabilities(terminal);
}

KittyClipboardProtocol::~KittyClipboardProtocol() {
    {
        // Taking the mutex waits for a host call or locked step in progress. After both pointers
        // are cleared, work is either already queued, and runs below while the members still
        // exist, or is dropped by Anchor::post().
        std::lock_guard guard(anchor_->terminalMutex);
        anchor_->terminal = nullptr;
    }
    {
        std::lock_guard guard(anchor_->queueMutex);
        anchor_->queue = nullptr;
    }
    // Runs what is queued (it finds no terminal) and stops the worker.
    queue_.reset();
}

Terminal* KittyClipboardProtocol::terminal() const {
    // Read without the anchor's mutex, because send() gets here from inside locked(), which
    // already holds that non-recursive mutex.
    return anchor_->terminal;
}

void KittyClipboardProtocol::send(std::span<const std::uint8_t> bytes) {
    Terminal* t = terminal();
    if (!t || bytes.empty()) return;
    if (const auto d = t->delegate()) d->send(*t, bytes);
}

void KittyClipboardProtocol::sendStatus(Op operation, Status status, const std::string& id) {
    send(KittyClipboardPackets::encodePacket(operation, status, id));
}

// Forgets remembered passwords and paste tokens as well as the work under way; programEnded()
// leaves those two in place. Advancing both counters is what stops steps already queued or waiting
// on the host.
void KittyClipboardProtocol::clear() {
    grants_.clear();
    tokens_.clear();
    transaction_.reset();
    pendingReads_.clear();
    ++serial_;
    ++sessionGeneration_;
}

void KittyClipboardProtocol::programEnded() {
    transaction_.reset();
    pendingReads_.clear();
    // Silences committed writes and reads at their next step, the answer to
    // a permission prompt included, and the prompts still waiting their turn.
    ++serial_;
    ++sessionGeneration_;
}

void KittyClipboardProtocol::terminalDestroyed() {
    {
        // Waits for any host call that is still using the terminal. From here on, locked() and
        // withTerminal() return false without running their bodies.
        std::lock_guard guard(anchor_->terminalMutex);
        anchor_->terminal = nullptr;
    }
    // Cleared on the queue so that it runs between steps and not in the middle of one that still
    // uses this state.
    post([this] {
        grants_.clear();
        tokens_.clear();
        transaction_.reset();
        pendingReads_.clear();
        ++sessionGeneration_;
    });
}

// Compares the host's capabilities with the last known ones and settles what a change breaks. It
// can clear grants, tokens, the open write and pending reads, so callers must read such state, and
// the counters, after it returns.
void KittyClipboardProtocol::refreshCapabilities() {
    Terminal* t = terminal();
    if (!t) return;
    const auto d = t->delegate();
    const KittyClipboardCapabilities now =
        d ? d->kittyClipboardCapabilities(*t) : KittyClipboardCapabilities();
    if (now == lastCapabilities_) return;
    const KittyClipboardCapabilities before = lastCapabilities_;
    lastCapabilities_ = now;
    // A paste token is useless once its location can no longer be read, even if the standard
    // clipboard is unaffected.
    std::erase_if(tokens_, [&](const PasteToken& token) {
        return !now.contains(kittyClipboardCapabilityFor(Direction::read, token.location));
    });
    const bool had = before.contains(KittyClipboardCapabilities::standard);
    const bool has = now.contains(KittyClipboardCapabilities::standard);
    // Beyond the tokens, only gaining or losing the standard clipboard matters.
    if (had == has) return;
    if (had) {
        if (transaction_) {
            // Copied because the reset destroys the transaction that holds the id.
            const std::string id = transaction_->id;
            transaction_.reset();
            ++serial_;
            sendStatus(Op::write, Status::enosys, id);
        }
        for (const PendingRead& read : pendingReads_)
            sendStatus(Op::read, Status::enosys, read.id);
        // Follows the replies above, since it empties the list of reads they are sent for.
        clear();
    }
    // Reached when the standard clipboard is gained as well as when it is lost.
    t->clearKittyPasteEvents();
}

// Needs both the policy and the host to allow the direction at this location. The policy is
// checked first, so a forbidden direction returns before the capabilities are refreshed.
bool KittyClipboardProtocol::isAvailable(Direction direction, KittyClipboardLocation location) {
    Terminal* t = terminal();
    if (!t) return false;
    const KittyClipboardPolicy needed =
        direction == Direction::read ? KittyClipboardPolicy::read : KittyClipboardPolicy::write;
    if (!t->options().kittyClipboardPolicy.contains(needed)) return false;
    refreshCapabilities();
    return lastCapabilities_.contains(kittyClipboardCapabilityFor(direction, location));
}

// ---- Packets from the program (terminal lock held) ----

void KittyClipboardProtocol::handle(std::span<const std::uint8_t> data) {
    // The first semicolon divides metadata from payload, so "a=b;c;d" gives "a=b" and "c;d". A
    // trailing semicolon means an empty payload, which differs from none: for write data that is
    // the difference between a chunk and a commit.
    const auto semicolon = std::find(data.begin(), data.end(), std::uint8_t{';'});
    const bool hasPayload = semicolon != data.end();
    const auto metaLength = static_cast<std::size_t>(semicolon - data.begin());
    const auto meta = data.first(metaLength);
    const auto payload = hasPayload ? data.subspan(metaLength + 1) : data.subspan(data.size());
    const auto parsed = KittyClipboardMetadata::parse(meta);
    using Kind = KittyClipboardMetadata::ParseResult::Kind;
    switch (parsed.kind) {
        // Bad syntax gets no reply and leaves an open write as it was.
        case Kind::invalidSyntax:
            return;
        case Kind::invalidValue:
            // The operation is still known when a value is bad. Data and alias packets end the
            // open write, if there is one; a write packet ends it too and is answered under its
            // own id; a read is ignored.
            switch (parsed.metadata.operation) {
                case Op::wdata:
                case Op::walias:
                    return abortWrite(Status::einval);
                case Op::write:
                    transaction_.reset();
                    ++serial_;
                    return sendStatus(Op::write, Status::einval, parsed.metadata.id);
                case Op::read:
                    return;
            }
            return;
        case Kind::valid:
            break;
    }
    switch (parsed.metadata.operation) {
        case Op::read:
            return handleRead(parsed.metadata, payload, hasPayload);
        case Op::write:
            return beginWrite(parsed.metadata, hasPayload);
        case Op::wdata:
            return handleWriteData(parsed.metadata, payload, hasPayload);
        case Op::walias:
            return handleWriteAlias(parsed.metadata, payload, hasPayload);
    }
}

// Checks and registers a read, then hands it to the queue. Malformed requests are dropped
// silently, while an unavailable location or a full list of pending reads is answered with a
// status.
void KittyClipboardProtocol::handleRead(const KittyClipboardMetadata& metadata,
                                        std::span<const std::uint8_t> payload, bool hasPayload) {
    if (!hasPayload || payload.empty()) return;
    const auto decoded = KittyClipboardBase64Decoder::decode(payload, readPayloadLimit);
    if (!decoded) return;
    bool listing = false;
    bool invalid = false;
    std::vector<std::string> requested;
    std::unordered_set<std::string> seen;
    scanASCIIWords(decoded->span(), [&](std::span<const std::uint8_t> bytes) {
        std::string word(bytes.begin(), bytes.end());
        if (word == ".") {
            // A dot asks for the list of types and cannot be mixed with type names in either
            // order: "text/plain ." and ". text/plain" are both invalid.
            if (!requested.empty()) invalid = true;
            listing = true;
            return !invalid;
        }
        if (listing || !KittyClipboardMime::isValid(word)) {
            invalid = true;
            return false;
        }
        // Duplicates are found without regard to case and the first spelling is kept, so
        // "text/plain TEXT/PLAIN" asks for one type.
        if (seen.insert(KittyClipboardMime::lowercased(word)).second)
            requested.push_back(std::move(word));
        return true;
    });
    if (invalid || (!listing && requested.empty())) return;
    Terminal* t = terminal();
    if (!t) return;
    auto delegate = t->delegate();
    if (!delegate) return;
    // Checked before the token is consumed, so a read refused here or for being one too many does
    // not use up the token.
    if (!isAvailable(Direction::read, metadata.location))
        return sendStatus(Op::read, Status::enosys, metadata.id);
    // A flood of reads must not queue work without end.
    if (pendingReads_.size() >= maximumPendingReads)
        return sendStatus(Op::read, Status::ebusy, metadata.id);

    std::optional<TerminalClipboardSnapshot> snapshot;
    // A listing leaves the token alone, so the program can list the types first and still spend
    // the token on the data.
    if (!listing)
        snapshot =
            consumeToken(metadata.password, metadata.name, Direction::read, metadata.location);
    const bool preauthorized =
        snapshot.has_value() ||
        (!metadata.password.empty() && !metadata.name.empty() &&
         grants_.contains(metadata.password, Direction::read, metadata.location));
    // The generation is read after isAvailable(), which may have advanced it; an earlier value
    // could make this read stale from the start.
    auto work = std::make_shared<ReadWork>(ReadWork{
        metadata.location, metadata.id, metadata.password, metadata.name, std::move(requested),
        sessionGeneration_, ++nextReadTicket_, std::move(snapshot), preauthorized});
    // Registered while the terminal lock is held, so the queue cannot answer this read before its
    // entry exists.
    pendingReads_.push_back({work->ticket, work->id});
    post([this, work, delegate] { enumerateForRead(work, delegate); });
}

void KittyClipboardProtocol::beginWrite(const KittyClipboardMetadata& metadata, bool hasPayload) {
    // Starting a write ends the open one and silences a committed one still in progress, even if
    // this packet is itself refused below.
    ++serial_;
    transaction_.reset();
    Terminal* t = terminal();
    if (!t) return;
    // The opening packet carries neither type nor payload; these belong to the data packets that
    // follow.
    if (hasPayload || !metadata.mime.empty())
        return sendStatus(Op::write, Status::einval, metadata.id);
    if (!isAvailable(Direction::write, metadata.location))
        return sendStatus(Op::write, Status::enosys, metadata.id);
    const TerminalOptions& options = t->options();
    KittyClipboardWriteTransaction write;
    // Taken after isAvailable(), which can advance serial_ through a capability refresh. A value
    // saved before that would silence the write at its first step.
    write.serial = serial_;
    write.location = metadata.location;
    write.id = metadata.id;
    write.password = metadata.password;
    write.name = metadata.name;
    // The limits are fixed when the write begins, so a later change of options does not affect it
    // halfway.
    write.byteLimit = static_cast<std::size_t>(options.kittyClipboardWriteLimitBytes());
    write.representationLimit =
        static_cast<std::size_t>(options.kittyClipboardMaximumRepresentations());
    write.aliasLimit = static_cast<std::size_t>(options.kittyClipboardMaximumAliases());
    transaction_ = std::move(write);
}

// For a write that is no longer in transaction_. Advancing the serial retires its number along
// with it.
void KittyClipboardProtocol::dropWrite(const KittyClipboardWriteTransaction& write, Status status) {
    ++serial_;
    sendStatus(Op::write, status, write.id);
}

void KittyClipboardProtocol::abortWrite(Status status) {
    if (!transaction_) return;
    // Moved out first, because dropWrite() still needs the id after transaction_ has been reset.
    // With no open write the status is not sent, so one failed write does not produce an error for
    // each data packet that trails behind it.
    KittyClipboardWriteTransaction write = std::move(*transaction_);
    transaction_.reset();
    dropWrite(write, status);
}

// Type and payload together add a chunk, neither of them commits the write, and one without the
// other aborts it with EINVAL.
void KittyClipboardProtocol::handleWriteData(const KittyClipboardMetadata& metadata,
                                             std::span<const std::uint8_t> payload,
                                             bool hasPayload) {
    if (!transaction_) return;
    const bool hasMime = !metadata.mime.empty();
    if (hasMime && hasPayload) {
        // Decoded in place: the transaction stays where it is on success.
        if (const auto status = transaction_->append(metadata.mime, payload)) abortWrite(*status);
        return;
    }
    if (hasMime || hasPayload) return abortWrite(Status::einval);
    // The transaction is closed before the commit, so later data packets are ignored until another
    // write begins.
    KittyClipboardWriteTransaction write = std::move(*transaction_);
    transaction_.reset();
    auto content = write.commit();
    if (!content) return dropWrite(write, Status::einval);
    commitWrite(write, std::move(*content));
}

void KittyClipboardProtocol::handleWriteAlias(const KittyClipboardMetadata& metadata,
                                              std::span<const std::uint8_t> payload,
                                              bool hasPayload) {
    if (!transaction_) return;
    if (!hasPayload || metadata.mime.empty()) return abortWrite(Status::einval);
    if (const auto status = transaction_->addAliases(metadata.mime, payload)) abortWrite(*status);
}

void KittyClipboardProtocol::commitWrite(const KittyClipboardWriteTransaction& write,
                                         KittyClipboardWriteContent content) {
    // Grants are looked up here, under the terminal lock, and the result is carried to the queue.
    // Both password and name must be present for a remembered grant to count.
    const bool preauthorized = !write.password.empty() && !write.name.empty() &&
                               grants_.contains(write.password, Direction::write, write.location);
    Terminal* t = terminal();
    // The shared pointer is captured by the queued steps and keeps the delegate alive until they
    // are done.
    auto delegate = t ? t->delegate() : nullptr;
    if (!delegate) return sendStatus(Op::write, Status::enosys, write.id);
    auto committed = std::make_shared<CommittedWrite>(CommittedWrite{
        write.serial, write.location, write.id, write.password, write.name, std::move(content)});
    post([this, committed, delegate, preauthorized] {
        if (preauthorized)
            performHostWrite(committed, delegate);
        else
            askWritePermission(committed, delegate);
    });
}

// ---- Completion queue ----

void KittyClipboardProtocol::post(std::function<void()> work) {
    anchor_->post(std::move(work));
}

// Runs the body with the anchor's mutex and then the terminal lock held, in that order, or returns
// false if the terminal is gone. The mutex is not recursive, so a body must not call locked() or
// withTerminal() again.
template <typename Body>
bool KittyClipboardProtocol::locked(Body&& body) {
    std::lock_guard guard(anchor_->terminalMutex);
    Terminal* t = anchor_->terminal;
    if (!t) return false;
    t->terminalLock().withLock([&] { body(*t); });
    return true;
}

// The host is called without the terminal lock; the anchor's mutex keeps
// the terminal from being destroyed under the call.
template <typename Body>
bool KittyClipboardProtocol::withTerminal(Body&& body) {
    std::lock_guard guard(anchor_->terminalMutex);
    Terminal* t = anchor_->terminal;
    if (!t) return false;
    body(*t);
    return true;
}

// First queued step of a read: gets the available types, from the paste's snapshot if there is one
// and otherwise from the host.
void KittyClipboardProtocol::enumerateForRead(std::shared_ptr<ReadWork> work,
                                              std::shared_ptr<TerminalDelegate> delegate) {
    bool current = false;
    // The flag starts false, so a vanished terminal ends the read just as a changed generation
    // does.
    locked([&](Terminal&) { current = work->generation == sessionGeneration_; });
    if (!current) return;
    if (work->snapshot) return selectForRead(work, delegate, work->snapshot->mimeTypes);
    bool accepted = false;
    withTerminal([&](Terminal& t) {
        accepted = delegate->kittyClipboardAvailableMimeTypes(
            t, work->location,
            [anchor = anchor_, this, work,
             delegate](std::optional<std::vector<std::string>> types) {
                // Goes through the anchor because the host may answer from another thread or after
                // the engine is gone.
                anchor->post([this, work, delegate, types = std::move(types)]() mutable {
                    selectForRead(work, delegate, std::move(types));
                });
            });
    });
    if (!accepted) finishRead(*work, Status::enosys);
}

// Matches the requested types against the available ones, then reads them at once or asks
// permission first. No list at all means ENOSYS.
void KittyClipboardProtocol::selectForRead(std::shared_ptr<ReadWork> work,
                                           std::shared_ptr<TerminalDelegate> delegate,
                                           std::optional<std::vector<std::string>> available) {
    if (!available) return finishRead(*work, Status::enosys);
    // A listing is answered without a prompt, as it gives away type names but no contents.
    if (work->requested.empty())
        return answerRead(*work, KittyClipboardPackets::encodeMimeList(*available, std::nullopt,
                                                                       work->id, std::nullopt));
    // Lowercase keys lead to the host's own spelling: a request for "TEXT/Plain" selects an
    // available "text/plain". If two available types differ only by case, emplace keeps the first.
    std::unordered_map<std::string, std::string> byKey;
    for (const std::string& type : *available)
        byKey.emplace(KittyClipboardMime::lowercased(type), type);
    auto selected = std::make_shared<std::vector<std::string>>();
    // The result follows the order of the request. Unavailable types are skipped, and the read
    // fails only if none is left.
    for (const std::string& type : work->requested)
        if (const auto found = byKey.find(KittyClipboardMime::lowercased(type));
            found != byKey.end())
            selected->push_back(found->second);
    if (selected->empty()) return finishRead(*work, Status::enosys);
    auto results = std::make_shared<std::vector<KittyClipboardRepresentation>>();
    if (work->preauthorized) return readRepresentation(0, work, delegate, selected, results);

    // Remembering is offered only with both a password and a name, the same pair a later read must
    // send to use the grant.
    const bool canRemember = !work->password.empty() && !work->name.empty();
    Prompt prompt;
    prompt.request = {Direction::read, work->location, work->name, *selected, canRemember};
    prompt.delegate = delegate;
    prompt.stillWanted = [this, work](Terminal&) { return work->generation == sessionGeneration_; };
    prompt.answered = [this, work, delegate, selected, results,
                       canRemember](KittyClipboardPermissionResult result) {
        if (!result.allowed) return finishRead(*work, Status::eperm);
        // The session may have ended while the prompt was open, so the grant is added only if the
        // generation still holds. readRepresentation() makes the same check before it reads.
        locked([&](Terminal&) {
            if (work->generation == sessionGeneration_ && result.rememberPassword && canRemember)
                grants_.add(work->password, Direction::read, work->location);
        });
        readRepresentation(0, work, delegate, selected, results);
    };
    askPermission(std::move(prompt));
}

// Reads the selected types one after another: a step asks for one index, and its answer posts the
// next. The reply goes out when the index reaches the end, so three types take steps 0, 1 and 2,
// and step 3 answers.
void KittyClipboardProtocol::readRepresentation(
    std::size_t index, std::shared_ptr<ReadWork> work, std::shared_ptr<TerminalDelegate> delegate,
    std::shared_ptr<std::vector<std::string>> selected,
    std::shared_ptr<std::vector<KittyClipboardRepresentation>> results) {
    bool current = false;
    locked([&](Terminal&) { current = work->generation == sessionGeneration_; });
    if (!current) return;
    if (index == selected->size()) {
        // Types that turned out to be unavailable were skipped on the way; with nothing collected
        // there is no success to report.
        if (results->empty()) return finishRead(*work, Status::enosys);
        return answerRead(*work, KittyClipboardPackets::encodeReadSuccess(work->id, *results));
    }
    const std::string& mimeType = (*selected)[index];
    auto completion = [anchor = anchor_, this, index, work, delegate, selected,
                       results](KittyClipboardReadResult result) {
        anchor->post(
            [this, index, work, delegate, selected, results, result = std::move(result)]() mutable {
                using Kind = KittyClipboardReadResult::Kind;
                switch (result.kind) {
                    case Kind::data:
                        results->push_back({(*selected)[index], KittyClipboardBytes(result.bytes)});
                        result.bytes = {};
                        // Data counts as one more result, and then the read moves on just as it
                        // does for an unavailable type.
                        [[fallthrough]];
                    case Kind::unavailable:
                        return readRepresentation(index + 1, work, delegate, selected, results);
                    // Denied or busy ends the whole read, and anything already collected is
                    // discarded.
                    case Kind::denied:
                        return finishRead(*work, Status::eperm);
                    case Kind::busy:
                        return finishRead(*work, Status::ebusy);
                }
            });
    };
    bool accepted = false;
    if (work->snapshot) {
        // A snapshot without a read function counts as a refusal.
        accepted = work->snapshot->read && work->snapshot->read(mimeType, std::move(completion));
    } else {
        withTerminal([&](Terminal& t) {
            accepted =
                delegate->kittyClipboardRead(t, work->location, mimeType, std::move(completion));
        });
    }
    if (!accepted) finishRead(*work, Status::enosys);
}

// Replies from the queued steps of a read pass through here. The generation check, the removal of
// the pending entry and the send share one lock, so a session cannot end between them.
void KittyClipboardProtocol::answerRead(const ReadWork& work,
                                        const std::vector<std::uint8_t>& reply) {
    locked([&](Terminal&) {
        if (work.generation != sessionGeneration_) return;
        std::erase_if(pendingReads_,
                      [&](const PendingRead& read) { return read.ticket == work.ticket; });
        send(reply);
    });
}

void KittyClipboardProtocol::finishRead(const ReadWork& work, Status status) {
    answerRead(work, KittyClipboardPackets::encodePacket(Op::read, status, work.id));
}

// Asks about the types being written and their aliases together, since the aliases also become
// names on the clipboard.
void KittyClipboardProtocol::askWritePermission(std::shared_ptr<CommittedWrite> write,
                                                std::shared_ptr<TerminalDelegate> delegate) {
    const bool canRemember = !write->password.empty() && !write->name.empty();
    Prompt prompt;
    prompt.request.direction = Direction::write;
    prompt.request.location = write->location;
    prompt.request.name = write->name;
    for (const auto& representation : write->content.representations)
        prompt.request.mimeTypes.push_back(representation.mimeType);
    for (const auto& alias : write->content.aliases)
        prompt.request.mimeTypes.push_back(alias.name);
    prompt.request.canRememberPassword = canRemember;
    prompt.delegate = delegate;
    // A write is tied to its serial and not to the session, so a newer write is enough to withdraw
    // the question before it is shown.
    prompt.stillWanted = [this, write](Terminal&) { return serial_ == write->serial; };
    prompt.answered = [this, write, delegate, canRemember](KittyClipboardPermissionResult result) {
        if (!result.allowed) return finishWrite(*write, Status::eperm);
        bool current = false;
        locked([&](Terminal&) {
            // The answer may come after a newer write has begun. A stale approval then neither
            // stores a grant nor reaches the clipboard.
            current = serial_ == write->serial;
            if (current && result.rememberPassword && canRemember)
                grants_.add(write->password, Direction::write, write->location);
        });
        // Called after locked() has returned, because performHostWrite() takes the same mutex
        // again.
        if (current) performHostWrite(write, delegate);
    };
    askPermission(std::move(prompt));
}

// Checks that the write is still current, then hands its content to the host. The outcome is
// reported when the host's completion runs, or at once with ENOSYS if the host does not accept the
// call.
void KittyClipboardProtocol::performHostWrite(std::shared_ptr<CommittedWrite> write,
                                              std::shared_ptr<TerminalDelegate> delegate) {
    bool current = false;
    locked([&](Terminal&) { current = serial_ == write->serial; });
    if (!current) return;
    bool accepted = false;
    withTerminal([&](Terminal& t) {
        accepted = delegate->kittyClipboardWrite(
            t, write->location, write->content,
            [anchor = anchor_, this, write](KittyClipboardWriteResult result) {
                anchor->post([this, write, result] {
                    finishWrite(*write, kittyClipboardStatusFor(result));
                });
            });
    });
    if (!accepted) finishWrite(*write, Status::enosys);
}

void KittyClipboardProtocol::finishWrite(const CommittedWrite& write, Status status) {
    locked([&](Terminal&) {
        if (serial_ != write.serial) return;
        // Retires the serial, so a second result for the same write no longer matches and sends
        // nothing.
        ++serial_;
        sendStatus(Op::write, status, write.id);
    });
}

// One prompt at a time: the person answers one question before the next.
void KittyClipboardProtocol::askPermission(Prompt prompt) {
    // A newer committed write has silenced any write still waiting.
    if (prompt.request.direction == Direction::write)
        std::erase_if(waitingPrompts_, [](const Prompt& waiting) {
            return waiting.request.direction == Direction::write;
        });
    // Appended at the back, so questions are asked in order of arrival. One already on screen is
    // not in this list and stays up.
    waitingPrompts_.push_back(std::move(prompt));
    startNextPrompt();
}

// Runs on the work queue, as do the posted answers that change promptActive_, so the prompt state
// needs no lock of its own.
void KittyClipboardProtocol::startNextPrompt() {
    while (!promptActive_ && !waitingPrompts_.empty()) {
        Prompt prompt = std::move(waitingPrompts_.front());
        waitingPrompts_.pop_front();
        bool wanted = false;
        // Checked just before showing, because the session may have ended or a newer write begun
        // while the prompt waited. An unwanted one is dropped without an answer.
        locked([&](Terminal& t) { wanted = prompt.stillWanted(t); });
        if (!wanted) continue;
        // Set before the call because the host may answer during it. That answer is posted, so it
        // clears the flag only after this step has finished.
        promptActive_ = true;
        bool accepted = false;
        auto answered = prompt.answered;
        withTerminal([&](Terminal& t) {
            accepted = prompt.delegate->kittyClipboardRequestPermission(
                t, prompt.request,
                [anchor = anchor_, this, answered](KittyClipboardPermissionResult result) {
                    anchor->post([this, answered, result] {
                        // Cleared before the answer is handled, then the next waiting prompt is
                        // started.
                        promptActive_ = false;
                        answered(result);
                        startNextPrompt();
                    });
                });
        });
        // A prompt the host would not show counts as denied, and the loop goes on to the next one.
        // If the terminal is gone, the denial finds nowhere to send its status.
        if (!accepted) {
            promptActive_ = false;
            answered(KittyClipboardPermissionResult::deny());
        }
    }
}

}  // namespace tervix
