#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include "daemon/terminals/output_filter.h"
#include "daemon/terminals/output_pacer.h"
#include "daemon/terminals/pty.h"
#include "support/posix/process_info.h"

namespace pty {

using namespace std::chrono_literals;

// The reader's word to the waiter that all output has been handled.
struct Terminals::EndOfOutput {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;

    void signal() {
        {
            std::lock_guard lock(mu);
            done = true;
        }
        cv.notify_all();
    }
    void wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        cv.wait_for(lock, limit, [&] { return done; });
    }
};

template <typename Body>
void Terminals::start_thread(Body body) {
    {
        std::lock_guard lock(threads_lock_);
        ++threads_;
    }
    try {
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
    // Every descriptor of the master shares the mode: the reader and the
    // writer wait in poll, and input may be written at once from any thread
    // without ever waiting for the program.
    term->gate->direct = posix::set_non_blocking(reader.get()).ok();
    start_thread(
        [input = std::move(input), writer = std::move(writer), gate = term->gate]() mutable {
            write_input(std::move(input), std::move(writer), std::move(gate));
        });
    {
        std::lock_guard lock(table_lock_);
        table_[terminal] = term;
    }
    start_thread([this, terminal, term] { watch_foreground(terminal, term); });
    auto done = std::make_shared<EndOfOutput>();
    start_thread([this, terminal, reader = std::move(reader), term, raw, done]() mutable {
        read_output(terminal, std::move(reader), term, raw, done);
    });
    start_thread([this, terminal, child = std::move(child), done]() mutable {
        wait_program(terminal, std::move(child), done);
    });
}

namespace {

// Waits until the descriptor is ready for `events`; false when poll fails.
bool wait_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

enum class Readiness { ready, timed_out, failed };

// Waits at most `limit` for the descriptor to become readable.
Readiness wait_readable_for(int fd, std::chrono::nanoseconds limit) {
    pollfd ready{fd, POLLIN, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>((limit - seconds).count())};
    const int n = ::ppoll(&ready, 1, &timeout, nullptr);
    if (n > 0 || (n < 0 && errno == EINTR)) return Readiness::ready;
    return n == 0 ? Readiness::timed_out : Readiness::failed;
}

// Writes the whole chunk, waiting for room while the program reads nothing.
bool write_waiting(int fd, std::string_view bytes) {
    for (;;) {
        if (!posix::write_available(fd, bytes)) return false;
        if (bytes.empty()) return true;
        if (!wait_ready(fd, POLLOUT)) return false;
    }
}

// The foreground process's facts read into `info` (buffers reused); false
// for none: no group, the daemon itself, or a remote-pane client.
bool read_foreground(int master, posix::ProcessInfo& info, std::string& scratch) {
    auto group = posix::foreground_group(master);
    if (!group || *group <= 0 || *group == ::getpid()) return false;
    return posix::read_process_into(*group, info, scratch) && info.name != "orvane-daemon";
}

events::Process to_process(const posix::ProcessInfo& info) {
    events::Process process;
    process.name = info.name;
    process.cwd = info.cwd;
    process.pid = static_cast<std::uint32_t>(info.pid);
    if (info.executable) process.extra["executable"] = json::Value(*info.executable);
    if (!info.argv.empty()) {
        json::Array argv;
        for (const auto& arg : info.argv)
            argv.push_back(json::Value(arg));
        process.extra["argv"] = json::Value(std::move(argv));
    }
    return process;
}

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

}  // namespace

void Terminals::write_input(support::BoundedReceiver<std::string> input, posix::Fd writer,
                            std::shared_ptr<InputGate> gate) {
    for (;;) {
        auto got = input.receive();
        if (!got.has_item()) return;
        const bool written = write_waiting(writer.get(), *got.item);
        {
            std::lock_guard lock(gate->lock);
            --gate->queued;
        }
        if (!written) return;
    }
}

std::optional<events::Process> foreground_process(int master) {
    posix::ProcessInfo info;
    std::string scratch;
    if (!read_foreground(master, info, scratch)) return std::nullopt;
    return to_process(info);
}

void Terminals::watch_foreground(const std::string& terminal, const std::shared_ptr<Term>& term) {
    // Compared as the raw facts, which map one to one onto the reported
    // process: a poll that finds nothing changed reuses every buffer and
    // allocates nothing.
    posix::ProcessInfo previous, current;
    bool had = false;
    std::string scratch;
    std::uint64_t generation = 0;
    while (term->alive.load()) {
        bool has;
        {
            std::lock_guard lock(term->master_lock);
            has = read_foreground(term->master.get(), current, scratch);
        }
        if (has != had || (has && current != previous)) {
            events::TerminalEvent::ProcessChanged changed;
            changed.generation = ++generation;
            if (has) changed.foreground = to_process(current);
            dispatcher_.terminal_event(terminal, events::TerminalEvent{std::move(changed)});
            std::swap(previous, current);
            had = has;
        }
        std::this_thread::sleep_for(250ms);
    }
}

void Terminals::read_output(const std::string& terminal, posix::Fd reader,
                            const std::shared_ptr<Term>& term, bool raw,
                            const std::shared_ptr<EndOfOutput>& done) {
    char buffer[kReadSize];
    osc7501::Filter filter;
    osc7501::Output out;
    // Chunks go out quietly; the pacer says when waiting receivers are woken.
    OutputPacer pacer;
    bool waited = false;
    const int fd = reader.get();
    for (;;) {
        const ssize_t n = ::read(fd, buffer, kReadSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) break;
            if (pacer.holding()) {
                // The program may be about to write more: give it a moment
                // before the receivers are woken for what went out quietly.
                const auto settle = pacer.settle(OutputPacer::Clock::now());
                if (settle > OutputPacer::Clock::duration::zero()) {
                    const Readiness readiness = wait_readable_for(fd, settle);
                    if (readiness == Readiness::failed) break;
                    if (readiness == Readiness::ready) {
                        waited = true;
                        continue;
                    }
                }
                broadcast_.wake(term->readers);
                pacer.woke();
            }
            if (!wait_ready(fd, POLLIN)) break;
            waited = true;
            continue;
        }
        if (n == 0) break;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        const bool wake = pacer.chunk(chunk.size(), waited);
        waited = false;
        bool full;
        if (raw || filter.passes(chunk)) {
            full = output(terminal, *term, chunk, wake);
        } else {
            filter.feed(chunk, out);
            full = output(terminal, *term, out.bytes, wake);
            apply(terminal, *term, out.actions);
        }
        // A client that keeps up takes its messages before more is read;
        // the program waits on the pseudo-terminal meanwhile.
        if (full && broadcast_.make_room(term->readers)) pacer.woke();
    }
    if (!raw) {
        filter.finish(out);
        output(terminal, *term, out.bytes);
    }
    // Nothing sent quietly is left unannounced.
    broadcast_.wake(term->readers);
    done->signal();
}

