// The daemon's terminal table: every live terminal (a program on a
// pseudo-terminal with its replay buffer and four threads), the terminal
// broadcast on which every terminal message leaves the daemon, the event
// dispatcher with the workspace model, the saved hosts, the push devices and
// the appearance value published by the app.
//
// One `Terminals` exists per daemon process, shared by every task and thread.
//
// Lock order, outermost first: `layout_lock_`, then `hosts_`, `table_`, the
// dispatcher's lock, a terminal's `killer_lock`. Per terminal, `master_lock`,
// `killer_lock`, `replay_lock` and the input gate's lock are never held
// together; `replay_lock` is held while an output message is put on the
// broadcast (which takes the terminal's readers lock and then its own,
// daemon/terminals/output_broadcast.h), so output messages of one terminal leave in
// stream order and an attach (which reads under the same lock) splits the
// stream exactly at its `end`. The ownership lock (`owners_lock_`) is a
// leaf: it is held only for record changes and reads, never with a
// terminal's lock or the table's, and never while a size is set or read or
// input is queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "daemon/push/push.h"
#include "daemon/remote/hosts.h"
#include "daemon/requests/actions.h"
#include "daemon/terminals/broadcast_message.h"
#include "daemon/terminals/output_broadcast.h"
#include "daemon/terminals/owners.h"
#include "daemon/terminals/replay_buffer.h"
#include "events/command.h"
#include "events/dispatcher.h"
#include "events/layout.h"
#include "events/remote_host.h"
#include "support/bounded_queue.h"
#include "support/json/value.h"
#include "support/posix/child_process.h"
#include "support/posix/environment.h"
#include "support/posix/fd.h"
#include "support/posix/pty.h"
#include "support/result.h"

namespace osc7501 {
struct Action;
}

namespace pty {

inline constexpr std::size_t kEventCapacity = 1024;
inline constexpr std::size_t kInputQueueCapacity = 64;
// A longer input chunk is dropped: no client types a megabyte at once.
inline constexpr std::size_t kInputLimit = 0x100000;

// Keeps a terminal's input in order between its two ways to the program:
// written at once by whoever calls `Terminals::input` while nothing waits
// for the writer thread, else queued behind what does.
struct InputGate {
    std::mutex lock;
    // Chunks queued for the writer thread or being written by it.
    std::size_t queued = 0;  // guarded by lock
    // The master is non-blocking, so a write at once never waits for the program.
    bool direct = false;  // set before the writer thread starts
};

// One live terminal. Its id is its key in the table.
struct Term {
    Term(support::BoundedSender<std::string> input_queue, posix::Fd master_side,
         posix::ChildKiller child_killer)
        : input(std::move(input_queue)),
          master(std::move(master_side)),
          killer(std::move(child_killer)) {}

    // The only sender of the writer thread's queue: the writer ends when the
    // last reference to the Term is gone.
    support::BoundedSender<std::string> input;
    // Shared with the writer thread, which must not hold the Term itself.
    std::shared_ptr<InputGate> gate = std::make_shared<InputGate>();

    std::mutex master_lock;
    // The window size is set and read under master_lock. Input written at
    // once goes to the same descriptor under the gate's lock instead.
    posix::Fd master;

    std::mutex killer_lock;
    posix::ChildKiller killer;  // guarded by killer_lock

    std::mutex replay_lock;
    ReplayBuffer replay;  // guarded by replay_lock

    // Cleared by the waiter once the terminal has left the table.
    std::atomic<bool> alive{true};

    // The mailboxes of the connections attached to it.
    Readers readers;
};

struct SpawnOptions {
    std::string session;
    std::string label;
    std::optional<std::string> cwd;
    std::optional<std::vector<std::string>> command;  // none: a shell or the remote client
    std::optional<std::string> split;                 // none: a new tab
    events::Axis axis = events::Axis::Horizontal;
    std::optional<std::string> parent;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    bool raw = false;  // output passes unfiltered
};

class Terminals : public std::enable_shared_from_this<Terminals> {
  public:
    // The daemon's one table: an empty broadcast, a dispatcher with the
    // default workspace, the saved hosts and push devices loaded.
    static std::shared_ptr<Terminals> create();

    Terminals(const Terminals&) = delete;
    Terminals& operator=(const Terminals&) = delete;
    ~Terminals();

    events::Dispatcher& dispatcher() { return dispatcher_; }
    // The terminal broadcast, for connections to subscribe and narrow.
    OutputBroadcast& broadcast() { return broadcast_; }
    // A receiver of every broadcast message sent from now on.
    support::BroadcastReceiver<Message> subscribe() { return broadcast_.subscribe().receiver; }

    std::shared_ptr<Term> get(const std::string& terminal) const;

