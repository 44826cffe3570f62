/*
 * Runs a shell on a remote daemon inside the local terminal and keeps it alive across lost
 * connections. The first connection is tried directly over the tailnet and then by way of open,
 * installing the daemon if the host needs it; after that the pane is set up once. Each cycle
 * spawns the shell or attaches to it again, subscribes to its events and relays frames until the
 * stream ends, and reconnect then supplies the next stream. The terminal slot and the output
 * position outlive each connection, which is how a later cycle resumes where the last one stopped.
 * The program leaves through finish when the shell ends, or through fallback when the first start
 * fails.
 */
#include "daemon/remote/remote_client.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "daemon/remote/remote_build.h"
#include "daemon/remote/remote_conn.h"
#include "daemon/remote/remote_frames.h"
#include "daemon/remote/remote_install.h"
#include "daemon/remote/remote_link.h"
#include "daemon/remote/remote_notices.h"
#include "support/base64.h"
#include "support/json/utf8.h"
#include "support/json/writer.h"

namespace remote {
namespace {

// These IDs tie answers to requests on one stream. They are reused on each connection, which is
// fine because every connection starts with a new reader.
constexpr std::uint64_t kReplyId = 2;
constexpr std::uint64_t kSnapshotId = 3;
constexpr auto kMaxRetryDelay = std::chrono::seconds(10);

// Passes a null on, so lookups can be chained through nested objects without a test at every
// level.
const json::Value* member(const json::Value* value, std::string_view key) {
    return value ? value->find(key) : nullptr;
}

bool is_type(const json::Value& message, std::string_view type) {
    const json::Value* t = message.find("type");
    return t && t->is_string() && t->as_string() == type;
}

bool has_id(const json::Value& message, std::uint64_t id) {
    const json::Value* v = message.find("id");
    return v && v->is_u64() && v->as_u64() == id;
}

// A pane's exit code from a JSON exit code: the signed integer cut to 32
// bits; 1 when it is missing or not an integer.
int exit_code_of(const json::Value* code) {
    if (!code || !code->is_integer()) return 1;
    // An unsigned 4294967295 comes out as -1.
    const std::int64_t wide =
        code->is_i64() ? code->as_i64() : static_cast<std::int64_t>(code->as_u64());
    return static_cast<int>(static_cast<std::int32_t>(wide));
}

// The block's state within a snapshot, or null when any level of the path is missing.
const json::Value* block_of(const json::Value* snapshot, const std::string& id) {
    return member(member(member(member(snapshot, "sessions"), "default"), "blocks"), id);
}

void write_output(std::string_view data) {
    auto bytes = base64::decode(data);
    // Data that does not decode is dropped, and a failed write does not stop the relay.
    if (bytes) (void)write_all(STDOUT_FILENO, *bytes);
}

class Client {
  public:
    explicit Client(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    // The build ID and the target must be set before connect_first, which uses both. The loop has
    // no exit of its own: cycle comes back only when a stream is lost.
    [[noreturn]] void run() {
        id_ = build_id();
        target_ = split_target(arguments_);
        connect_first();
        set_up_pane();
        for (;;) {
            cycle();
            first_ = false;
            reconnect();
        }
    }

  private:
    void connect_first() {
        if (auto ip = tailnet_ip(target_.host)) {
            const std::string& host = target_.host;
            if (host.size() >= kMagicDnsSuffix.size() && host.ends_with(kMagicDnsSuffix)) {
                Direct serve = *ip;
                set_port(serve, kServePort);
                serve.serve = true;
                (void)open_direct(serve, host, target_.account);
            }
            // The route that worked is remembered, so that reconnect uses it again.
            if (auto conn = open_direct(*ip, host, target_.account)) {
                direct_ = *ip;
                take(std::move(*conn));
                return;
            }
        }
        Open opened = open(arguments_, id_);
        // The host answered but lacks this build. It is installed and opened once more; a second
        // request to install ends in the fallback below.
        if (auto* need = std::get_if<Open::Need>(&opened.outcome)) {
            const auto local = binary_for(need->platform);
            // The code after each fallback call relies on it not returning, as here, where the
            // path is used next.
            if (!local) fallback(arguments_, "No Orvane daemon build for " + need->platform);
            notice("Installing the Orvane daemon on this host (" + need->platform + ")\u2026");
            if (!upload(arguments_, id_, *local))
                fallback(arguments_, "Installing the remote daemon failed");
            opened = open(arguments_, id_);
        }
        auto* ready = std::get_if<Open::Ready>(&opened.outcome);
        if (!ready) fallback(arguments_, "Remote daemon unavailable");
        take(std::move(ready->conn));
    }

    // The port lies in a different structure for each address family and is stored in network byte
    // order. Anything that is not IPv4 is treated as IPv6.
    static void set_port(Direct& target, std::uint16_t port) {
        if (target.addr.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&target.addr)->sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6*>(&target.addr)->sin6_port = htons(port);
    }

    // Keeps the reader and the child; the write half goes to the Writer once
    // it exists.
    void take(Conn conn) {
        reader_ = std::move(conn.reader);
        child_ = std::move(conn.child);
        // On the first connection there is no Writer yet, so the write half waits in first_sink_
        // until set_up_pane. Later connections replace the sink of the existing Writer, which the
        // input pump and the ticker also hold.
        if (writer_)
            writer_->replace(std::move(conn.writer));
        else
            first_sink_ = std::move(conn.writer);
    }

    // Runs once, after a connection stands, so the fallbacks in connect_first happen while the
    // terminal still has its original mode.
    void set_up_pane() {
        struct sigaction action {};
        action.sa_handler = on_hangup;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGHUP, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        termios mode{};
        // Fails when standard input is not a terminal, in which case there is no mode to change.
        if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        }
        writer_ = std::make_shared<Writer>();
        // The Writer gets its sink before the pump and the ticker start, so neither meets it
        // without a connection at the outset.
        writer_->replace(std::move(first_sink_));
        slot_ = std::make_shared<TerminalSlot>();
        start_input_pump(slot_, writer_);
        start_ticker(writer_, slot_);
    }

