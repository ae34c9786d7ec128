#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as .clang-format says.
# Run scripts/lint.sh --fix to format them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/data/')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/quorvin-lint.$$; then
  head -40 /tmp/quorvin-lint.$$
  rm -f /tmp/quorvin-lint.$$
  echo "lint: some files are not formatted; run scripts/lint.sh --fix" >&2
  exit 1
fi
rm -f /tmp/quorvin-lint.$$
echo "lint: ${#files[@]} files formatted"
