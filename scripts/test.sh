#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once as built and once
# under AddressSanitizer + UndefinedBehaviorSanitizer. Tests run headless
# (Qt's offscreen platform) in a network namespace with only loopback.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

"$top/scripts/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
jobs="${VELA_JOBS:-$(nproc)}"

run_tests() {
  local build_dir="$1"
  "$top/scripts/in-loopback-netns.sh" ctest --test-dir "$build_dir" -j "$jobs" --timeout 600
}

echo "=== build (RelWithDebInfo)"
"$top/scripts/build.sh" "$top/build"
echo "=== tests (as built)"
run_tests "$top/build"

if [ "${VELA_SKIP_SANITIZERS:-0}" != "1" ]; then
  echo "=== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
  "$top/scripts/build.sh" "$top/build-asan" -DVELA_SANITIZE=ON -DVELA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  echo "=== tests (sanitizers)"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
  LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_tests "$top/build-asan"
fi