    void drop_connection() {
        if (child_) {
            // Killing comes before waiting, which could otherwise block on a child that is still
            // running. The wait then reaps it.
            child_->kill_group();
            (void)child_->process().wait();
            child_.reset();
        }
        // The Writer object stays, because others share it, and holds an empty descriptor until
        // take supplies a new one. The reader is gone until then, so no frame may be read in
        // between.
        writer_->replace(posix::Fd());
        reader_.reset();
    }

    // One connection: spawn or attach, subscribe, relay until the stream ends.
    void cycle() {
        const PaneSize size = window_size();
        // An empty slot means that no shell has been started, so this cycle spawns one; otherwise
        // it attaches to the known terminal and asks for the output after end_.
        const auto known = slot_->get();
        if (known) {
            writer_->send(json::Value(json::Object{{"id", json::Value(kReplyId)},
                                                   {"since", json::Value(end_)},
                                                   {"terminal", json::Value(*known)},
                                                   {"type", json::Value("attach")}}));
        } else {
            const char* cwd = std::getenv("ORVANE_REMOTE_CWD");
            // An unset folder, or one that is not valid UTF-8, is sent as null.
            json::Value dir =
                cwd && json::is_valid_utf8(cwd) ? json::Value(std::string(cwd)) : json::Value();
            writer_->send(json::Value(json::Object{{"cols", json::Value(size.cols)},
                                                   {"cwd", std::move(dir)},
                                                   {"id", json::Value(kReplyId)},
                                                   {"raw", json::Value(true)},
                                                   {"rows", json::Value(size.rows)},
                                                   {"type", json::Value("spawn")}}));
        }
        // Frames queued on a lost connection must not be mixed into the new one.
        pending_.clear();
        std::optional<json::Value> reply;
        while (auto frame = read_frame(*reader_)) {
            if (has_id(*frame, kReplyId)) {
                reply = std::move(*frame);
                break;
            }
            // Output may arrive ahead of the reply. It is kept until the terminal's ID and the
            // replayed data are known, and other frames are skipped.
            if (is_type(*frame, "output")) pending_.push_back(std::move(*frame));
        }
        std::string terminal;
        if (reply && !known) {
            if (!is_type(*reply, "spawned")) {
                const json::Value* message = reply->find("message");
                fallback(arguments_,
                         "Remote spawn failed: " + json::write(message ? *message : json::Value()));
            }
            const json::Value* t = reply->find("terminal");
            if (t && t->is_string()) terminal = t->as_string();
        } else if (reply) {
            // The daemon no longer has this terminal to attach to, so the shell is taken as ended
            // and only its exit code is still fetched.
            if (!is_type(*reply, "attached")) ended_while_disconnected(*known);
            terminal = *known;
            const json::Value* gap = reply->find("gap");
            // Some output is lost, so the screen is reset before the replay. The escape and the
            // "c" are separate literals because a hexadecimal escape would otherwise take the "c"
            // as another digit.
            if (gap && gap->is_bool() && gap->as_bool())
                (void)write_all(STDOUT_FILENO,
                                "\x1b"
                                "c");
            const json::Value* data = reply->find("data");
            if (data && data->is_string()) write_output(data->as_string());
            const json::Value* end = reply->find("end");
            // Moves past the replayed data, so that queued frames it already covers are dropped in
            // handle.
            if (end && end->is_u64()) end_ = end->as_u64();
        }
        // The stream ended before the reply, or a spawn reply named no terminal. On the first
        // cycle this leads to the fallback; later ones return and let run reconnect.
        if (!reply || terminal.empty()) {
            if (!first_) return;
            drop_connection();
            fallback(arguments_, "Remote daemon did not start a shell");
        }
        // The pump and the ticker share this slot, and the next cycle reads it to choose attaching
        // over spawning.
        slot_->store(terminal);
        writer_->send(subscribe_message(terminal));
        if (!first_) {
            notice("Reconnected.");
            // Sends two sizes in a row, such as 24 rows as 23 and then 24, so that the far
            // terminal sees a change even if the window kept its size, and programs there redraw.
            // The row count sent first does not go below 1.
            const PaneSize now = window_size();
            writer_->send(resize_message(
                terminal,
                PaneSize{now.cols, static_cast<std::uint16_t>(std::max(1, now.rows - 1))}));
            writer_->send(resize_message(terminal, now));
        }
        // The queued frames came before anything still unread, so they are handled first to keep
        // the output in order.
        while (!pending_.empty()) {
            json::Value message = std::move(pending_.front());
            pending_.pop_front();
            handle(message, terminal);
        }
        while (auto frame = read_frame(*reader_))
            handle(*frame, terminal);
    }

