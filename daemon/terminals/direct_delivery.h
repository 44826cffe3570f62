// A receiver of the terminal broadcast that lets a sender deliver its
// messages in its place.
//
// A connection woken for every message costs each keystroke's echo a thread
// hand-off: the pane's reader puts the echo in the connection's mailbox, and
// only once the connection's thread has been scheduled does it reach the
// client. While the connection waits with nothing else to do, the sender may
// instead take the messages out of the mailbox and write them to the client
// itself, exactly as the connection would have.
#pragma once

namespace pty {

class DirectDelivery {
  public:
    virtual ~DirectDelivery() = default;

    // Called by a sender that has just stored messages without waking the
    // receiver. True when the receiver was waiting idle and everything it
    // had to take has reached its client; false when the receiver is to be
    // woken (it was busy, or something is left for it to finish).
    virtual bool deliver() = 0;
};

}  // namespace pty
