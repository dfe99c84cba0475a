#!/bin/sh
# Runs a test program on a session bus of its own, with gnome-keyring's Secret
# Service unlocked by a test password, in a scratch home folder: the user's
# own keyrings are never touched. The bus and the keyring end with the run.
test_program="$1"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c '
  printf "keyring test password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  HALVRETH_SECRET_SERVICE=1 "$0"' "$test_program"