    // Asks for events of this terminal alone. The answer also carries a snapshot, through which
    // handle learns of an exit that happened before the subscription began.
    static json::Value subscribe_message(const std::string& terminal) {
        json::Array types{json::Value("terminal.child_exited"),
                          json::Value("terminal.process_changed")};
        json::Object filter{{"block", json::Value(terminal)},
                            {"types", json::Value(std::move(types))}};
        return json::Value(json::Object{{"filter", json::Value(std::move(filter))},
                                        {"id", json::Value(kSnapshotId)},
                                        {"subscription", json::Value("exit")},
                                        {"type", json::Value("events.subscribe")}});
    }

    void handle(const json::Value& message, const std::string& terminal) {
        const json::Value* type = message.find("type");
        if (!type || !type->is_string()) return;
        const std::string& name = type->as_string();
        if (name == "output") {
            const json::Value* t = message.find("terminal");
            const json::Value* end = message.find("end");
            if (!t || !t->is_string() || t->as_string() != terminal) return;
            // Output up to end_ is already on the screen. With end_ at 500, a frame ending at 480
            // is dropped, while one ending at 520 is written and moves end_ to 520.
            if (!end || !end->is_u64() || end->as_u64() <= end_) return;
            const json::Value* data = message.find("data");
            if (data && data->is_string()) write_output(data->as_string());
            end_ = end->as_u64();
        } else if (name == "events.subscribed") {
            const json::Value* block = block_of(message.find("snapshot"), terminal);
            const json::Value* running = member(block, "running");
            // Only an explicit false counts as ended; a missing member leaves the relay running.
            if (running && running->is_bool() && !running->as_bool())
                finish(*writer_, terminal, exit_code_of(block->find("exit_code")));
            const json::Value* foreground = member(block, "foreground");
            // A missing foreground is reported as null rather than skipped.
            report_foreground(STDOUT_FILENO, foreground ? *foreground : json::Value());
        } else if (name == "events.event") {
            const json::Value* event = message.find("event");
            const json::Value* event_name = member(event, "name");
            const json::Value* payload = member(event, "payload");
            if (!event_name || !event_name->is_string()) return;
            if (event_name->as_string() == "process_changed") {
                const json::Value* foreground = member(payload, "foreground");
                report_foreground(STDOUT_FILENO, foreground ? *foreground : json::Value());
            } else if (event_name->as_string() == "child_exited") {
                finish(*writer_, terminal, exit_code_of(member(payload, "exit_code")));
            }
        }
    }

