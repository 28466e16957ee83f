#!/usr/bin/env bash
# Formats every C and C++ source the repository tracks with the root
# .clang-format. With --check, changes nothing and fails when a file differs.
# Usage: scripts/format.sh [--check]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

if ! command -v clang-format >/dev/null; then
  echo "format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mapfile -t sources < <(git ls-files -- '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "format: the files above differ from .clang-format; run scripts/format.sh" >&2
    exit 1
  fi
  echo "format: ${#sources[@]} files match .clang-format"
  exit 0
fi
clang-format -i "${sources[@]}"
