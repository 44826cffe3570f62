/*
 * Looks terminals up by id, feeds them input, and passes their output, sizes and other messages to
 * those who read them. get hands out a shared_ptr under table_lock_, so the rest of a call works
 * on a Term that stays alive even if it leaves the table meanwhile. Messages to readers go through
 * broadcast_, while changes of hosts and sessions go through dispatcher_. Each kind of state has a
 * lock of its own; where layout_lock_ and hosts_lock_ are both needed, layout_lock_ is taken
 * first.
 */
#include <algorithm>
#include <variant>

#include "daemon/terminals/pty.h"

namespace pty {

Terminals::Terminals()
    : broadcast_(kBroadcastCapacity),
      pool_(std::make_shared<TextPool>()),
      dispatcher_(kEventCapacity),
      hosts_(hosts::HostRegistry::load()),
      devices_(push::Devices::load()) {}

Terminals::~Terminals() = default;

std::shared_ptr<Terminals> Terminals::create() {
    return std::shared_ptr<Terminals>(new Terminals());
}

std::shared_ptr<Term> Terminals::get(const std::string& terminal) const {
    std::lock_guard lock(table_lock_);
    auto it = table_.find(terminal);
    if (it == table_.end()) return nullptr;
    return it->second;
}

// A message that names no terminal, or one no longer in the table, is sent without a reader list.
// The local term keeps the Term alive until send is done with its readers.
void Terminals::emit(const json::Value& value) {
    Message message = Message::from_value(value, pool_);
    std::shared_ptr<Term> term;
    if (message.names_terminal()) term = get(std::string(message.terminal()));
    broadcast_.send(term ? &term->readers : nullptr, std::move(message));
}

// For a caller that already holds the Term: its readers are reached without a lookup, even if the
// terminal has just left the table.
void Terminals::emit(Term& term, const json::Value& value) {
    broadcast_.send(&term.readers, Message::from_value(value, pool_));
}

bool Terminals::output(const std::string& terminal, Term& term, std::string_view bytes, bool wake) {
    if (bytes.empty()) {
        // Earlier output may have been sent with wake false, so an empty chunk can still have to
        // wake the readers for it.
        if (wake) broadcast_.wake(term.readers);
        return false;
    }
    // One pooled string carries the bytes and then the terminal id, and bytes.size() marks the
    // border: "ls" from "t1" is stored as "lst1" with a length of 2.
    std::string storage = pool_->take(bytes.size() + terminal.size());
    storage.append(bytes);
    storage.append(terminal);
    // Held over both the append and the send, so that messages go out in replay order with the
    // matching end, and attach never sees a chunk that is in the replay but not yet sent.
    std::lock_guard lock(term.replay_lock);
    term.replay.append(bytes);
    return broadcast_.send(
        &term.readers, Message::output(std::move(storage), bytes.size(), term.replay.end(), pool_),
        wake);
}

Result<Attached> Terminals::attach(const std::string& terminal, std::uint64_t since) const {
    auto term = get(terminal);
    if (!term) return fail("unknown terminal");
    std::lock_guard lock(term->replay_lock);
    return term->replay.attach(since);
}

void Terminals::input(const std::string& terminal, std::string bytes) {
    if (bytes.size() > kInputLimit) return;
    auto term = get(terminal);
    if (!term) return;
    InputGate& gate = *term->gate;
    // Held to the end: the look at queued, the direct write and the queueing must be one step, or
    // a second call could write ahead of bytes this one is about to queue.
    std::lock_guard lock(gate.lock);
    if (gate.direct && gate.queued == 0) {
        // Nothing waits before these bytes, so they go straight to the
        // program, sparing a keystroke the writer thread's wake-up; what the
        // program does not take now is queued for the writer after all.
        if (term->input.is_closed()) return;  // the writer ended on a failed write
        std::string_view rest = bytes;
        if (!posix::write_available(term->master.get(), rest)) {
            // As a failed write ends the writer, it ends the input for good.
            term->input.close();
            return;
        }
        if (rest.empty()) return;
        // write_available leaves in rest what was not taken. Of 10 bytes with 6 taken, rest holds
        // 4, so the first 6 are erased and the last 4 go to the queue.
        bytes.erase(0, bytes.size() - rest.size());
    }
    // Counted only when sent, because a count above zero keeps later input off the direct path.
    if (term->input.try_send(bytes) == support::SendStatus::sent) ++gate.queued;
}

std::optional<posix::WindowSize> Terminals::size(const std::string& terminal) const {
    auto term = get(terminal);
    if (!term) return std::nullopt;
    std::lock_guard lock(term->master_lock);
    auto size = posix::window_size(term->master.get());
    if (!size) return std::nullopt;
    return *size;
}

void Terminals::sized(const std::string& terminal, std::optional<posix::WindowSize> wanted) {
    auto term = get(terminal);
    if (!term) return;
    // Without a wanted size, or with zero columns or rows, nothing is resized and the call only
    // announces the current size.
    const bool resizing = wanted && wanted->cols != 0 && wanted->rows != 0;
    // Marked before the program can hear of it, so what it draws for the new
    // size replays at that size; the size read back settles the mark.
    if (resizing) record_size(*term, *wanted);
    std::optional<posix::WindowSize> now;
    {
        // The scope frees master_lock before record_size takes replay_lock, so the two never nest
        // here.
        std::lock_guard lock(term->master_lock);
        if (resizing) (void)posix::set_window_size(term->master.get(), *wanted);
        if (auto read = posix::window_size(term->master.get())) now = *read;
    }
    if (!now) return;
    if (resizing) record_size(*term, *now);
    auto owner = with_owners([&](const server::Owners& owners) { return owners.owner(terminal); });
    json::Object message;
    message.set("cols", now->cols);
    message.set("owner", owner);
    message.set("rows", now->rows);
    message.set("terminal", terminal);
    message.set("type", "size");
    emit(*term, message);
}

void Terminals::record_size(Term& term, posix::WindowSize size) {
    std::lock_guard lock(term.replay_lock);
    term.replay.resized(size.cols, size.rows);
}

Result<void> Terminals::kill(const std::string& terminal) {
    auto term = get(terminal);
    if (!term) return fail("unknown terminal");
    std::lock_guard lock(term->killer_lock);
    return term->killer.kill();
}

// The two checks use separate locks, so the answer holds for the moment of asking and is no
// promise about what follows.
bool Terminals::idle() const {
    {
        std::lock_guard lock(table_lock_);
        if (!table_.empty()) return false;
    }
    return dispatcher_.snapshot().clients.empty();
}

std::vector<events::RemoteHost> Terminals::hosts() const {
    std::lock_guard lock(hosts_lock_);
    return hosts_.hosts();
}

Result<void> Terminals::add_host(const events::RemoteHost& host) {
    // The lambda limits hosts_lock_ to the registry change, so the dispatcher is called without
    // it. On an error the dispatcher hears nothing.
    Result<std::string> hash = [&] {
        std::lock_guard lock(hosts_lock_);
        return hosts_.add(host);
    }();
    if (!hash) return hash.error();
    dispatcher_.hosts_changed(std::move(hash.value()));
    return {};
}

Result<void> Terminals::remove_host(const std::string& id) {
    Result<std::string> hash = [&] {
        std::lock_guard lock(hosts_lock_);
        return hosts_.remove(id);
    }();
    if (!hash) return hash.error();
    dispatcher_.hosts_changed(std::move(hash.value()));
    return {};
}

Result<void> Terminals::update_host(const events::RemoteHost& host) {
    // Shared with command, so no command runs between the change in the registry and the
    // dispatcher's learning of it.
    std::lock_guard layout(layout_lock_);
    Result<std::string> hash = [&] {
        std::lock_guard lock(hosts_lock_);
        return hosts_.update(host);
    }();
    if (!hash) return hash.error();
    dispatcher_.host_updated(host, std::move(hash.value()));
    return {};
}

json::Value Terminals::appearance() const {
    std::lock_guard lock(appearance_lock_);
    return appearance_;
}

// The value is stored before the message goes out, so a receiver that then asks for the appearance
// gets this one or a newer one.
void Terminals::set_appearance(const json::Value& value) {
    {
        std::lock_guard lock(appearance_lock_);
        appearance_ = value;
    }
    json::Object message;
    message.set("appearance", value);
    message.set("type", "appearance");
    emit(message);
}

Result<void> Terminals::command(events::Command command) {
    std::lock_guard layout(layout_lock_);
    if (auto* create = std::get_if<events::Command::CreateSession>(&command.op)) {
        if (create->remote) {
            ORVANE_TRY(hosts::validate(*create->remote));
            std::lock_guard lock(hosts_lock_);
            // A remote session may only use a host the registry already holds; this is checked
            // under layout_lock_, so update_host cannot change the host before the dispatcher
            // acts.
            if (!hosts_.contains(*create->remote)) return fail("remote host is not saved");
        }
    }
    auto closed = dispatcher_.command(std::move(command));
    if (!closed) return closed.error();
    // The dispatcher names the terminals its command closed. A failed kill is ignored, since such
    // a terminal may already have left the table.
    for (const std::string& block : closed.value())
        (void)kill(block);
    return {};
}

Result<std::string> Terminals::spawn(std::uint16_t cols, std::uint16_t rows,
                                     std::optional<std::string> cwd,
                                     std::optional<std::vector<std::string>> command, bool raw) {
    SpawnOptions options;
    options.session = "default";
    options.label = "Terminal";
    options.cwd = std::move(cwd);
    options.command = std::move(command);
    options.cols = cols;
    options.rows = rows;
    options.raw = raw;
    return spawn_at(options);
}

std::size_t Terminals::running_threads() const {
    std::lock_guard lock(threads_lock_);
    return threads_;
}

void Terminals::wait_threads() const {
    std::unique_lock lock(threads_lock_);
    threads_done_.wait(lock, [&] { return threads_ == 0; });
}

void Terminals::thread_ended() {
    std::lock_guard lock(threads_lock_);
    // Notified under the lock, so wait_threads cannot return while notify_all is still using
    // threads_done_. Each counted thread must call this exactly once.
    if (--threads_ == 0) threads_done_.notify_all();
}

}  // namespace pty
