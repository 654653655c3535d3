#!/usr/bin/env bash
# Runs the keyring tests inside a private D-Bus session with a fresh
# gnome-keyring whose login keyring is unlocked from standard input, in a
# throw-away home, so nothing prompts and no one's own keyring is touched.
# Usage: keyring_session.sh TEST_BINARY GTEST_FILTER
set -euo pipefail
bin=$1
filter=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/run" "$tmp/share" "$tmp/config"
chmod 700 "$tmp/run"
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/share" XDG_CONFIG_HOME="$tmp/config"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export TK_KEYRING_TEST=1
exec timeout -k 5 240 dbus-run-session -- bash -c '
  set -e
  printf "tanakora-uji" | timeout 20 gnome-keyring-daemon --unlock --components=secrets >/dev/null
  timeout -k 5 200 "$0" --gtest_filter="$1"
' "$bin" "$filter"
