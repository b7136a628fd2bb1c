#!/usr/bin/env bash
# Builds rx4host and the plug-in, then starts the host with a simulated RX4_2c node.
# The first line the host prints is the address to open; extra arguments go to rx4host.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target rx4host rx4_ocx >/dev/null
exec ./build/host/rx4host "$@"
