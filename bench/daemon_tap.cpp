#include "bench/daemon_tap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/parser.h"

namespace desktop_bench {

namespace {

constexpr std::size_t kChunk = 1 << 20;
// Frames up to this size are read whole; of longer ones (output, replays)
// only the end is kept, where the daemon's sorted keys put "gap" and "type".
constexpr std::size_t kWhole = 4096;
constexpr std::size_t kTail = 512;

// Cuts one direction's bytes into the protocol's frames (a 4-byte big-endian
// length, then the payload) and hands over each payload: whole when short,
// else its last kTail bytes.
class FrameWatch {
  public:
    template <class OnFrame>
    void take(std::string_view bytes, OnFrame&& onFrame) {
        while (!bytes.empty()) {
            if (headerHave_ < 4) {
                header_[headerHave_++] = static_cast<unsigned char>(bytes.front());
                bytes.remove_prefix(1);
                if (headerHave_ == 4) {
                    length_ = (std::uint64_t(header_[0]) << 24) | (std::uint64_t(header_[1]) << 16) |
                              (std::uint64_t(header_[2]) << 8) | header_[3];
                    remaining_ = length_;
                    kept_.clear();
                    if (remaining_ == 0) finish(onFrame);
                }
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
            const std::uint64_t at = length_ - remaining_;
            const std::uint64_t keepFrom = length_ <= kWhole ? 0 : length_ - kTail;
            if (at + n > keepFrom) {
                const std::size_t skip = at >= keepFrom ? 0 : static_cast<std::size_t>(keepFrom - at);
                kept_.append(bytes.data() + skip, n - skip);
            }
            bytes.remove_prefix(n);
            remaining_ -= n;
            if (remaining_ == 0) finish(onFrame);
        }
    }

  private:
    template <class OnFrame>
    void finish(OnFrame& onFrame) {
        onFrame(std::string_view(kept_), length_ <= kWhole);
        headerHave_ = 0;
    }

    unsigned char header_[4] = {};
    std::size_t headerHave_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t remaining_ = 0;
    std::string kept_;
};

// One direction of a relayed connection: what was read and is not yet
// written. It reads while its buffer has room, so the app gets writes as
// large as the daemon's own (smaller ones cost the app more, per read, than
// they do through a direct connection), and stops reading when it is full,
// so a slow app still holds the daemon back.
struct Pipe {
    int from = -1;
    int to = -1;
    std::vector<char> buffer = std::vector<char>(kChunk);
    std::size_t start = 0;
    std::size_t end = 0;
    bool ended = false;  // `from` reached its end
    bool shut = false;   // and `to` was told, after the last byte
    FrameWatch frames;

