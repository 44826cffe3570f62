/*
 * Rebuilds a pane's metadata from a daemon snapshot and derives the texts shown for it. Paths pass
 * through one file URL reader, so the display form and the plain form agree on what the path is.
 * Status records are split by id into the pane's own and its subagents', and the status queries
 * look only among the pane's own.
 */
#include "app/core/panes/pane_meta.h"

#include <cctype>

#include "support/percent_decoded.h"

namespace app {
namespace {

// The path of a file URL ("file:///a/b/", "file://localhost/a"), without a
// trailing slash; none for anything else.
std::optional<std::string> fileURLPath(const std::string& text) {
    if (text.size() < 5) return std::nullopt;
    std::string scheme = text.substr(0, 5);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "file:") return std::nullopt;
    std::string rest = text.substr(5);
    // Skips the host: "//localhost/a" becomes "/a", and a host with no slash after it leaves an
    // empty path.
    if (rest.rfind("//", 0) == 0) {
        const std::size_t slash = rest.find('/', 2);
        rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    // Cut before decoding, so an encoded "?" or "#" stays part of the path.
    if (const std::size_t cut = rest.find_first_of("?#"); cut != std::string::npos)
        rest.resize(cut);
    std::string path = support::percent_decoded(rest);
    // The size check keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Upper-cases a letter only at the start or right after white space and lower-cases the others:
// "waiting FOR" becomes "Waiting For", while "needs-input" becomes "Needs-input".
std::string capitalised(const std::string& s) {
    std::string out = s;
    bool start = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
            start = false;
        } else {
            start = std::isspace(u) != 0;
        }
    }
    return out;
}

}  // namespace

bool isSubagentRecord(const std::string& id) {
    return id.rfind("agent/", 0) == 0;
}

std::optional<std::string> PaneMeta::status() const {
    const ProgramStatus* r = record();
    if (!r) return std::nullopt;
    if (r->state == "done") return std::string("completed");
    if (r->state == "error") return std::string("blocked");
    return r->state;
}

// The pointer refers into the map, so it holds only while that record stays there. A shown id
// naming a subagent's record gives null, because those are kept in the other map.
const ProgramStatus* PaneMeta::record() const {
    if (!shown) return nullptr;
    auto it = statuses.find(*shown);
    return it == statuses.end() ? nullptr : &it->second;
}

// Tests the raw state, so a record in "error", which status() reports as "blocked", does not count
// as waiting.
bool PaneMeta::waitingForPermission() const {
    const ProgramStatus* r = record();
    return program.kind() == Program::Kind::claude && r && r->state == "blocked" &&
           r->kind == "permission";
}

std::string plainPath(const std::string& path) {
    return fileURLPath(path).value_or(path);
}

std::string displayPath(const std::optional<std::string>& path, const std::string& home) {
    if (!path) return "~";
    const std::string p = plainPath(*path);
    if (!home.empty() && home != "/") {
        if (p == home) return "~";
        // The slash check keeps siblings apart: with home "/home/u", "/home/u/x" becomes "~/x" but
        // "/home/user" stays whole. The size test comes first so the index is in range.
        if (p.size() > home.size() && p.compare(0, home.size(), home) == 0 && p[home.size()] == '/')
            return "~" + p.substr(home.size());
    }
    return p;
}

// The Kali test comes before the address test, so a Kali host within that address range is still
// shown as Kali.
Program remoteShell(const std::optional<RemoteHost>& remote) {
    if (!remote) return Program::Kind::ssh;
    if (remote->isKali()) return Program::Kind::kali;
    if (remote->hostname.rfind("192.168.64.", 0) == 0) return Program::Kind::vm;
    return Program::Kind::ssh;
}

PaneMeta paneMeta(const BlockSnapshot& block, const SessionSnapshot& session, const PaneMeta& base,
                  const std::string& home) {
    PaneMeta m = base;
    if (block.title) m.title = *block.title;
    std::optional<std::string> source = block.pwd;
    // The block's own directory wins; the foreground process's is only a fallback.
    if (!source && block.foreground) source = block.foreground->cwd;
    if (source) {
        m.cwd = displayPath(source, home);
        m.pwd = plainPath(*source);
    } else {
        m.cwd = "~";
        m.pwd.reset();
    }
    m.ended = block.running ? std::nullopt : std::optional<std::string>("exited");
    // The copy from base still holds the old records, and without clearing them those gone from
    // the block would linger.
    m.statuses.clear();
    m.subagents.clear();
    for (const auto& [id, record] : block.statuses.records)
        (isSubagentRecord(id) ? m.subagents : m.statuses)[id] = record;
    m.shown = block.statuses.shown;
    m.parent = block.parent;
    // Divides by a floating-point 1000 to keep the fraction: 1500 becomes 1.5 seconds.
    m.started = block.started ? std::optional<double>(*block.started / 1000.0) : std::nullopt;
    const ForegroundProcess* fg = block.foreground ? &*block.foreground : nullptr;
    m.foreground = fg ? std::optional<std::string>(fg->name) : std::nullopt;
    m.program = Program::detect(fg ? std::optional<std::string>(fg->name) : std::nullopt,
                                fg ? fg->executable : std::nullopt, fg ? fg->argv : std::nullopt,
                                session.remote.has_value(), remoteShell(session.remote));
    return m;
}

std::string StatusItem::stateLabel() const {
    std::string out = record.state == "done" ? "Done" : capitalised(record.state);
    if (record.progress) out += " " + std::to_string(*record.progress) + "%";
    return out;
}

// An empty title is passed over like a missing one, then the id, the app and finally the caller's
// fallback are tried.
std::string StatusItem::label(const std::string& fallback) const {
    if (record.title && !record.title->empty()) return *record.title;
    if (!id.empty()) return id;
    if (record.app && !record.app->empty()) return *record.app;
    return fallback;
}

}  // namespace app