void Terminals::apply(const std::string& terminal, Term& term,
                      std::vector<osc7501::Action>& actions) {
    for (auto& action : actions) {
        if (auto* lifecycle = std::get_if<osc7501::Action::Lifecycle>(&action.value)) {
            dispatcher_.lifecycle(terminal, lifecycle->reason);
        } else if (auto* event = std::get_if<osc7501::Action::Event>(&action.value)) {
            dispatcher_.terminal_event(terminal, std::move(event->event));
        } else if (auto* report = std::get_if<osc7501::Action::Report>(&action.value)) {
            auto& value = report->report.value;
            if (std::holds_alternative<events::status::Report::Query>(value)) {
                input(terminal, std::string(osc7501::kQueryAnswer));
                continue;
            }
            if (auto* update = std::get_if<events::status::Report::Update>(&value)) {
                json::Object message;
                message.set("message", update->record.msg);
                message.set("state", state_text(update->record.state));
                message.set("terminal", terminal);
                message.set("type", "status");
                emit(term, message);
            }
            dispatcher_.report(terminal, std::move(report->report));
        }
    }
}

void Terminals::wait_program(const std::string& terminal, posix::ChildProcess child,
                             const std::shared_ptr<EndOfOutput>& done) {
    std::optional<std::int32_t> code;
    if (auto status = child.wait()) code = status->signaled ? 1 : status->code;
    done->wait_for(200ms);
    dispatcher_.exited(terminal, code);
    with_owners([&](server::Owners& owners) { owners.forget(terminal); });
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
    json::Object message;
    message.set("code", code);
    message.set("terminal", terminal);
    message.set("type", "exited");
    // To the terminal's readers even though it has left the table; a
    // terminal removed by someone else reaches only those watching all.
    if (removed) {
        emit(*removed, message);
    } else {
        emit(message);
    }
}

}  // namespace pty