    [[noreturn]] void ended_while_disconnected(const std::string& terminal) {
        writer_->send(json::Value(json::Object{{"id", json::Value(kSnapshotId)},
                                               {"type", json::Value("events.snapshot")}}));
        // Stays 1 when the stream ends before the snapshot arrives or the snapshot has no exit
        // code for this block.
        int code = 1;
        while (auto frame = read_frame(*reader_)) {
            // Other frames may still be under way on this stream and are skipped.
            if (!has_id(*frame, kSnapshotId)) continue;
            code = exit_code_of(member(block_of(frame->find("snapshot"), terminal), "exit_code"));
            break;
        }
        notice("The remote shell ended while disconnected.");
        finish(*writer_, terminal, code);
    }

    // Tries without limit, waiting 1, 2, 4 and 8 seconds and then 10 each time. The first wait
    // comes before the first attempt.
    void reconnect() {
        drop_connection();
        notice("Connection lost; reconnecting\u2026");
        auto delay = std::chrono::seconds(1);
        for (;;) {
            std::this_thread::sleep_for(delay);
            // Stays on the kind of route that the first connection used.
            if (direct_) {
                if (auto conn = open_direct(*direct_, target_.host, target_.account)) {
                    take(std::move(*conn));
                    return;
                }
            } else {
                Open opened = open(arguments_, id_);
                // Any other outcome, a host that needs an install included, counts as a failed
                // attempt and is tried again after the delay.
                if (auto* ready = std::get_if<Open::Ready>(&opened.outcome)) {
                    take(std::move(ready->conn));
                    return;
                }
            }
            delay = std::min(delay * 2, kMaxRetryDelay);
        }
    }

    std::vector<std::string> arguments_;
    std::string id_;
    Target target_;
    std::optional<Direct> direct_;
    std::unique_ptr<Reader> reader_;
    std::optional<posix::PipedChild> child_;
    posix::Fd first_sink_;
    std::shared_ptr<Writer> writer_;
    std::shared_ptr<TerminalSlot> slot_;
    // The position in the terminal's output up to which this pane has caught up. It is sent when
    // attaching and only grows while output frames are handled.
    std::uint64_t end_ = 0;
    // True until the first cycle returns. It decides whether a failed start falls back or is
    // retried, and whether the pane announces a reconnection.
    bool first_ = true;
    std::deque<json::Value> pending_;
};

}  // namespace

void run(std::vector<std::string> arguments) {
    Client(std::move(arguments)).run();
}

}  // namespace remote
