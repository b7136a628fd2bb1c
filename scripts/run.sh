#!/usr/bin/env bash
# Builds rx4host and the plug-in, registers the plug-in, then starts the host with a simulated RX4_2c
# node. The first line the host prints is the address to open; extra arguments go to rx4host (also
# --registry and --state, which both steps then use).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target rx4host rx4_ocx >/dev/null
registry=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [[ ${args[i]} == --registry && $((i + 1)) -lt ${#args[@]} ]]; then registry=(--registry "${args[i + 1]}"); fi
  if [[ ${args[i]} == --registry=* ]]; then registry=("${args[i]}"); fi
done
./build/host/rx4host register build/plugin/Rx4_3d5.OCX "${registry[@]}" >&2
exec ./build/host/rx4host serve "$@"
