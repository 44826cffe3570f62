#include "daemon/remote/remote_notices.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "daemon/remote/remote_frames.h"
#include "daemon/remote/ssh_client.h"
#include "daemon/terminals/output_filter.h"
#include "support/json/writer.h"
#include "support/os_error.h"

extern char** environ;

namespace remote {
namespace {

constexpr std::string_view kReportStart = "\x1b]7501;fg;";
constexpr std::string_view kReportEnd = "\x1b\\";
constexpr std::size_t kPayloadLimit =
    osc7501::kLongestSequence - kReportStart.size() - kReportEnd.size();
constexpr std::size_t kArgumentChars = 256;

// The first `chars` Unicode scalar values of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t chars) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < chars && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

// Drops bytes from the end of a UTF-8 text, never splitting a character.
void cut_bytes(std::string& text, std::size_t drop) {
    std::size_t keep = drop >= text.size() ? 0 : text.size() - drop;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xc0) == 0x80)
        --keep;
    text.resize(keep);
}

// Cuts one string member until the payload fits; true once it does.
bool shrink_member(json::Object& record, std::string_view key, std::string& payload,
                   const json::Value& whole) {
    json::Value* member = record.find(key);
    while (payload.size() > kPayloadLimit && member && member->is_string() &&
           !member->as_string().empty()) {
        cut_bytes(member->as_string(), payload.size() - kPayloadLimit);
        payload = json::write(whole);
    }
    return payload.size() <= kPayloadLimit;
}

}  // namespace

std::string notice_bytes(std::string_view text) {
    std::string out = "\r\n\x1b[2m[orvane] ";
    out += text;
    out += "\x1b[0m\r\n";
    return out;
}

void notice(std::string_view text) {
    (void)write_all(STDOUT_FILENO, notice_bytes(text));
}

std::string foreground_report(const json::Value& process) {
    json::Value copy = process;
    if (copy.is_object()) {
        if (json::Value* argv = copy.find("argv"); argv && argv->is_array()) {
            json::Array& items = argv->as_array();
            if (items.size() > 3) items.resize(3);
            for (json::Value& item : items)
                item = item.is_string() ? json::Value(first_chars(item.as_string(), kArgumentChars))
                                        : json::Value("");
        }
    }
    std::string payload = copy.is_null() ? std::string() : json::write(copy);
    if (payload.size() > kPayloadLimit && copy.is_object()) {
        json::Object& record = copy.as_object();
        if (json::Value* argv = record.find("argv"); argv && argv->is_array()) {
            while (payload.size() > kPayloadLimit && !argv->as_array().empty()) {
                argv->as_array().pop_back();
                payload = json::write(copy);
            }
        }
        for (std::string_view key : {"executable", "cwd", "name"})
            if (shrink_member(record, key, payload, copy)) break;
    }
    // Nothing left to cut (other members too long): no report rather than
    // one the filter would pass to the pane as text.
    if (payload.size() > kPayloadLimit) payload.clear();
    std::string out(kReportStart);
    out += payload;
    out += kReportEnd;
    return out;
}

void report_foreground(int fd, const json::Value& process) {
    (void)write_all(fd, foreground_report(process));
}

std::string fallback_notice(std::string_view reason) {
    std::string text(reason);
    text += "; using plain SSH. This session will not survive a dropped connection.";
    return notice_bytes(text);
}

void fallback(const std::vector<std::string>& arguments, std::string_view reason) {
    (void)write_all(STDOUT_FILENO, fallback_notice(reason));
    const std::string program = ssh_program();
    std::vector<std::string> args = {program, "-tt"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // As in every ssh run for remote hosts, the far side is not told this
    // machine's daemon socket.
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("ORVANE_SOCKET=")) env.push_back(*entry);
    env.push_back(nullptr);
    // The daemon's program ignores SIGPIPE; ssh gets the usual disposition.
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(program.c_str(), argv.data(), env.data());
    const std::string message = "orvane: cannot run ssh: " + support::os_error_text(errno) + "\n";
    (void)write_all(STDERR_FILENO, message);
    std::_Exit(127);
}

}  // namespace remote
