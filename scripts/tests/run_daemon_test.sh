#!/usr/bin/env bash
# scripts/run-daemon and the app meet on one socket: started after the
# script's daemon, the app connects to it, starts no daemon of its own, and
# has its first pane opened there; with no socket named (the app's default)
# and with ORVANE_SOCKET naming one for both.
# Usage: run_daemon_test.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
scripts=$(cd "$(dirname "$0")/.." && pwd)
daemon_exe=$build/daemon/orvane-daemon
app_exe=$build/app/Orvane

tmp=$(mktemp -d)
script_pid='' daemon_pid='' app_pid='' shells=''

fail() {
  echo "FAIL: $*" >&2
  for log in "$tmp"/*.log; do
    [[ -s $log ]] || continue
    echo "--- $(basename "$log")" >&2
    cat "$log" >&2
  done
  exit 1
}

# Gone, or a zombie that only its parent can reap.
gone() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  [[ ${stat##*) } == Z* ]]
}

# stop <pid> [signal]: ends it with the signal (TERM), else with KILL.
stop() {
  local pid=$1 signal=${2:-TERM}
  [[ -n $pid ]] || return 0
  kill -"$signal" "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    gone "$pid" && return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# The children of a process that run the built daemon.
daemons_under() {
  local pid
  for pid in $(ps -o pid= --ppid "$1"); do
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$daemon_exe" ]] && echo "$pid"
  done
  return 0
}

# The daemons are found while their parents live; then the app goes first,
# as while it runs it would start a daemon again.
stop_all() {
  local pid daemons=$daemon_pid
  [[ -n $app_pid ]] && daemons="$daemons $(daemons_under "$app_pid")"
  [[ -n $script_pid ]] && daemons="$daemons $(daemons_under "$script_pid")"
  stop "$app_pid"
  # Login shells wait out TERM; a hang-up ends them.
  for pid in $shells; do stop "$pid" HUP; done
  for pid in $daemons; do stop "$pid"; done
  stop "$script_pid"
  app_pid='' daemon_pid='' script_pid='' shells=''
}
trap 'stop_all; rm -rf "$tmp"' EXIT

run_case() {
  local name=$1 socket=$2 with_env=()
  [[ $name == named ]] && with_env=(ORVANE_SOCKET="$socket")
  local home=$tmp/$name
  mkdir -p "$home" "$tmp/$name-xdg"
  chmod 700 "$tmp/$name-xdg"

  env -i HOME="$home" PATH=/usr/bin:/bin "${with_env[@]}" \
    "$scripts/run-daemon" "$build" >"$tmp/$name-script.log" 2>&1 &
  script_pid=$!
  local said="orvane-daemon is listening at "
  for _ in $(seq 200); do
    grep -qF "$said" "$tmp/$name-script.log" && break
    gone "$script_pid" && fail "$name: run-daemon ended"
    sleep 0.1
  done
  grep -qF "$said" "$tmp/$name-script.log" || fail "$name: run-daemon did not say where it listens"
  daemon_pid=$(daemons_under "$script_pid")
  [[ -n $daemon_pid ]] || fail "$name: no daemon under run-daemon"

  env -i HOME="$home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$tmp/$name-xdg" QT_QPA_PLATFORM=offscreen \
    ORVANE_DAEMON="$daemon_exe" "${with_env[@]}" "$app_exe" >"$tmp/$name-app.log" 2>&1 &
  app_pid=$!
  # The app's first pane runs in one of the two daemons: the script's, or
  # one the app started because it looked elsewhere.
  for _ in $(seq 600); do
    [[ -n $(daemons_under "$app_pid") ]] && fail "$name: the app started a daemon of its own"
    shells=$(ps -o pid= --ppid "$daemon_pid" | tr -d " " || true)
    [[ -n $shells ]] && break
    gone "$app_pid" && fail "$name: the app ended"
    sleep 0.1
  done
  [[ -n $shells ]] || fail "$name: no pane opened in the daemon of run-daemon"
  grep -qxF "$said$socket; press Ctrl+C to stop it" "$tmp/$name-script.log" ||
    fail "$name: run-daemon did not say it listens at $socket"
  local shell
  for shell in $shells; do
    tr '\0' '\n' <"/proc/$shell/environ" | grep -qxF "ORVANE_SOCKET=$socket" ||
      fail "$name: the pane's program was not told ORVANE_SOCKET=$socket"
  done
  echo "$name: the app opened its pane in the daemon run-daemon started at $socket"
  stop_all
}

run_case default "$tmp/default/Library/Application Support/Orvane/daemon.sock"
run_case named "$tmp/named.sock"
