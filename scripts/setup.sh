#!/usr/bin/env bash
# Installs what is missing for building and running (and, with "test", for testing) on Debian 12.
# Run as root; it only installs Debian packages that are not there yet.
set -euo pipefail

need=()
want() { for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done; }

want ca-certificates g++ cmake make libboost1.81-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libpng-dev zlib1g-dev libssl-dev
if [ "${1:-}" = "test" ]; then
    want chromium clang-format git
    # The tests again at set times of day.
    want faketime
    # The Windows module, 64-bit and 32-bit: the cross compilers, Wine with its IDL compiler and its fonts,
    # a display and screenshots. 32-bit Wine comes from the i386 architecture.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "setup: adding the i386 architecture"
        dpkg --add-architecture i386
    fi
    want g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine32:i386 wine64-tools fonts-wine xvfb x11-apps imagemagick
    # Mouse clicks on the Windows container's own window, as a person makes them.
    want xdotool
    # The module's installers (MSI), built with wixl and looked into with msitools' msiinfo.
    want msitools wixl
    # Node and npm: the page's linter, formatter and unit tests, and the browser tests (their pinned
    # packages come with npm ci, in test.sh).
    command -v node >/dev/null 2>&1 || need+=(nodejs)
    command -v npm >/dev/null 2>&1 || need+=(npm)
fi

if [ "${#need[@]}" -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
