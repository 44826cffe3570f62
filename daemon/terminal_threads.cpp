/*
 * Runs a terminal's life on four detached threads: one writes queued input to the program, one
 * polls for the foreground process, one reads output and one waits for the program to end.
 * start_threads() enters the terminal in the table and starts them. The reader passes output to
 * the broadcast and actions found in it to the dispatcher, then signals EndOfOutput; the waiter
 * gives that signal a short time before it announces the exit, removes the terminal and clears the
 * alive flag that stops the poller. The table and the thread count each have their own lock.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "daemon/output_filter.h"
#include "daemon/pty.h"
#include "support/posix/process_info.h"

namespace pty {

using namespace std::chrono_literals;

// The reader's word to the waiter that all output has been handled.
struct Terminals::EndOfOutput {
    // Guards done, which the reader sets and the waiter tests.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;

    // The flag changes under the lock so that a waiter between its test and its sleep cannot miss
    // it. Notifying after the unlock spares the woken thread from blocking on the mutex.
    void signal() {
        {
            std::lock_guard lock(mu);
            done = true;
        }
        cv.notify_all();
    }
    // Returns at once when the signal came earlier, since the condition is tested before sleeping.
    // The caller is not told whether the time ran out.
    void wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        cv.wait_for(lock, limit, [&] { return done; });
    }
};

template <typename Body>
void Terminals::start_thread(Body body) {
    {
        std::lock_guard lock(threads_lock_);
        // Counted before the thread exists, or a body that finishes at once would lower the count
        // before it had been raised.
        ++threads_;
    }
    try {
        // The thread's own reference keeps this object alive until it ends, which is what lets the
        // bodies below capture a bare this. It needs an object already held by a shared_ptr. The
        // optional is there so that the body can be destroyed before the thread is.
        std::thread([self = shared_from_this(),
                     body = std::optional<Body>(std::move(body))]() mutable {
            (*body)();
            // The body's references go before the count does, so whoever
            // waits for no thread to be left finds them released.
            body.reset();
            self->thread_ended();
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be had; its work is not done (see the report).
        thread_ended();
    }
}

void Terminals::start_threads(const std::string& terminal, const std::shared_ptr<Term>& term,
                              posix::ChildProcess child, posix::Fd reader, posix::Fd writer,
                              support::BoundedReceiver<std::string> input, bool raw) {
    start_thread([input = std::move(input), writer = std::move(writer)]() mutable {
        write_input(std::move(input), std::move(writer));
    });
    {
        // The entry must be in place before the waiter starts. A program that exits at once would
        // otherwise be erased first and inserted afterwards, leaving a dead terminal in the table.
        std::lock_guard lock(table_lock_);
        table_[terminal] = term;
    }
    start_thread([this, terminal, term] { watch_foreground(terminal, term); });
    // Shared by the reader and the waiter, as either may be the last to finish.
    auto done = std::make_shared<EndOfOutput>();
    start_thread([this, terminal, reader = std::move(reader), term, raw, done]() mutable {
        read_output(terminal, std::move(reader), term, raw, done);
    });
    start_thread([this, terminal, child = std::move(child), done]() mutable {
        wait_program(terminal, std::move(child), done);
    });
}

// Ends when the queue yields no more items or a write fails, for instance because the program is
// gone. The queue's receiving end and the descriptor are owned by value and go with it.
void Terminals::write_input(support::BoundedReceiver<std::string> input, posix::Fd writer) {
    for (;;) {
        auto got = input.receive();
        if (!got.has_item()) return;
        if (!posix::write_all(writer.get(), got.item->data(), got.item->size())) return;
    }
}

// None when there is no usable foreground group, when that group is the daemon itself, or when its
// leader cannot be read. The name is tested as well because a forked child still carries the
// daemon's name until it runs its own program.
std::optional<events::Process> foreground_process(int master) {
    auto group = posix::foreground_group(master);
    if (!group || *group <= 0 || *group == ::getpid()) return std::nullopt;
    auto info = posix::read_process(*group);
    if (!info || info->name == "orvane-daemon") return std::nullopt;
    events::Process process;
    process.name = std::move(info->name);
    process.cwd = std::move(info->cwd);
    process.pid = static_cast<std::uint32_t>(info->pid);
    if (info->executable) process.extra["executable"] = json::Value(*info->executable);
    if (!info->argv.empty()) {
        json::Array argv;
        for (auto& arg : info->argv)
            argv.push_back(json::Value(std::move(arg)));
        process.extra["argv"] = json::Value(std::move(argv));
    }
    return process;
}

// The flag is tested once a round, so this thread and its reference to the terminal can outlast
// the exit by about one sleep.
void Terminals::watch_foreground(const std::string& terminal, const std::shared_ptr<Term>& term) {
    std::optional<events::Process> previous;
    std::uint64_t generation = 0;
    while (term->alive.load()) {
        std::optional<events::Process> current;
        {
            // Held for the query alone, not while dispatching or sleeping, so other users of the
            // master wait briefly at most.
            std::lock_guard lock(term->master_lock);
            current = foreground_process(term->master.get());
        }
        // Having no process is a state of its own: nothing is sent until one first appears, and
        // losing it again counts as a change. A shell, then an editor, then the shell again gives
        // generations 1, 2 and 3.
        if (current != previous) {
            events::TerminalEvent::ProcessChanged changed;
            changed.generation = ++generation;
            changed.foreground = current;
            dispatcher_.terminal_event(terminal, events::TerminalEvent{std::move(changed)});
            previous = std::move(current);
        }
        std::this_thread::sleep_for(250ms);
    }
}

namespace {

// Done is spelled "completed" on the wire. The return after the switch covers a value outside the
// enumerators.
std::string_view state_text(events::status::State state) {
    using events::status::State;
    switch (state) {
        case State::Idle:
            return "idle";
        case State::Working:
            return "working";
        case State::Done:
            return "completed";
        case State::Blocked:
            return "blocked";
        case State::Error:
            return "error";
    }
    return "idle";
}

// More output can be read at once.
bool readable_now(int fd) {
    // A zero timeout makes this a question that does not wait. A hang-up without data does not
    // count as readable.
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

}  // namespace

void Terminals::read_output(const std::string& terminal, posix::Fd reader,
                            const std::shared_ptr<Term>& term, bool raw,
                            const std::shared_ptr<EndOfOutput>& done) {
    char buffer[kReadSize];
    osc7501::Filter filter;
    osc7501::Output out;
    // While the program has more output waiting, up to this many chunks go
    // out before receivers are woken: a fast program then costs each waiting
    // client one wake-up per burst instead of one per chunk.
    constexpr int kQuietChunks = 8;
    int quiet = 0;
    for (;;) {
        const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the stream. On Linux a terminal's master reports an error instead
        // once the last program on the other side has closed it, so errors end the loop in the
        // same way.
        if (n <= 0) break;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        // With output constantly waiting, seven chunks go out quietly and the eighth wakes the
        // receivers: quiet is then 7, 7 + 1 is not below 8, and the count returns to 0.
        const bool more = quiet + 1 < kQuietChunks && readable_now(reader.get());
        quiet = more ? quiet + 1 : 0;
        if (raw) {
            // A raw terminal's bytes skip the filter, so no action is ever taken from them.
            output(terminal, *term, chunk, !more);
            continue;
        }
        filter.feed(chunk, out);
        // The chunk's bytes go out before its actions are performed, so clients have the text by
        // the time an event or status follows.
        output(terminal, *term, out.bytes, !more);
        for (auto& action : out.actions) {
            if (auto* lifecycle = std::get_if<osc7501::Action::Lifecycle>(&action.value)) {
                dispatcher_.lifecycle(terminal, lifecycle->reason);
            } else if (auto* event = std::get_if<osc7501::Action::Event>(&action.value)) {
                dispatcher_.terminal_event(terminal, std::move(event->event));
            } else if (auto* report = std::get_if<osc7501::Action::Report>(&action.value)) {
                auto& value = report->report.value;
                if (std::holds_alternative<events::status::Report::Query>(value)) {
                    // The answer goes to the program as if it had been typed. The continue moves
                    // on to the next action, not the next read, and the query itself is not passed
                    // to the dispatcher.
                    input(terminal, std::string(osc7501::kQueryAnswer));
                    continue;
                }
                // An update goes two ways, as a status message to the clients and as a report to
                // the dispatcher. The message is built first because update points into the report
                // that is moved away below.
                if (auto* update = std::get_if<events::status::Report::Update>(&value)) {
                    json::Object message;
                    message.set("message", update->record.msg);
                    message.set("state", state_text(update->record.state));
                    message.set("terminal", terminal);
                    message.set("type", "status");
                    emit(message);
                }
                dispatcher_.report(terminal, std::move(report->report));
            }
        }
    }
    if (!raw) {
        // Hands over what the filter still held back when the stream ended, such as the start of a
        // sequence that was never completed.
        filter.finish(out);
        output(terminal, *term, out.bytes);
    }
    // Nothing sent quietly is left unannounced.
    broadcast_.wake();
    // Comes after the last output call, so a waiter that sees the signal announces the exit behind
    // all of the output.
    done->signal();
}

void Terminals::wait_program(const std::string& terminal, posix::ChildProcess child,
                             const std::shared_ptr<EndOfOutput>& done) {
    std::optional<std::int32_t> code;
    // Exit status 3 is passed on as 3, death by a signal as 1, and a failed wait leaves the code
    // empty.
    if (auto status = child.wait()) code = status->signaled ? 1 : status->code;
    // Limited because a background process left behind can keep the terminal open long after the
    // program ended. In that case output may still follow the exit message.
    done->wait_for(200ms);
    dispatcher_.exited(terminal, code);
    with_owners([&](server::Owners& owners) { owners.forget(terminal); });
    // Declared outside the locked block so that, if this is the last reference, the terminal is
    // destroyed without table_lock_ held.
    std::shared_ptr<Term> removed;
    {
        std::lock_guard lock(table_lock_);
        auto it = table_.find(terminal);
        if (it != table_.end()) {
            it->second->alive.store(false);
            removed = std::move(it->second);
            table_.erase(it);
        }
    }
    removed.reset();
    json::Object message;
    message.set("code", code);
    message.set("terminal", terminal);
    message.set("type", "exited");
    // Sent last: by the time a client reads it, the owner is forgotten and the terminal is out of
    // the table.
    emit(message);
}

}  // namespace pty
