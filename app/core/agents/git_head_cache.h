// The git heads the views show, kept per directory for about a second so
// that drawing never waits on the file system: a lookup answers what is
// known and says when a fresh read should start (off the main thread); the
// read's answer is stored when it arrives, and the views redraw only when it
// changed.
//
// Main thread only; the reads themselves run elsewhere.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

namespace app {

class GitHeadCache {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFresh{1000};
    // Beyond this many directories the settled entries are dropped.
    static constexpr std::size_t kMaxEntries = 1024;

    struct Answer {
        std::optional<std::string> head;  // the last read's answer; none before it
        bool startRead = false;           // the caller starts a read of the directory
    };

    Answer lookup(const std::string& directory, Clock::time_point now);
    // Stores a read's answer; true when it differs from what was shown.
    bool store(const std::string& directory, std::optional<std::string> head, Clock::time_point now);
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::optional<std::string> head;
        std::optional<Clock::time_point> readAt;  // none: never read
        bool pending = false;
    };
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace app
