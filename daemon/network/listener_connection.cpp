/*
 * Takes an accepted connection through admission and hands the admitted caller to its target. Each
 * serve_ coroutine supplies its own admit step, which either answers with a refusal and returns
 * none or returns the request head with a principal. admit_then_hand_off runs that step against a
 * deadline, releases the gate ticket and calls hand_off. The order of checks differs: tailnet
 * callers are judged before their head is read, Serve callers partly after it because the login is
 * in a header.
 */
#include "daemon/network/listener_connection.h"

#include <algorithm>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <utility>

#include "daemon/network/admission.h"
#include "daemon/network/hand_off.h"
#include "daemon/network/peer_uid.h"
#include "daemon/network/read_upgrade.h"
#include "daemon/network/whois.h"
#include "daemon/server/awaited_tuple.h"

namespace listener {

// Adds first and looks at the old count, so two threads cannot both take the last place. With a
// limit of 2, old counts 0 and 1 get in; an old count of 2 is refused and its addition undone.
std::optional<Gate::Ticket> Gate::enter(const std::shared_ptr<Gate>& gate) {
    if (gate->waiting_.fetch_add(1) >= kMaxUnadmitted) {
        gate->waiting_.fetch_sub(1);
        return std::nullopt;
    }
    return Ticket(gate);
}

namespace {

using namespace asio::experimental::awaitable_operators;
using awaited::kTuple;

// What hand_off needs besides the stream. read_head fills the first two fields, and the admit step
// sets the principal afterwards.
struct Admitted {
    std::string buffered;
    Headers headers;
    json::Value principal;
};

// Writes the whole answer; whether it arrives is the caller's business.
asio::awaitable<void> answer(server::Stream& stream, std::string_view bytes) {
    (void)co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), kTuple);
}

// The head, or none once the 426 has been written.
asio::awaitable<std::optional<Admitted>> read_head(server::Stream& stream) {
    Admitted admitted;
    // Bytes that arrived behind the head land in buffered and must travel on to the hand-off, or
    // the start of the caller's data would be lost.
    auto reader = co_await read_upgrade(stream, admitted.buffered);
    if (reader.state() != UpgradeReader::State::Upgrade) {
        co_await answer(stream, kUpgradeRequired);
        co_return std::nullopt;
    }
    admitted.headers = reader.headers();
    co_return admitted;
}

// The admission steps of one connection kind, then the hand-off, with the
// deadline over everything before the 101.
template <typename Admit>
asio::awaitable<void> admit_then_hand_off(server::Stream stream, Gate::Ticket ticket,
                                          const Target& target, Admit admit) {
    asio::steady_timer deadline(co_await asio::this_coro::executor, kAdmissionDeadline);
    // Whichever side finishes first cancels the other. When the timer wins, the admission is
    // broken off and the stream closes without an answer.
    auto first = co_await (admit(stream) || deadline.async_wait(kTuple));
    auto* admitted = std::get_if<0>(&first);
    // The pointer is null when the deadline won; the optional is empty when the step turned the
    // caller away.
    if (!admitted || !*admitted) co_return;
    // The gate counts callers still waiting for admission, so the place is given up before a
    // session that may last for hours.
    ticket.release();
    co_await hand_off(std::move(stream), std::move((*admitted)->buffered),
                      std::move((*admitted)->headers), std::move((*admitted)->principal), target);
}

}  // namespace

asio::awaitable<void> serve_tailnet(server::Stream stream, Gate::Ticket ticket, SocketAddress peer,
                                    SocketAddress local, Target target,
                                    std::shared_ptr<const TailnetSelf> self,
                                    bool allow_identified) {
    // Captures by reference, which holds because this coroutine's frame stays alive until
    // admit_then_hand_off has finished.
    auto admit = [&](server::Stream& s) -> asio::awaitable<std::optional<Admitted>> {
        const std::string address = peer.ip_text();
        const json::Value record = co_await whois(address);
        // A refused caller gets its 403 before anything of its request is read.
        auto admission = listener::admit(record, self->self, allow_identified);
        if (!admission.admitted()) {
            co_await answer(s, forbidden(admission.reason()));
            co_return std::nullopt;
        }
        // Tailscale vouches only for the machine. A caller on this machine
        // itself may be any of its accounts; the kernel says which.
        const bool from_here = is_this_node(record, self->self) ||
                               std::find(self->addresses.begin(), self->addresses.end(), address) !=
                                   self->addresses.end();
        if (from_here) {
            const auto uid = tcp_peer_uid(peer, local);
            // A uid that cannot be found counts as a refusal, the same as one of another account.
            if (!uid || !trusted_local_uid(*uid)) {
                co_await answer(s, forbidden(kOtherLocalAccount));
                co_return std::nullopt;
            }
        }
        auto head = co_await read_head(s);
        if (head) head->principal = admission.principal();
        co_return head;
    };
    co_await admit_then_hand_off(std::move(stream), std::move(ticket), target, admit);
}

asio::awaitable<void> serve_serve(server::Stream stream, Gate::Ticket ticket, Target target,
                                  std::shared_ptr<OwnerCell> owner, bool allow_identified) {
    auto admit = [&](server::Stream& s) -> asio::awaitable<std::optional<Admitted>> {
        // The identity header is anyone's to write: only Serve itself, which
        // runs as this user or as root, is believed.
        const auto uid = unix_peer_uid(s.native_handle());
        // Comes before the head is read, so the login header of a peer that fails here is never
        // looked at.
        if (!uid || !trusted_local_uid(*uid)) {
            co_await answer(s, forbidden(kNotServe));
            co_return std::nullopt;
        }
        auto head = co_await read_head(s);
        if (!head) co_return std::nullopt;
        // Stays none when the header is missing, which admit_serve can tell from an empty value.
        // If the header is repeated, the first one counts.
        std::optional<std::string> login;
        for (const auto& [name, value] : head->headers) {
            if (name == "tailscale-user-login") {
                login = value;
                break;
            }
        }
        // The owner is read from the cell at this moment, so a login changed since the listener
        // started applies to this caller.
        auto admission = admit_serve(login, owner->get(), allow_identified);
        if (!admission.admitted()) {
            co_await answer(s, forbidden(admission.reason()));
            co_return std::nullopt;
        }
        head->principal = admission.principal();
        co_return head;
    };
    co_await admit_then_hand_off(std::move(stream), std::move(ticket), target, admit);
}

// Nothing is checked about the caller, only that the request is a proper upgrade; the deadline and
// the gate still apply.
asio::awaitable<void> serve_anonymous(server::Stream stream, Gate::Ticket ticket, Target target) {
    auto admit = [](server::Stream& s) -> asio::awaitable<std::optional<Admitted>> {
        auto head = co_await read_head(s);
        if (head) head->principal = anonymous_principal();
        co_return head;
    };
    co_await admit_then_hand_off(std::move(stream), std::move(ticket), target, admit);
}

}  // namespace listener
