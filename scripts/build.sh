#!/usr/bin/env bash
# Configures and builds one build tree.
# Usage: scripts/build.sh [BUILD_DIR] [extra cmake options...] [-- ninja targets...]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$top/build}"
shift || true

cmake_args=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
  cmake_args+=("$1"); shift
done

jobs="${VELA_JOBS:-$(nproc)}"
cmake -S "$top" -B "$build_dir" -G Ninja "${cmake_args[@]}"
cmake --build "$build_dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
