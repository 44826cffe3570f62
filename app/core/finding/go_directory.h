// "Go to Directory": what the store does with a path the person typed. A cd
// is typed only into a pane whose foreground program is a known POSIX shell,
// and only for a path that holds nothing a terminal could take for keys;
// otherwise a new tab opens in the directory, which reaches the daemon as
// data, never as typed text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

struct GoDirectory {
    enum class Action { refuse, type, newTab };
    Action action = Action::refuse;
    // refuse: the message; type: the bytes for the pane; newTab: its directory.
    std::string text;

    friend bool operator==(const GoDirectory&, const GoDirectory&) = default;
};

inline constexpr const char* kChooseExistingDirectory = "Choose an existing local directory";

// A shell whose `cd` reads a POSIX single-quoted path (the process name).
bool isKnownShell(std::string_view processName);

// "~", "~/…" and "~user/…" expanded; anything else unchanged.
std::string expandTilde(std::string_view path, const std::string& home);
// The home folder written as "~".
std::string abbreviateTilde(const std::string& path, const std::string& home);

// `remote`: the current workspace is bound to a remote host, whose paths are
// passed on as typed. `shellPane`: the focused pane runs a known shell (its
// detected program is the plain shell and its process a known shell).
GoDirectory planGoDirectory(std::string_view path, bool remote, const std::string& home, bool shellPane);

}  // namespace app
