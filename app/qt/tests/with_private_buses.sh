#!/bin/bash
# Runs a command with private session and system buses of its own, on which
# python3-dbusmock stands in for logind, UPower and the tray's
# StatusNotifierWatcher. Every process started here is stopped at the end.
set -euo pipefail
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# Starts a bus whose address lands in "$dir/$1".
start_bus() {
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$dir/$1" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$dir/$1" ]] && return 0; sleep 0.1; done
  echo "with_private_buses: no $1 bus" >&2
  return 1
}
start_bus session
start_bus system
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/session")
DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$dir/system")
export DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS

# Waits until `name` answers on the bus (--session or --system).
wait_name() {
  for _ in $(seq 100); do
    gdbus call "$1" -d "$2" -o / -m org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "with_private_buses: $2 did not come up" >&2
  return 1
}

/usr/bin/python3 -m dbusmock --system --template logind >"$dir/logind.log" 2>&1 &
pids+=($!)
/usr/bin/python3 -m dbusmock --system --template upower >"$dir/upower.log" 2>&1 &
pids+=($!)
/usr/bin/python3 -m dbusmock --session org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
  org.kde.StatusNotifierWatcher >"$dir/watcher.log" 2>&1 &
pids+=($!)
wait_name --system org.freedesktop.login1
wait_name --system org.freedesktop.UPower
wait_name --session org.kde.StatusNotifierWatcher

watcher=(gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher)
"${watcher[@]}" -m org.freedesktop.DBus.Mock.AddMethod org.kde.StatusNotifierWatcher \
  RegisterStatusNotifierItem s '' '' >/dev/null
"${watcher[@]}" -m org.freedesktop.DBus.Mock.AddMethod org.kde.StatusNotifierWatcher \
  RegisterStatusNotifierHost s '' '' >/dev/null
"${watcher[@]}" -m org.freedesktop.DBus.Mock.AddProperty org.kde.StatusNotifierWatcher \
  IsStatusNotifierHostRegistered '<true>' >/dev/null
"${watcher[@]}" -m org.freedesktop.DBus.Mock.AddProperty org.kde.StatusNotifierWatcher \
  ProtocolVersion '<0>' >/dev/null
"${watcher[@]}" -m org.freedesktop.DBus.Mock.AddProperty org.kde.StatusNotifierWatcher \
  RegisteredStatusNotifierItems '<@as []>' >/dev/null

"$@"
