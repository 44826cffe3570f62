#include "daemon/login/login_accounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "support/json/json.h"
#include "support/json/utf8.h"
#include "support/os_error.h"
#include "support/posix/fd.h"
#include "support/white_space.h"

namespace login {
namespace {

// The code point of the well-formed sequence of `len` bytes at `p`.
char32_t decode_scalar(const unsigned char* p, std::size_t len) {
    char32_t cp = len == 1 ? p[0] : p[0] & (0xff >> (len + 1));
    for (std::size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (p[i] & 0x3f);
    return cp;
}

// Whether the first character after white space from `at` closes an array
// or object. Only ASCII bytes are special, so the text is walked byte by
// byte except where white space beyond ASCII has to be recognised.
bool closes_after_white_space(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const std::size_t len = json::utf8_sequence_length(text.substr(at));
        if (len == 0) return false;
        const char32_t cp =
            decode_scalar(reinterpret_cast<const unsigned char*>(text.data() + at), len);
        if (!support::is_white_space(cp)) return cp == U']' || cp == U'}';
        at += len;
    }
    return false;
}

Result<Account> read_account(const json::Value& v) {
    Account account;
    json::StructReader r("Account");
    r.defaulted("principals", account.principals);
    ORVANE_TRY(r.read(v));
    return account;
}

Result<Ordered> read_defaults(const json::Value& v) {
    if (!v.is_object()) return json::invalid_type(v, "a map from principal to account");
    Ordered pairs;
    pairs.reserve(v.as_object().members().size());
    for (const json::Member& m : v.as_object()) {
        std::string account;
        ORVANE_TRY(json::decode(m.value, account));
        pairs.emplace_back(m.key, std::move(account));
    }
    return pairs;
}

Result<Accounts> read_accounts(const json::Value& v) {
    Accounts accounts;
    json::StructReader r("Accounts");
    r.defaulted("accounts", accounts.accounts, json::map_of(read_account));
    r.defaulted("defaults", accounts.defaults, read_defaults);
    ORVANE_TRY(r.read(v));
    return accounts;
}

std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why a file owned by `owner` with `mode` must not decide accounts for a
// server running as `server`; none when it may.
std::optional<std::string> unsafe_owner_or_mode(uid_t owner, mode_t mode, uid_t server) {
    if (owner != 0 && owner != server)
        return "it belongs to uid " + std::to_string(owner) +
               "; only root or the login server's user may own it";
    if (mode & (S_IWGRP | S_IWOTH))
        return "group or others may write it (mode " + octal_mode(mode) + ")";
    return std::nullopt;
}

// Why a file of this kind is not read as the accounts file: a FIFO or a
// device would wait for a writer or never end.
std::string not_regular(mode_t mode) {
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : nullptr;
    return kind ? std::string("it is ") + kind + ", not a regular file" : "not a regular file";
}

}  // namespace

std::string scan(std::string_view text, bool comments) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            out += c;
            ++i;
            while (i < text.size()) {
                const char s = text[i];
                if (s == '\\') {
                    // The escaped character, whatever it is, is copied whole
                    // by the next turns: only its first byte could matter.
                    out += s;
                    if (++i < text.size()) out += text[i++];
                    continue;
                }
                out += s;
                ++i;
                if (s == '"') break;
            }
            continue;
        }
        if (comments && c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const std::size_t end = text.find('\n', i + 2);
            i = end == std::string_view::npos ? text.size() : end + 1;
            out += '\n';
            continue;
        }
        if (comments && c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            out += ' ';
            continue;
        }
        if (!comments && c == ',' && closes_after_white_space(text, i + 1)) {
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

Result<Accounts> parse(std::string_view text, std::string_view path) {
    const std::string cleaned = scan(scan(text, true), false);
    auto decoded = json::read_text(cleaned, read_accounts);
    if (!decoded.ok()) return fail("bad " + std::string(path) + ": " + decoded.message());
    return decoded;
}

Result<Accounts> load(const std::string& path) {
    const auto cannot_read = [&path](const std::string& why) {
        return fail("cannot read " + path + ": " + why);
    };
    // Without O_NONBLOCK a FIFO would hold the open until a writer came.
    posix::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return cannot_read(support::os_error_text(errno));
    // Asked of the open descriptor, so the file checked is the file read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return cannot_read(support::os_error_text(errno));
    if (S_ISDIR(st.st_mode)) return cannot_read(support::os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return cannot_read(not_regular(st.st_mode));
    // Whoever may write the file decides who a network caller becomes: only
    // root or this server's own user may.
    if (auto unsafe = unsafe_owner_or_mode(st.st_uid, st.st_mode, ::geteuid()))
        return cannot_read(*unsafe);
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cannot_read(support::os_error_text(errno));
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!json::is_valid_utf8(text)) return cannot_read("stream did not contain valid UTF-8");
    return parse(text, path);
}

}  // namespace login
