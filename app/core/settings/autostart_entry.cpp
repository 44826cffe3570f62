/*
 * Turns launch at login on and off by writing, checking and removing one desktop entry in the
 * configuration folder. enable() gets the file's contents from text(), which passes the executable
 * path through execArgument() before it goes on the Exec line. Nothing but the folder is kept in
 * memory, so the disk is the sole record and enabled() reads it afresh on each call.
 */
#include "app/core/settings/autostart_entry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace app {
namespace fs = std::filesystem;

AutostartEntry::AutostartEntry(fs::path configHome) : configHome_(std::move(configHome)) {}

fs::path AutostartEntry::configHomeFor(const std::string& home) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value is passed over, as the XDG rules call relative paths invalid.
    if (xdg && *xdg == '/') return fs::path(xdg);
    return fs::path(home) / ".config";
}

bool AutostartEntry::enabled() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return false;
    std::string line;
    // An entry can exist and still be switched off, so presence alone is not enough.
    while (std::getline(in, line))
        if (line == "Hidden=true") return false;
    return true;
}

std::string AutostartEntry::execArgument(std::string_view argument) {
    // Inside double quotes: " ` $ \ need a backslash (desktop entry spec,
    // "The Exec key").
    bool reserved = argument.empty();
    // Decided before any output, because the backslashes of the next loop belong only inside
    // quotes. An empty argument needs the quotes to exist at all.
    for (char c : argument)
        if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c)) reserved = true;
    std::string quoted;
    if (reserved) quoted += '"';
    for (char c : argument) {
        if (reserved && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        if (c == '%') quoted += '%';  // a literal percent sign is "%%"
        quoted += c;
    }
    if (reserved) quoted += '"';
    // Then the string value's own escapes.
    std::string value;
    // Runs over the finished quoted text, because a reader undoes these escapes first. For /a$b
    // the quoting gives "/a\$b" and this loop turns it into "/a\\$b".
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}

std::string AutostartEntry::text(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane\n"
           "Comment=Terminal workspace for coding agents\n"
           "Exec=" +
           execArgument(executable) +
           "\n"
           "Icon=orvane\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<void> AutostartEntry::enable(const std::string& executable) const {
    std::error_code ec;
    fs::create_directories(file().parent_path(), ec);
    if (ec)
        return Error("Could not create " + file().parent_path().string() + ": " + ec.message(),
                     ec.value());
    // Written beside the target so that the rename stays on one file system and swaps the whole
    // entry in at once. A failed write then leaves an older entry untouched.
    const fs::path temp = file().string() + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text(executable);
        // Flushing brings a full disk to light before the rename; a failed open shows here too.
        if (!out.flush()) return Error("Could not write " + temp.string());
    }
    fs::rename(temp, file(), ec);
    if (ec) {
        fs::remove(temp, ec);
        return Error("Could not write " + file().string());
    }
    return {};
}

Result<void> AutostartEntry::disable() const {
    std::error_code ec;
    fs::remove(file(), ec);
    if (ec) return Error("Could not remove " + file().string() + ": " + ec.message(), ec.value());
    return {};
}

}  // namespace app
