#include "daemon/terminals/output_filter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "events/process.h"
#include "support/base64.h"
#include "support/json/utf8.h"

namespace osc7501 {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::string_view kReportStart = "\x1b]7501;";

using events::TerminalEvent;

Action event(TerminalEvent::Kind kind) {
    return Action{Action::Event{TerminalEvent{std::move(kind)}}};
}

Action lifecycle(const char* reason) {
    return Action{Action::Lifecycle{reason}};
}

// An unsigned 8-bit decimal: digits with an optional leading "+", at most 255.
std::optional<std::uint8_t> small_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// OSC 9;4;STATE;PROGRESS: the state must be 0 to 4; a progress that is
// missing or unreadable or above 100 is left out rather than refusing.
std::optional<Action> progress(std::string_view text) {
    const std::size_t first = text.find(';');
    const auto state = small_number(text.substr(0, first));
    if (!state || *state >= 5) return std::nullopt;
    TerminalEvent::ProgressReport report{*state, std::nullopt};
    if (first != std::string_view::npos) {
        const std::string_view rest = text.substr(first + 1);
        const auto percent = small_number(rest.substr(0, rest.find(';')));
        if (percent && *percent <= 100) report.progress = *percent;
    }
    return event(std::move(report));
}

std::optional<Action> clipboard(std::string_view rest) {
    const std::size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    auto text = base64::decode(rest.substr(semicolon + 1), base64::Padding::Canonical);
    if (!text.ok() || !json::is_valid_utf8(*text)) return std::nullopt;
    return event(TerminalEvent::ClipboardWritten{std::move(text).value()});
}

std::optional<Action> notify(std::string_view rest) {
    constexpr std::string_view kNotify = "notify;";
    if (!rest.starts_with(kNotify)) return std::nullopt;
    rest.remove_prefix(kNotify.size());
    const std::size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    return event(TerminalEvent::DesktopNotification{std::string(rest.substr(0, semicolon)),
                                                    std::string(rest.substr(semicolon + 1))});
}

std::optional<Action> report(std::string_view payload) {
    if (payload.starts_with("fg;")) {
        std::string_view text = payload.substr(3);
        if (text.empty()) text = "null";
        auto process = events::Process::parse_optional(text);
        if (!process.ok()) return std::nullopt;
        return event(TerminalEvent::ProcessChanged{0, std::move(process).value(), {}});
    }
    auto parsed = events::status::parse(payload);
    if (!parsed) return std::nullopt;
    return Action{Action::Report{std::move(*parsed)}};
}

// Where the next byte that can change the scanner's state (ESC or BEL) lies,
// remembering both searches so that a chunk is scanned once for each.
class ControlScan {
  public:
    explicit ControlScan(std::string_view chunk) : chunk_(chunk) {}

    std::size_t next(std::size_t from) {
        if (esc_ == kUnknown || esc_ < from) esc_ = find(kEsc, from);
        if (bel_ == kUnknown || bel_ < from) bel_ = find(kBel, from);
        return std::min(esc_, bel_);
    }

  private:
    std::size_t find(char c, std::size_t from) const {
        const void* hit = std::memchr(chunk_.data() + from, c, chunk_.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - chunk_.data())
                   : chunk_.size();
    }

    static constexpr std::size_t kUnknown = std::string_view::npos;

    std::string_view chunk_;
    std::size_t esc_ = kUnknown;
    std::size_t bel_ = kUnknown;
};

}  // namespace

Filter::Filter() {
    pending_.reserve(kPendingLimit);
}

void Filter::feed(std::string_view chunk, Output& out) {
    out.bytes.clear();
    out.actions.clear();
    ControlScan scan(chunk);
    std::size_t at = 0;
    while (at < chunk.size()) {
        if (!skipping_) {
            if (pending_.empty()) {
                // Plain output: copy the run up to the next ESC or BEL at once.
                const std::size_t stop = scan.next(at);
                out.bytes.append(chunk.data() + at, stop - at);
                at = stop;
                if (at == chunk.size()) break;
            } else if (pending_.size() >= 2 && pending_.back() != kEsc &&
                       pending_.size() < kLongestSequence) {
                // Inside an OSC body: bytes other than ESC and BEL only
                // collect, up to the length at which the sequence is given up.
                const std::size_t room = kLongestSequence - pending_.size();
                const std::size_t stop = scan.next(at);
                const std::size_t run = std::min(stop - at, room);
                pending_.append(chunk.data() + at, run);
                at += run;
                if (at == chunk.size()) break;
            }
        }
        step(chunk[at++], out);
    }
}

