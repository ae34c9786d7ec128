#!/usr/bin/env bash
# Builds Quorvin and runs the whole test suite, in three legs:
#   1. the everyday build (preset `default`): unit, end-to-end, packaging
#      and Wayland tests, then the automation build (preset `automation`,
#      no tests of its own) driven by WebDriver clients;
#   2. a short libFuzzer run of every fuzz target from its seeds, under
#      AddressSanitizer and UndefinedBehaviorSanitizer (preset `fuzz`,
#      clang);
#   3. the unit tests, the fuzz replays among them, under AddressSanitizer
#      and UndefinedBehaviorSanitizer (preset `sanitize`).
# The end-to-end tests are not run under the sanitizers: the engine's own
# processes are not instrumented, and the shell's code they reach is the
# code the unit tests reach through the headless backend.
# QUORVIN_SANITIZERS=0 or QUORVIN_FUZZ_SMOKE=0 leave a leg out for a quicker
# local run; CI runs all three.
# Installs missing Debian packages first, and fails early on unformatted code
# (scripts/lint.sh --fix formats it) and, once the everyday build has written
# its compile database, on clang-tidy's findings (scripts/tidy.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/lint.sh

jobs=$(nproc)
leg() { printf '\n== %s ==\n' "$*"; }

leg "everyday build: unit, end-to-end, packaging and Wayland tests"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
# clang-tidy over our own sources, from the compile database just written.
scripts/tidy.sh -j"$jobs"
ctest --preset default -j"$jobs"

# What ships (the program, its files, the demo service) with automation
# compiled in and no tests, driven by WebKitWebDriver and Selenium; the
# ordinary build from the leg above must refuse the same driver, and the
# release tool the staged automation build.
leg "automation build: driven by WebDriver clients"
cmake --preset automation >/dev/null
cmake --build --preset automation -j"$jobs"
QUORVIN_BUILD_DIR="$PWD/build" QUORVIN_AUTOMATION_BUILD_DIR="$PWD/build-automation" \
  tests/e2e/run-e2e tests/e2e/automation/test_webdriver.py

if [ "${QUORVIN_FUZZ_SMOKE:-1}" = "1" ]; then
  leg "fuzz smoke run under the sanitizers"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$jobs"
  fuzz/run-fuzzers --time 10 --seed 1
fi

if [ "${QUORVIN_SANITIZERS:-1}" = "1" ]; then
  leg "unit tests and fuzz replays under the sanitizers"
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j"$jobs"
  ctest --preset sanitize -j"$jobs"
fi
