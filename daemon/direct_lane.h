// A connection's socket lent to the pane readers while the connection waits
// with nothing to do: the echo of a keystroke is written by the reader that
// read it, straight onto the client's socket, instead of waking the
// connection's thread to write it. That wake-up is a trip through the
// scheduler on a busy machine, as long as the rest of the daemon's part of
// the round trip.
//
// The lane is open only while the connection waits with its mailbox empty
// and nothing taken or half written, so a message written through it never
// overtakes one the connection holds; the connection closes it before it
// writes anything itself, which waits for a write in progress, so the two
// never write at once. Only small messages go this way: they leave in one
// piece or not at all.
//
// Lock order: a terminal's readers lock, then the lane's lock, then the
// mailbox channel's lock.
#pragma once

#include <cstddef>
#include <mutex>

#include "daemon/broadcast_message.h"
#include "support/broadcast.h"

namespace pty {

class DirectLane {
  public:
    // The largest output chunk written through the lane.
    static constexpr std::size_t kLargest = 512;

    DirectLane() = default;
    DirectLane(const DirectLane&) = delete;
    DirectLane& operator=(const DirectLane&) = delete;
    ~DirectLane();

    // Lends a duplicate of the connection's socket (unix stream, where a
    // small write is whole or refused); without one the lane stays shut.
    void lend(int socket);
    // The connection waits, having taken and written everything.
    void open();
    // The connection is about to write or to end.
    void close();

    // Writes the message's frame when the lane is open and `mailbox` holds
    // nothing the receiver has yet to take; false when it is to go through
    // the mailbox instead.
    bool write(const Message& message, const support::BroadcastSender<Message>& mailbox);

  private:
    std::mutex lock_;
    int fd_ = -1;        // guarded by lock_
    bool open_ = false;  // guarded by lock_
};

}  // namespace pty
