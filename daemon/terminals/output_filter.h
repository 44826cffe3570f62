// The output filter of a pane: a byte scanner between the pseudo-terminal and
// the replay buffer. It removes every OSC 7501 sequence (status reports,
// foreground reports, status queries) from the stream, passes every other
// byte through unchanged, and reports what it recognised on the way: bell,
// reset (ESC c), titles (OSC 0/2), working directory (OSC 7), notifications
// and progress (OSC 9, OSC 777), clipboard writes (OSC 52), prompt marks
// (OSC 133) and the contents of OSC 7501.
//
// It is not a terminal emulator: it knows ESC, BEL, ESC c and OSC framing
// (ESC ] … BEL or ESC \) only. 8-bit C1 codes are ordinary bytes.
//
// One filter per reader thread; never shared, so it has no lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "events/event.h"
#include "events/status_report.h"

namespace osc7501 {

// Written to a program's input when it asks (ESC ]7501;?) whether status
// reports are understood, whichever terminator the question used.
inline constexpr std::string_view kQueryAnswer = "\x1b]7501;?\x1b\\";

// The longest sequence that is interpreted, ESC through terminator. A
// sequence still open at one byte more is no longer held back.
inline constexpr std::size_t kLongestSequence = 4096;
inline constexpr std::size_t kPendingLimit = kLongestSequence + 1;

// What the filter found in the stream.
struct Action {
    // bell, title_changed, pwd_changed, process_changed (generation 0),
    // desktop_notification, progress_report, clipboard_written.
    struct Event {
        events::TerminalEvent event;
        friend bool operator==(const Event&, const Event&) = default;
    };
    // An OSC 7501 status payload, the query form included.
    struct Report {
        events::status::Report report;
        friend bool operator==(const Report&, const Report&) = default;
    };
    // "reset" (ESC c) or "shell_prompt" (OSC 133;A).
    struct Lifecycle {
        std::string reason;
        friend bool operator==(const Lifecycle&, const Lifecycle&) = default;
    };

    std::variant<Event, Report, Lifecycle> value;

    friend bool operator==(const Action&, const Action&) = default;
};

// The result of one feed. The caller keeps one and hands it to every feed,
// so its buffers are reused and steady output allocates nothing.
struct Output {
    std::string bytes;            // to pass on, possibly empty
    std::vector<Action> actions;  // in the order their sequences ended
};

class Filter {
  public:
    Filter();

    // Scans one chunk; `out` is replaced by the bytes to pass on and the
    // actions found. A sequence may be split over any number of chunks: what
    // has begun and not ended (at most kPendingLimit bytes) is held back.
    void feed(std::string_view chunk, Output& out);

    // Whether feed would pass the chunk on unchanged and find nothing in it:
    // no sequence is open and the chunk holds no ESC or BEL. The caller may
    // then pass the chunk itself on and skip feed, sparing a copy.
    bool passes(std::string_view chunk) const;

    // End of stream: `out` is replaced by what was still held back, unless it
    // is the start of an OSC 7501 sequence, which is discarded. The filter is
    // empty afterwards.
    void finish(Output& out);

    // Interprets the body of one complete OSC sequence (the text between
    // ESC ] and its terminator).
    static std::optional<Action> observe(std::string_view body);

  private:
    void step(char b, Output& out);
    void after_escape(char b, Output& out);
    void complete(std::size_t terminator, Output& out);
    bool holds_report() const;

    std::string pending_;    // the open sequence from its ESC on
    bool skipping_ = false;  // the rest of an over-long sequence is being skipped
    bool passing_ = false;   // while skipping: pass the bytes on (not OSC 7501)
    bool escaped_ = false;   // while skipping: the previous byte was ESC
};

}  // namespace osc7501
