// Who owns each terminal's size. Several clients may show one terminal, each
// in a window of its own size, while the pseudo-terminal has one size: per
// terminal every client may state the size it wants, at most one client owns
// the terminal, and the terminal is only ever sized to its owner's wish.
// Wishes are never combined (no smallest or largest).
//
// No lock of its own: the one `Owners` of the daemon lives in pty::Terminals
// behind its ownership lock (daemon/terminals/pty.h). Every operation is a record change
// only; the caller releases the lock and then applies the size it returns
// with pty::Terminals::sized, so no pseudo-terminal is touched under the lock.
//
// A record may exist for an id that names no terminal (ids are not looked up
// here); it goes when its clients release or leave with nothing left in it,
// or when the terminal ends (`forget`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/posix/pty.h"

namespace server {

using Size = posix::WindowSize;

// One terminal's record.
struct Sizing {
    // The sizes clients asked for, both sides above 0, one per client; the
    // most recent wish is last.
    std::vector<std::pair<std::string, Size>> wanted;
    // Whose wish sizes the terminal. A record is never left without one
    // (a claim without a size makes an owner with no entry in `wanted`).
    std::optional<std::string> owner;

    // Moves the client's wish to the end with its new size.
    void want(const std::string& client, Size size);
    // The client's stated size, if it has one.
    std::optional<Size> wish(const std::string& client) const;

    friend bool operator==(const Sizing&, const Sizing&) = default;
};

// What a departing client leaves behind on a terminal it owned: the size the
// next owner wants, or none when nobody is left to own it.
struct LeftTerminal {
    std::string terminal;
    std::optional<Size> size;
    friend bool operator==(const LeftTerminal&, const LeftTerminal&) = default;
};

class Owners {
  public:
    // The owning client, or none when the terminal has no record.
    std::optional<std::string> owner(const std::string& terminal) const;
    // The terminal has ended: its record goes.
    void forget(const std::string& terminal);

    // A resize with both sides above 0 (the caller drops any other): records
    // the wish, and the client owns an unowned terminal. The size to apply
    // is the wish when the client owns the terminal now, else none (the
    // caller still re-broadcasts the current size and owner).
    std::optional<Size> resize(const std::string& client, const std::string& terminal, Size size);
    // Takes ownership, replacing any other owner; a size with both sides
    // above 0 is recorded as the client's wish first. The size to apply is
    // the client's wish, stated now or earlier, or none.
    std::optional<Size> claim(const std::string& client, const std::string& terminal,
                              std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows);
    // Before a client's input is written: a client that has stated a size
    // for a terminal it does not own takes it over, and its wish is the size
    // to apply. None means nothing changed and nothing is to be broadcast.
    // Typing never creates a record.
    std::optional<Size> typed(const std::string& client, const std::string& terminal);
    // Whether `typed` would make the client the owner now; changes nothing.
    bool takes_over(const std::string& client, const std::string& terminal) const;
    // Drops the client's wish. When the client owned the terminal, the most
    // recent remaining wisher takes over and its wish is the result; with no
    // wish left the record goes and the terminal keeps its size.
    std::optional<Size> release(const std::string& client, const std::string& terminal);
    // A client has gone: it is released from every record. The result lists
    // only the terminals it owned, each to be re-sized (or re-broadcast)
    // once; the others just lose its wish.
    std::vector<LeftTerminal> left(const std::string& client);

    // The record of a terminal, for tests and diagnostics.
    const Sizing* find(const std::string& terminal) const;
    std::size_t size() const { return records_.size(); }

  private:
    std::unordered_map<std::string, Sizing> records_;
};

}  // namespace server