    // Sends the value as compact text with sorted keys to the receivers of
    // the terminal it names (or of all terminals when it names none);
    // nobody listening is no error.
    void emit(const json::Value& value);
    // The same for a message of `term`, also once it has left the table.
    void emit(Term& term, const json::Value& value);
    // A chunk of program output: into the replay buffer, then out as an
    // "output" message while the buffer is still locked. With `wake` false
    // the message waits for the next waking send (the reader has more).
    // Returns whether a client that keeps up has its mailbox nearly full,
    // so that the reader makes room before it reads more.
    bool output(const std::string& terminal, Term& term, std::string_view bytes, bool wake = true);
    Result<Attached> attach(const std::string& terminal, std::uint64_t since) const;
    // Written to the program at once when nothing waits before it and the
    // program takes it, else queued for the writer; never waits. Dropped
    // silently when the terminal is unknown, the chunk too long, the queue
    // full or the writer gone.
    void input(const std::string& terminal, std::string bytes);
    std::optional<posix::WindowSize> size(const std::string& terminal) const;
    // Applies a wanted size with both sides non-zero, then broadcasts the
    // size read back with the terminal's owner at that moment.
    void sized(const std::string& terminal, std::optional<posix::WindowSize> wanted);
    // SIGHUP through the program's pidfd; a program already collected gives
    // "No such process (os error 3)" and no other process is ever hit.
    Result<void> kill(const std::string& terminal);
    bool idle() const;

    std::vector<events::RemoteHost> hosts() const;
    Result<void> add_host(const events::RemoteHost& host);
    Result<void> remove_host(const std::string& id);
    Result<void> update_host(const events::RemoteHost& host);

    json::Value appearance() const;
    void set_appearance(const json::Value& value);

    // A layout command; the panes it closed are hung up.
    Result<void> command(events::Command command);

    // The protocol-1 spawn: a new tab of the workspace "default".
    Result<std::string> spawn(std::uint16_t cols, std::uint16_t rows,
                              std::optional<std::string> cwd,
                              std::optional<std::vector<std::string>> command, bool raw);
    // Opens a terminal for a new pane; the result is its id, also the block id.
    Result<std::string> spawn_at(const SpawnOptions& options);

    // The ownership records, used under the ownership lock. `f` must not
    // call back into the table.
    template <typename F>
    auto with_owners(F&& f) {
        std::lock_guard lock(owners_lock_);
        return f(owners_);
    }

    // The apps offering UI actions to agents, and their calls in flight.
    const std::shared_ptr<actions::Apps>& apps() const { return apps_; }

    // The push-device registry, used under its lock.
    template <typename F>
    auto with_devices(F&& f) {
        std::lock_guard lock(devices_lock_);
        return f(devices_);
    }

    // Terminal threads still running. Each ends once its terminal has ended;
    // a test waits for none to be left.
    std::size_t running_threads() const;
    void wait_threads() const;

  private:
    Terminals();

    OutputBroadcast broadcast_;
    std::shared_ptr<TextPool> pool_;
    events::Dispatcher dispatcher_;
    std::mutex layout_lock_;

    mutable std::mutex table_lock_;
    std::unordered_map<std::string, std::shared_ptr<Term>> table_;

    mutable std::mutex hosts_lock_;
    hosts::HostRegistry hosts_;

    std::atomic<std::uint64_t> next_id_{1};

    mutable std::mutex appearance_lock_;
    json::Value appearance_;

    std::mutex devices_lock_;
    push::Devices devices_;

    std::shared_ptr<actions::Apps> apps_ = std::make_shared<actions::Apps>();

    std::mutex owners_lock_;
    server::Owners owners_;  // guarded by owners_lock_

    mutable std::mutex threads_lock_;
    mutable std::condition_variable threads_done_;
    std::size_t threads_ = 0;

    // The four threads of a terminal (daemon/terminals/terminal_threads.cpp).
    struct EndOfOutput;
    void start_threads(const std::string& terminal, const std::shared_ptr<Term>& term,
                       posix::ChildProcess child, posix::Fd reader, posix::Fd writer,
                       support::BoundedReceiver<std::string> input, bool raw);
    template <typename Body>
    void start_thread(Body body);
    void thread_ended();
    static void write_input(support::BoundedReceiver<std::string> input, posix::Fd writer,
                            std::shared_ptr<InputGate> gate);
    void watch_foreground(const std::string& terminal, const std::shared_ptr<Term>& term);
    // The window size output is written at from the replay's end on.
    static void record_size(Term& term, posix::WindowSize size);
    // Carries out what the output filter found in one chunk.
    void apply(const std::string& terminal, Term& term, std::vector<osc7501::Action>& actions);
    void read_output(const std::string& terminal, posix::Fd reader,
                     const std::shared_ptr<Term>& term, bool raw,
                     const std::shared_ptr<EndOfOutput>& done);
    void wait_program(const std::string& terminal, posix::ChildProcess child,
                      const std::shared_ptr<EndOfOutput>& done);
};

// The shell started when a pane names no command: the login shell of the
// password database, else SHELL, else "/bin/zsh".
std::string default_shell();
// The start directory for a requested cwd: a leading "~" or "~/" is the home
// folder; a request that is no directory gives home (unchecked) or none.
std::optional<std::string> start_dir(const std::optional<std::string>& requested,
                                     const std::optional<std::string>& home);
// Whether a pane gets LANG=en_US.UTF-8: only when none of LC_ALL, LC_CTYPE
// and LANG in `daemon` is set, non-empty and valid UTF-8.
bool wants_default_lang(const posix::Environment& daemon);
// The pane's environment on top of the daemon's (`env`): the terminal
// variables, LANG by the rule above, and the pane's identity.
void set_pane_environment(posix::Environment& env, const std::string& session,
                          const std::string& terminal);
// The foreground process of a terminal, read on its master; none for no
// group, the daemon itself or a remote-pane client.
std::optional<events::Process> foreground_process(int master);

}  // namespace pty