    bool holding() const { return start < end; }
};

struct Relayed {
    int app = -1;
    int daemon = -1;
    Pipe up;    // app to daemon
    Pipe down;  // daemon to app
    bool broken = false;
};

void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

sockaddr_un address(const std::filesystem::path& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

std::string typeOf(const json::Value& frame) {
    const json::Value* type = frame.find("type");
    return type && type->is_string() ? type->as_string() : std::string();
}

}  // namespace

DaemonTap::Counts DaemonTap::Counts::since(const Counts& before) const {
    return {gaps - before.gaps, missed - before.missed, attaches - before.attaches,
            shortReplays - before.shortReplays};
}

std::unique_ptr<DaemonTap> DaemonTap::start(std::filesystem::path daemon, std::filesystem::path socket) {
    std::unique_ptr<DaemonTap> tap(new DaemonTap());
    tap->daemon_ = std::move(daemon);
    tap->socket_ = std::move(socket);
    // The app talks only to a socket in a directory no other user can write.
    std::error_code ec;
    std::filesystem::create_directories(tap->socket_.parent_path(), ec);
    ::chmod(tap->socket_.parent_path().c_str(), 0700);
    if (tap->socket_.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
        std::fprintf(stderr, "the daemon's relay: socket path too long: %s\n", tap->socket_.c_str());
        return nullptr;
    }
    tap->listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un at = address(tap->socket_);
    if (tap->listener_ < 0 || ::bind(tap->listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(tap->listener_, 8) != 0 || ::pipe2(tap->wake_, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "the daemon's relay cannot listen at %s: %s\n", tap->socket_.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    nonBlocking(tap->listener_);
    tap->thread_ = std::thread([t = tap.get()] { t->run(); });
    return tap;
}

DaemonTap::~DaemonTap() {
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
}

DaemonTap::Counts DaemonTap::counts() const {
    return {gaps_.load(), missed_.load(), attaches_.load(), shortReplays_.load()};
}

void DaemonTap::run() {
    std::vector<std::unique_ptr<Relayed>> relayed;
    auto fromDaemon = [this](std::string_view payload, bool whole) {
        if (!whole) {
            // A replay: the daemon writes its keys sorted, so "gap" and
            // "type" come last.
            if (payload.find("\"type\":\"attached\"") != std::string_view::npos &&
                payload.find("\"gap\":true") != std::string_view::npos)
                ++shortReplays_;
            return;
        }
        auto frame = json::parse(payload);
        if (!frame.ok()) return;
        const std::string type = typeOf(*frame);
        if (type == "output.gap") {
            ++gaps_;
            if (const json::Value* missed = frame->find("missed"); missed && missed->is_u64())
                missed_ += missed->as_u64();
        } else if (type == "attached") {
            if (const json::Value* gap = frame->find("gap"); gap && gap->is_bool() && gap->as_bool())
                ++shortReplays_;
        }
    };
    auto fromApp = [this](std::string_view payload, bool whole) {
        if (!whole) return;
        auto frame = json::parse(payload);
        if (frame.ok() && typeOf(*frame) == "attach") ++attaches_;
    };

    for (;;) {
        std::vector<pollfd> polled{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& r : relayed)
            for (Pipe* p : {&r->up, &r->down}) {
                if (p->holding()) polled.push_back({p->to, POLLOUT, 0});
                if (!p->ended && p->end < p->buffer.size()) polled.push_back({p->from, POLLIN, 0});
            }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (polled[0].revents) break;
        if (polled[1].revents & POLLIN) {
            const int app = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (app >= 0) {
                const int daemon = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_un at = address(daemon_);
                if (daemon < 0 || ::connect(daemon, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
                    if (daemon >= 0) ::close(daemon);
                    ::close(app);
                } else {
                    nonBlocking(daemon);
                    auto r = std::make_unique<Relayed>();
                    r->app = app;
                    r->daemon = daemon;
                    r->up.from = r->down.to = app;
                    r->up.to = r->down.from = daemon;
                    relayed.push_back(std::move(r));
                }
            }
        }
        // Each pipe writes what it holds and reads what fits, without
        // waiting: a side that cannot says EAGAIN.
        for (const auto& r : relayed) {
            for (Pipe* p : {&r->up, &r->down}) {
                if (p->holding()) {
                    const ssize_t n = ::send(p->to, p->buffer.data() + p->start, p->end - p->start, MSG_NOSIGNAL);
                    if (n > 0) p->start += static_cast<std::size_t>(n);
                    else if (n < 0 && errno != EAGAIN && errno != EINTR) r->broken = true;
                    if (p->start == p->end) p->start = p->end = 0;
                }
                if (!p->ended && p->end < p->buffer.size()) {
                    const ssize_t n = ::read(p->from, p->buffer.data() + p->end, p->buffer.size() - p->end);
                    if (n > 0) {
                        const std::string_view bytes(p->buffer.data() + p->end, static_cast<std::size_t>(n));
                        p->end += static_cast<std::size_t>(n);
                        if (p == &r->down) p->frames.take(bytes, fromDaemon);
                        else p->frames.take(bytes, fromApp);
                    } else if (n == 0) {
                        p->ended = true;
                    } else if (errno != EAGAIN && errno != EINTR) {
                        r->broken = true;
                    }
                }
                // The end goes on once everything before it has.
                if (p->ended && !p->holding() && !p->shut) {
                    ::shutdown(p->to, SHUT_WR);
                    p->shut = true;
                }
            }
        }
        std::erase_if(relayed, [](const std::unique_ptr<Relayed>& r) {
            const bool done = r->broken || (r->up.ended && r->down.ended && !r->up.holding() &&
                                            !r->down.holding());
            if (done) {
                ::close(r->app);
                ::close(r->daemon);
            }
            return done;
        });
    }
    for (const auto& r : relayed) {
        ::close(r->app);
        ::close(r->daemon);
    }
}

}  // namespace desktop_bench
