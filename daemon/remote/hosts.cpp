/*
 * Keeps the list of saved SSH hosts in memory and in one JSON file, and holds the rules that
 * decide which hosts may be used. Loading reads and parses the file once; add, update and remove
 * each edit a copy of the list and pass it to save, which writes a temporary file, renames it over
 * the old one and only then adopts the copy. A failure at any step therefore leaves the list in
 * memory as it was. validate guards add and update, while save itself stores what it is given.
 */
#include "daemon/remote/hosts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/json/utf8.h"
#include "support/os_error.h"
#include "support/posix/fd.h"
#include "support/posix/files.h"
#include "support/posix/pty.h"
#include "support/siphash.h"
#include "support/white_space.h"

namespace hosts {
namespace {

// The code points of the text; a byte that starts no well-formed sequence
// stands for itself (it is neither a control character nor white space).
template <typename F>
bool any_code_point(std::string_view text, F pred) {
    while (!text.empty()) {
        const std::size_t len = json::utf8_sequence_length(text);
        char32_t cp = static_cast<unsigned char>(text[0]);
        if (len > 1) {
            // Keeps only the payload bits of the lead byte. For the two bytes c3 a9 the mask is
            // 0x1f, leaving 3; the loop then shifts in 0x29, giving 0xe9.
            cp &= 0xff >> (len + 1);
            for (std::size_t i = 1; i < len; ++i)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
        }
        if (len >= 1 && pred(cp)) return true;
        // A malformed byte is stepped over alone, so the scan always advances and picks up again
        // at the next byte.
        text.remove_prefix(len == 0 ? 1 : len);
    }
    return false;
}

// The C0 range, DEL and the C1 range, tested on decoded code points so that the trailing bytes of
// longer characters are not mistaken for C1 controls.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// The limit counts bytes, not characters: 128 allows 64 two-byte letters.
bool plain_field(std::string_view text, std::size_t max_bytes) {
    return !text.empty() && text.size() <= max_bytes && !any_code_point(text, is_control);
}

// Host and user names reach ssh's command line: nothing that reads as an
// option, a second word, a user part or a path.
bool ssh_word(std::string_view text, std::size_t max_bytes) {
    // plain_field must come first: it rejects empty text, for which front() would be undefined.
    return plain_field(text, max_bytes) && text.front() != '-' &&
           !any_code_point(text, support::is_white_space) && text.find('@') == std::string_view::npos &&
           text.find('/') == std::string_view::npos;
}

Result<void> write_synced(const std::filesystem::path& path, std::string_view text) {
    // Truncation clears what an interrupted save may have left behind. The mode gives access to
    // the owner alone when the file is created.
    posix::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return support::os_error(errno);
    ORVANE_TRY(posix::write_all(fd.get(), text.data(), text.size()));
    // The bytes must reach the disk before the caller renames the file; otherwise a crash could
    // leave the new name on an empty or partial file.
    if (::fsync(fd.get()) != 0) return support::os_error(errno);
    return {};
}

}  // namespace

std::filesystem::path hosts_file_path() {
    if (const char* file = std::getenv("ORVANE_HOSTS_FILE")) return file;
    std::filesystem::path path;
    if (const char* home = std::getenv("HOME")) path = home;
    return path / "Library/Application Support/Orvane/hosts.json";
}

HostRegistry HostRegistry::load() { return load_at(hosts_file_path()); }

HostRegistry HostRegistry::load_at(std::filesystem::path path) {
    HostRegistry registry;
    // Set before anything can fail, so even a registry that loaded no hosts knows where to save.
    registry.path_ = std::move(path);
    std::string text;
    {
        posix::Fd fd(::open(registry.path_.c_str(), O_RDONLY | O_CLOEXEC));
        int err = fd ? 0 : errno;
        // No file simply means that nothing has been saved yet, so this case is not reported.
        if (err == ENOENT) return registry;
        char buf[8192];
        while (fd && err == 0) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n > 0) {
                text.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0) {
                // End of file. A read interrupted by a signal matches no branch and is tried
                // again.
                break;
            } else if (errno != EINTR) {
                err = errno;
            }
        }
        if (err != 0) {
            std::fprintf(stderr, "Cannot read saved Orvane hosts: %s\n",
                         support::os_error_text(err).c_str());
            return registry;
        }
    }
    auto parsed = events::parse_remote_hosts(text);
    if (!parsed) {
        std::fprintf(stderr, "Cannot read saved Orvane hosts: %s\n", parsed.message().c_str());
        return registry;
    }
    registry.hosts_ = std::move(*parsed);
    return registry;
}

