#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over our own sources in src/,
# demo/, tools/ and tests/, and fails on any finding. It reads the compile
# database of the everyday build, so build that first (cmake --preset default
# && cmake --build --preset default); the generated sources under build/ are
# left out. bench/ and fuzz/ are clean too but left out of the default run to
# keep it quick; name them with a regex to check them.
# Usage: scripts/tidy.sh [-jN] [regex of the files to check]
#   e.g. scripts/tidy.sh -j4 "$PWD/(bench|fuzz)/"
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')  # as a regex
jobs=$(nproc)
if [[ "${1:-}" == -j* ]]; then
  jobs=${1#-j}
  shift
fi
files=${1:-"^$root/(src|demo|tools|tests)/"}
if [ ! -f build/compile_commands.json ]; then
  echo "tidy: no build/compile_commands.json; build the default preset first" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# .clang-tidy makes every finding an error, so any one fails the run. The
# database holds GCC's flags; GCC's -Wconversion leaves out sign changes in
# C++, and the clang builds add -Wno-sign-conversion to match
# (src/CMakeLists.txt), so clang-tidy, which parses with clang, does too.
if ! run-clang-tidy -p build -quiet -j"$jobs" -extra-arg=-Wno-sign-conversion "$files" >"$log" 2>&1; then
  sed -e 's/\x1b\[[0-9;]*m//g' -e '/^clang-tidy\(-[0-9]*\)\? /d' -e '/ warnings\? generated\.$/d' "$log" | head -300 || true
  echo "tidy: clang-tidy reported findings (see above)" >&2
  exit 1
fi
echo "tidy: clean"
