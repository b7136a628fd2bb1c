#!/usr/bin/env bash
# Builds tests/wine/combo_keys.cpp with mingw-w64 and runs it under 64-bit Wine in a fresh prefix on its
# own X display, printing what the system's drop-down combo box does with each key and click.
set -euo pipefail
cd "$(dirname "$0")/../.."
wine=$(command -v wine64 || true)
[[ -z $wine && -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64
[[ -n $wine ]] || { echo "FAIL: wine64 is missing" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing" >&2; exit 1; }
out=$(mktemp -d /tmp/rx4-combo.XXXXXX)
export WINEPREFIX=$out/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$out"
}
trap cleanup EXIT
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static -mwindows \
    -o "$out/combo_keys.exe" tests/wine/combo_keys.cpp -luser32
for _ in $(seq 100); do
    [[ -s $out/display ]] && break
    sleep 0.1
done
[[ -s $out/display ]] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$out/display")"
mkdir -p "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
"$wine" "$out/combo_keys.exe" | tr -d '\r'
