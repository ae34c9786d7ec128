#!/usr/bin/env bash
# Builds Quorvin and runs the whole test suite: unit and end-to-end tests.
# With QUORVIN_SANITIZERS=1 it then builds again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the unit tests there too.
# With QUORVIN_FUZZ_SMOKE=1 it also builds the fuzz targets (clang) and
# runs each for a few seconds from its seeds.
# Installs missing Debian packages first, and fails early on unformatted code
# (scripts/lint.sh --fix formats it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/lint.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${QUORVIN_SANITIZERS:-0}" = "1" ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVIN_SANITIZE=ON >/dev/null
  cmake --build build-sanitize -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -L unit
fi

if [ "${QUORVIN_FUZZ_SMOKE:-0}" = "1" ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$jobs"
  fuzz/run-fuzzers --time 5 --seed 1
fi
