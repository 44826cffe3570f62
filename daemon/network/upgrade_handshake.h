// The HTTP/1.1 Upgrade head that opens every connection on an extra
// listener, and the three answers to it.
//
// The head is read with a limit of 8192 bytes for all its lines together, so
// a caller cannot make the daemon hold an unbounded head. Nothing after the
// empty line that ends the head is taken: bytes that arrived with it are the
// first bytes of the framed protocol and stay with the caller.
//
// (The namespace is `listener`: the system's listen() takes the plainer name.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace listener {

inline constexpr std::size_t kHeadLimit = 8192;

inline constexpr std::string_view kSwitchingProtocols =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: orvane\r\nConnection: Upgrade\r\n\r\n";
inline constexpr std::string_view kUpgradeRequired =
    "HTTP/1.1 426 Upgrade Required\r\nUpgrade: orvane\r\nConnection: close\r\n"
    "Content-Length: 0\r\n\r\n";

// The 403 answer with `reason` and a line feed as its plain-text body.
std::string forbidden(std::string_view reason);

// (lower-cased trimmed name, trimmed value), in arrival order, repeats kept.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Reads a head fed to it in pieces of any size.
class UpgradeReader {
  public:
    enum class State {
        NeedMore,
        // The head ended and asks for an upgrade to "orvane".
        Upgrade,
        // The head ended but is no acceptable upgrade request.
        NotUpgrade,
        // A line was not UTF-8, or the stream or the limit ended first.
        Error,
    };

    // Takes bytes of the head from the front of `bytes`, up to and including
    // the empty line that ends it; returns how many it took. Takes nothing
    // once the head has ended.
    std::size_t feed(std::string_view bytes);
    // The stream ended.
    void finish();

    State state() const { return state_; }
    const Headers& headers() const { return headers_; }
    // Why reading failed, in the Error state.
    const std::string& error() const { return error_; }

  private:
    void end_line();
    void fail(std::string why);

    State state_ = State::NeedMore;
    std::size_t used_ = 0;
    bool have_request_line_ = false;
    bool upgrade_request_line_ = false;
    std::string line_;
    Headers headers_;
    std::string error_;
};

}  // namespace listener