bool HostRegistry::contains(const events::RemoteHost& host) const {
    return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

std::string hosts_file_text(const std::vector<events::RemoteHost>& hosts) {
    if (hosts.empty()) return "[]";
    std::string text = "[";
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // The comma goes in front of each host but the first, so none follows the last. The text
        // has no final newline, and save hashes exactly these characters.
        text += i == 0 ? "\n  " : ",\n  ";
        events::write_indented(hosts[i], 1, text);
    }
    text += "\n]";
    return text;
}

Result<std::string> HostRegistry::save(std::vector<events::RemoteHost> hosts) {
    // Refuses an empty path and a bare root such as "/", which name no file.
    if (path_.empty() || !path_.has_relative_path()) return fail("invalid hosts path");
    ORVANE_TRY(posix::make_folders(path_.parent_path(), 0700));
    std::filesystem::path temporary = path_;
    // "hosts.json" becomes "hosts.json.tmp" in the same folder, so the rename stays within one
    // file system and replaces the old file in a single step.
    temporary.replace_extension("json.tmp");
    const std::string text = hosts_file_text(hosts);
    ORVANE_TRY(write_synced(temporary, text));
    if (::rename(temporary.c_str(), path_.c_str()) != 0) return support::os_error(errno);
    hosts_ = std::move(hosts);
    return support::length_prefixed_hash_hex(text);
}

Result<std::string> HostRegistry::add(const events::RemoteHost& host) {
    ORVANE_TRY(validate(host));
    // Only the ID has to be unique; two saved hosts may share a label or an address.
    for (const auto& saved : hosts_) {
        if (saved.id == host.id) return fail("host ID already exists");
    }
    auto next = hosts_;
    next.push_back(host);
    return save(std::move(next));
}

Result<std::string> HostRegistry::update(const events::RemoteHost& host) {
    ORVANE_TRY(validate(host));
    // The match is replaced where it stands, so an edited host keeps its place in the list.
    auto next = hosts_;
    auto at = std::find_if(next.begin(), next.end(),
                           [&](const events::RemoteHost& saved) { return saved.id == host.id; });
    if (at == next.end()) return fail("unknown host");
    *at = host;
    return save(std::move(next));
}

Result<std::string> HostRegistry::remove(const std::string& id) {
    auto next = hosts_;
    // Nothing is written when no host has this ID.
    const auto dropped = std::erase_if(next, [&](const auto& saved) { return saved.id == id; });
    if (dropped == 0) return fail("unknown host");
    return save(std::move(next));
}

Result<void> validate(const events::RemoteHost& host) {
    if (!plain_field(host.id, 128) || !plain_field(host.label, 128))
        return fail("host ID and label must be nonempty");
    if (!ssh_word(host.hostname, 255)) return fail("invalid SSH hostname");
    // The user is optional, but one that is present must not be empty.
    if (host.user && !ssh_word(*host.user, 64)) return fail("invalid SSH username");
    if (host.port == 0) return fail("SSH port must be positive");
    return {};
}

std::vector<std::string> ssh_destination(const events::RemoteHost& host) {
    std::vector<std::string> args;
    if (host.port != 22) {
        args.push_back("-p");
        args.push_back(std::to_string(host.port));
    }
    // Ends ssh's options, so what follows is read as the destination. Port 2222 with user "a" and
    // host "b" gives "-p", "2222", "--", "a@b".
    args.push_back("--");
    args.push_back(host.user ? *host.user + "@" + host.hostname : host.hostname);
    return args;
}

}  // namespace hosts
