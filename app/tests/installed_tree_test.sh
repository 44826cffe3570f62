#!/usr/bin/env bash
# The installed tree on its own: `cmake --install` into a temporary prefix puts
# the app and the daemon side by side with the desktop entry, the icon and the
# built-in themes, and the installed app, started with neither ORVANE_DAEMON
# nor the build on PATH, starts the daemon installed beside it.
# Usage: installed_tree_test.sh <cmake> <build dir>
set -euo pipefail
cmake=$1
build=$2

tmp=$(mktemp -d)
prefix=$tmp/prefix
socket=$tmp/run/daemon.sock
app_pid=

fail() {
  echo "FAIL: $*" >&2
  if [[ -s $tmp/app.log ]]; then
    echo "--- the app's output" >&2
    cat "$tmp/app.log" >&2
  fi
  exit 1
}

# Gone, or a zombie that only its parent can reap.
gone() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  [[ ${stat##*) } == Z* ]]
}

stop() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 100); do
    gone "$pid" && return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  for i in $(seq 100); do
    gone "$pid" && return 0
    sleep 0.1
  done
}

# The app's children that run the installed daemon (in a session of their
# own, so not ours to wait for).
installed_daemons() {
  local pid
  for pid in $(ps -o pid= --ppid "$app_pid"); do
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$prefix/bin/orvane-daemon" ]] && echo "$pid"
  done
  return 0
}

daemons=
cleanup() {
  # The daemons are found while the app lives; then the app goes first, as
  # while it runs it would start the daemon again.
  local pid
  if [[ -n $app_pid ]]; then
    daemons="$daemons $(installed_daemons)"
    stop "$app_pid"
  fi
  for pid in $daemons; do stop "$pid"; done
  rm -rf "$tmp"
}
trap cleanup EXIT

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log" >&2
  fail "cmake --install failed"
}

# What was installed, where desktops and the app look for it.
for exe in bin/Orvane bin/orvane-daemon; do
  [[ -x $prefix/$exe ]] || fail "$exe is not installed"
done
entry=$prefix/share/applications/orvane.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/orvane.svg
[[ -f $entry ]] || fail "no desktop entry at $entry"
[[ -f $icon ]] || fail "no icon at $icon"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[[ -x $prefix/bin/${exec_line%% *} ]] || fail "Exec=$exec_line names no installed program"
[[ $(sed -n 's/^Icon=//p' "$entry") == "$(basename "$icon" .svg)" ]] ||
  fail "Icon= does not name the installed icon"

# The built-in themes where the installed app's resource lookup finds them
# (share/orvane beside its bin folder), light and dark ones, with the
# licence of the colour schemes they are made from beside the folder.
themes=$prefix/share/orvane/themes
count=$(find "$themes" -maxdepth 1 -type f | wc -l)
[[ $count -ge 20 ]] || fail "$count built-in themes at $themes"
for theme in "Gruvbox Light" "Gruvbox Dark"; do
  grep -q '^palette = 15=#' "$themes/$theme" || fail "no theme \"$theme\" with a palette"
done
grep -q 'Permission is hereby granted' "$prefix/share/orvane/LICENSE.themes" ||
  fail "no licence beside the themes"

# The installed app with a bare environment: a temporary home and socket, a
# PATH without the build, no ORVANE_DAEMON.
mkdir -p "$tmp/home" "$tmp/xdg"
chmod 700 "$tmp/xdg"
env -i HOME="$tmp/home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$tmp/xdg" \
  QT_QPA_PLATFORM=offscreen ORVANE_SOCKET="$socket" \
  "$prefix/bin/Orvane" >"$tmp/app.log" 2>&1 &
app_pid=$!

for i in $(seq 200); do
  daemons=$(installed_daemons)
  [[ -n $daemons && -S $socket ]] && break
  gone "$app_pid" && fail "the app ended"
  sleep 0.1
done
[[ -n $daemons ]] || fail "the app started no installed daemon"
[[ -S $socket ]] || fail "the installed daemon did not make its socket at $socket"
[[ $(wc -w <<<"$daemons") -eq 1 ]] || fail "more than one daemon: $daemons"
args=$(tr '\0' ' ' <"/proc/$daemons/cmdline")
[[ $args == "$prefix/bin/orvane-daemon --socket $socket " ]] ||
  fail "the daemon was started as: $args"

# It serves the socket: a second daemon on the same path finds it answering.
answer=$(timeout 10 "$prefix/bin/orvane-daemon" --socket "$socket") ||
  fail "the probe ended with status $?"
[[ $answer == "orvane-daemon is already running at $socket" ]] ||
  fail "the probe said: $answer"
echo "installed app started $prefix/bin/orvane-daemon (pid $daemons) at $socket"