bool Filter::passes(std::string_view chunk) const {
    return !skipping_ && pending_.empty() && !std::memchr(chunk.data(), kEsc, chunk.size()) &&
           !std::memchr(chunk.data(), kBel, chunk.size());
}

void Filter::step(char b, Output& out) {
    if (skipping_) {
        if (passing_) out.bytes.push_back(b);
        if (b == kBel || (b == '\\' && escaped_)) skipping_ = false;
        escaped_ = b == kEsc;
        return;
    }
    if (pending_.empty()) {
        if (b == kEsc) {
            pending_.push_back(b);
            return;
        }
        out.bytes.push_back(b);
        if (b == kBel) out.actions.push_back(event(TerminalEvent::Bell{}));
        return;
    }
    if (pending_.size() == 1) {
        after_escape(b, out);
        return;
    }

    const char prev = pending_.back();
    const bool terminates = b == kBel || (b == '\\' && prev == kEsc);
    if (pending_.size() >= kLongestSequence) {
        // Too long to interpret. Length is checked before the terminator, so
        // a terminator arriving as byte 4097 still ends the sequence here.
        pending_.push_back(b);
        const bool report = holds_report();
        if (!report) out.bytes.append(pending_);
        pending_.clear();
        passing_ = !report;
        escaped_ = b == kEsc;
        skipping_ = !terminates;
        return;
    }
    pending_.push_back(b);
    if (terminates) {
        complete(b == kBel ? 1 : 2, out);
        return;
    }
    if (prev == kEsc) {
        // ESC inside the body started another sequence: what came before is
        // not an OSC sequence after all and goes out as it was, even when it
        // began like a status report.
        out.bytes.append(pending_.data(), pending_.size() - 2);
        pending_.assign(1, kEsc);
        after_escape(b, out);
    }
}

void Filter::after_escape(char b, Output& out) {
    switch (b) {
        case kEsc:
            // ESC ESC: the first one can start nothing any more.
            out.bytes.push_back(kEsc);
            return;
        case ']':
            pending_.push_back(b);
            return;
        case 'c':
            out.bytes.push_back(kEsc);
            out.bytes.push_back(b);
            pending_.clear();
            out.actions.push_back(lifecycle("reset"));
            return;
        default:
            // CSI and every other escape sequence pass through untouched.
            out.bytes.push_back(kEsc);
            out.bytes.push_back(b);
            pending_.clear();
            return;
    }
}

void Filter::complete(std::size_t terminator, Output& out) {
    const std::string_view body(pending_.data() + 2, pending_.size() - 2 - terminator);
    const bool report = body.starts_with(kReportStart.substr(2));
    if (auto action = observe(body)) out.actions.push_back(std::move(*action));
    if (!report) out.bytes.append(pending_);
    pending_.clear();
}

bool Filter::holds_report() const {
    return std::string_view(pending_).starts_with(kReportStart);
}

void Filter::finish(Output& out) {
    out.bytes.clear();
    out.actions.clear();
    if (!skipping_ && !holds_report()) out.bytes.append(pending_);
    pending_.clear();
    skipping_ = passing_ = escaped_ = false;
}

std::optional<Action> Filter::observe(std::string_view body) {
    if (!json::is_valid_utf8(body)) return std::nullopt;
    if (body.starts_with(kReportStart.substr(2)))
        return report(body.substr(kReportStart.size() - 2));

    const std::size_t semicolon = body.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    // Compared as text: "00" and "+2" name nothing.
    const std::string_view number = body.substr(0, semicolon);
    const std::string_view rest = body.substr(semicolon + 1);

    if (number == "0" || number == "2") {
        return event(TerminalEvent::TitleChanged{std::string(rest), std::nullopt});
    }
    if (number == "7") {
        if (!rest.starts_with("file://")) return std::nullopt;
        return event(TerminalEvent::PwdChanged{std::string(rest), std::nullopt});
    }
    if (number == "9") {
        if (rest.starts_with("4;")) return progress(rest.substr(2));
        return event(TerminalEvent::DesktopNotification{std::string(), std::string(rest)});
    }
    if (number == "52") return clipboard(rest);
    if (number == "133") {
        if (rest == "A" || rest.starts_with("A;")) return lifecycle("shell_prompt");
        return std::nullopt;
    }
    if (number == "777") return notify(rest);
    return std::nullopt;
}

}  // namespace osc7501
