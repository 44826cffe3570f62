// One connection on an extra listener, from accept to hand-off: who the
// caller is, its Upgrade head, and the 403 or 426 when it cannot go on.
//
// Everything before the 101 has a deadline, and a listener holds only so
// many connections that have not got that far: a caller cannot pile up
// connections that never send a head, or keep whois busy for ever.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon/network/extra_listen.h"
#include "daemon/network/listen_target.h"
#include "daemon/server/connection.h"
#include "support/json/value.h"

namespace listener {

inline constexpr std::chrono::seconds kAdmissionDeadline{10};
inline constexpr int kMaxUnadmitted = 64;

inline constexpr std::string_view kOtherLocalAccount =
    "another account of this machine may not connect; only the daemon's own may";
inline constexpr std::string_view kNotServe = "only Tailscale Serve may use this socket";

// A listener's count of connections not yet handed off.
class Gate {
  public:
    // A place for one more connection, or none when the listener is full.
    class Ticket {
      public:
        explicit Ticket(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() { release(); }
        void release() {
            if (gate_) gate_->waiting_.fetch_sub(1);
            gate_.reset();
        }

      private:
        std::shared_ptr<Gate> gate_;
    };

    static std::optional<Ticket> enter(const std::shared_ptr<Gate>& gate);
    int waiting() const { return waiting_.load(); }

  private:
    std::atomic<int> waiting_{0};
};

// The owner login a Serve listener admits, which whoever made the cell may
// change while the listener runs.
class OwnerCell {
  public:
    explicit OwnerCell(std::optional<std::string> login = std::nullopt)
        : login_(std::move(login)) {}
    std::optional<std::string> get() const {
        std::lock_guard lock(mu_);
        return login_;
    }
    void set(std::optional<std::string> login) {
        std::lock_guard lock(mu_);
        login_ = std::move(login);
    }

  private:
    mutable std::mutex mu_;
    std::optional<std::string> login_;
};

// What every connection of one tailnet value shares: this machine's "Self"
// record taken at start, and its Tailscale addresses.
struct TailnetSelf {
    json::Value self;
    std::vector<std::string> addresses;  // as ip_text() writes them
};

asio::awaitable<void> serve_tailnet(server::Stream stream, Gate::Ticket ticket, SocketAddress peer,
                                    SocketAddress local, Target target,
                                    std::shared_ptr<const TailnetSelf> self, bool allow_identified);

asio::awaitable<void> serve_serve(server::Stream stream, Gate::Ticket ticket, Target target,
                                  std::shared_ptr<OwnerCell> owner, bool allow_identified);

asio::awaitable<void> serve_anonymous(server::Stream stream, Gate::Ticket ticket, Target target);

}  // namespace listener
