#!/usr/bin/env bash
# Starts (start) or stops (stop) the system services that the DNS-SD tests need: a system D-Bus and an
# avahi-daemon restricted to the loopback interface, so nothing is ever announced on any other network.
# Only services this script started itself are stopped. Does nothing when not root or when avahi already runs.
set -u
here=$(cd "$(dirname "$0")" && pwd)
state=/run/kovrel-test-services
case "${1:-}" in
  start)
    [ "$(id -u)" -eq 0 ] || exit 0
    command -v avahi-daemon >/dev/null || exit 0
    mkdir -p "$state"
    if ! dbus-send --system --print-reply --reply-timeout=1000 --dest=org.freedesktop.DBus / \
         org.freedesktop.DBus.GetId >/dev/null 2>&1; then
      mkdir -p /run/dbus
      rm -f /run/dbus/system_bus_socket /run/dbus/pid  # left by a bus that is gone
      dbus-daemon --system --fork --print-pid > "$state/dbus.pid" 2>/dev/null || rm -f "$state/dbus.pid"
      sleep 0.3
    fi
    if ! avahi-daemon --check 2>/dev/null; then
      avahi-daemon --no-drop-root --no-rlimits -D -f "$here/avahi-lo.conf" >/dev/null 2>&1 && touch "$state/avahi.started"
      for _ in $(seq 50); do avahi-daemon --check 2>/dev/null && break; sleep 0.1; done
    fi
    ;;
  stop)
    if [ -f "$state/avahi.started" ]; then avahi-daemon -k >/dev/null 2>&1; rm -f "$state/avahi.started"; fi
    if [ -f "$state/dbus.pid" ]; then kill "$(cat "$state/dbus.pid")" 2>/dev/null; rm -f "$state/dbus.pid"; fi
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
exit 0
