#!/usr/bin/env bash
# Checks the format of the C++ and of the page's JavaScript, lints the JavaScript and runs its unit tests,
# then builds and runs every test: the unit and integration tests, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the host's tests again under ThreadSanitizer, the browser tests in Debian's
# chromium, and the Windows module's 32-bit and 64-bit builds under Wine. It also builds an optimised
# Release configuration, whose warnings differ.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test
jobs="$(nproc)"

echo "== formatting: every C++ source as the project's .clang-format has it"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== the page's JavaScript: ESLint, Prettier's format, and the unit tests of its modules without a browser"
npm ci --no-audit --no-fund --silent
npm run --silent lint
npm run --silent format:check
npm test --silent

echo "== build and unit tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== the same under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DRX4_SANITIZE=ON -DRX4_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== the host's tests under ThreadSanitizer: the UI thread and the network thread meet there"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DRX4_TSAN=ON -DRX4_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_host test_server test_view test_site test_trend test_report
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L host

echo "== an optimised Release build, benchmarks included, so that every configuration keeps building"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DRX4_BUILD_BENCH=ON >/dev/null
cmake --build build-release -j"$jobs"

echo "== browser tests"
(cd tests/browser && npm ci --no-audit --no-fund --silent)
RX4HOST="$PWD/build/host/rx4host" node --test tests/browser/

echo "== the host and browser tests again at 10:00 and at 22:00 local time, so that a test that depends on the hour fails"
# libfaketime moves rx4host's and the host tests' clock of the date and time (not the monotonic one)
# to the time given, from which it runs on; chromium and node keep the real time.
faketime_lib="$(dpkg -L libfaketime | grep '/libfaketimeMT\.so\.1$')"
fake_dir="$(mktemp -d)"
trap 'rm -rf "$fake_dir"' EXIT
for at in "2024-03-13 10:00:00" "2024-03-13 22:00:00"; do
    echo "-- at $at"
    fake=(env LD_PRELOAD="$faketime_lib" FAKETIME="@$at" FAKETIME_DONT_FAKE_MONOTONIC=1)
    # The tests that kill their children at random moments are left out: a child killed inside the
    # preloaded library's process-shared lock would leave the next process waiting on it for ever.
    for t in test_host test_sim test_site test_trend test_report test_view test_cli; do
        "${fake[@]}" "build/tests/$t" --gtest_brief=1 --gtest_filter='-*Kill*'
    done
    printf '#!/bin/sh\nexec %s "%s/build/host/rx4host" "$@"\n' "${fake[*]@Q}" "$PWD" >"$fake_dir/rx4host"
    chmod +x "$fake_dir/rx4host"
    RX4HOST="$fake_dir/rx4host" RX4MODULE="$PWD/build/plugin/Rx4_3d5.OCX" node --test tests/browser/
done

echo "== the Windows module under Wine: the 32-bit and the 64-bit build at once"
tests/wine/run.sh
