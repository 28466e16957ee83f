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
# A compiler cache, where the machine has one, makes a rebuild in a fresh
# clone cheap; VELA_NO_CCACHE=1 builds without it.
if command -v ccache >/dev/null 2>&1 && [ "${VELA_NO_CCACHE:-0}" != "1" ]; then
  cmake_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "${cmake_args[@]}")
fi
cmake -S "$top" -B "$build_dir" -G Ninja "${cmake_args[@]+"${cmake_args[@]}"}"
cmake --build "$build_dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
