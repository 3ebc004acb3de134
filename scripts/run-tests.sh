#!/usr/bin/env bash
# Runs the CTest suite of one build directory with the services the tests need:
# a private D-Bus session with an unlocked throwaway keyring (the Secret Service), and a DNS-SD daemon
# on the loopback interface only.
set -euo pipefail
build_dir=${1:-build}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

here=$(cd "$(dirname "$0")" && pwd)
"$here/test-services.sh" start
trap '"$here/test-services.sh" stop' EXIT

inner="ctest --test-dir '$build_dir' --output-on-failure -j $(nproc) --timeout 300"
status=0
if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  # The keyring's password is a throwaway: the keyring lives in a temporary HOME for this run only.
  tmp_home=$(mktemp -d)
  trap 'rm -rf "$tmp_home"; "$here/test-services.sh" stop' EXIT
  mkdir -p "$tmp_home/.local/share/keyrings"
  HOME="$tmp_home" XDG_DATA_HOME="$tmp_home/.local/share" \
    dbus-run-session -- sh -c "echo -n kovrel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; $inner" || status=$?
else
  sh -c "$inner" || status=$?
fi

# CTest shows a skipped test's output only in its log; the test main writes one marked line per skip.
grep -h '^\[ SKIPPED BECAUSE \]' "$build_dir"/Testing/Temporary/LastTest*.log 2>/dev/null | sort -u || true
exit $status
