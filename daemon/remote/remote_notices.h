// What a remote pane's client writes into its pane besides the far output:
// dim "[orvane] " notices, foreground reports for the local daemon, and the
// last notice before it becomes a plain interactive ssh session.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json/value.h"

namespace remote {

// CR LF, dim on, "[orvane] ", the text, attributes off, CR LF.
std::string notice_bytes(std::string_view text);
// Writes a notice to standard output; errors are ignored.
void notice(std::string_view text);

// The OSC 7501 "fg" report of a process record (or null), ESC "]7501;fg;"
// through ST. `argv` keeps its first 3 elements as strings of at most 256
// characters; the whole sequence is then kept within the local output
// filter's limit by cutting `argv`, `executable`, `cwd` and `name` in that
// order, so a deep working directory can never make the report reach the
// pane as text.
std::string foreground_report(const json::Value& process);
void report_foreground(int fd, const json::Value& process);

// The fallback notice's bytes for `reason`.
std::string fallback_notice(std::string_view reason);

// Writes the fallback notice and replaces the process with "ssh -tt" and the
// arguments; prints "orvane: cannot run ssh: …" and exits with 127 when that
// cannot be done.
[[noreturn]] void fallback(const std::vector<std::string>& arguments, std::string_view reason);

}  // namespace remote
